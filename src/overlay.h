// Tracking overlay: the start-up picture and the frame step that turns a camera frame into the picture.
#pragma once

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "common.h"
#include "tracker.h"

// Owns an image made with cvCreateImage, for code that can leave early.
struct IplImageRelease {
    void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using IplImageOwner = std::unique_ptr<IplImage, IplImageRelease>;

// The start-up picture: 64-pixel squares, black at the top-left corner.
void drawCheckerboard(IplImage* image);

// The state of the frame step for the whole capture loop.
class FrameStep {
public:
    // displayImage: 854x480 BGR, drawn into and never resized; not owned.
    explicit FrameStep(IplImage* displayImage);

    // Tracks the frame and, when a blob is found, repaints displayImage.
    // Without a detection the picture is left as it was. Returns what
    // tracking found; the program ignores it, the replay tool records it.
    Detection processFrame(const cv::Mat& frame);

private:
    BlobTracker tracker_;
    IplImage* displayImage_;
};

// Repaints the whole image for a detection: a grey background as bright as
// the tilt, the green marker disc at the mapped centroid and the yellow tilt
// gauge below it. Draws nothing when the detection found nothing.
void drawOverlay(IplImage* image, const Detection& detection);
