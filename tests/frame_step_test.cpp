// Tests of the frame step: the first picture, tracking mapped onto the picture, and whether the picture differs from the one presented last.
#include "frame_step.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ipl_image_owner.h"
#include "screen_map.h"

namespace {

const cv::Vec3b kGreen(0, 255, 0);
const cv::Vec3b kYellow(0, 255, 255);

// A display-sized image, not cleared: the frame step's first picture must
// cover whatever is in it.
struct Picture {
    IplImageOwner image{cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3)};

    Picture() { cvSet(image.get(), cvScalarAll(77), nullptr); }
    cv::Mat pixels() const { return cv::cvarrToMat(image.get()); }
    cv::Vec3b at(int x, int y) const { return pixels().at<cv::Vec3b>(y, x); }
    bool same(const cv::Mat& other) const { return cv::norm(pixels(), other, cv::NORM_INF) == 0; }
};

cv::Mat emptyFrame() {
    return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0));
}

// A filled white ellipse of 25x60 half-axes at `angle` degrees.
cv::Mat blobFrame(cv::Point centre, double angle) {
    cv::Mat frame = emptyFrame();
    cv::ellipse(frame, centre, cv::Size(25, 60), angle, 0, 360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

}  // namespace

TEST(FrameStep, FirstPictureIsTheCheckerboard) {
    Picture picture;
    FrameStep frameStep(picture.image.get());
    // Worked out independently of the drawing code: 64-pixel squares, black
    // at the top-left; the last row and column are cut off by the edges.
    int wrong = 0;
    for (int y = 0; y < kDisplayHeight; ++y) {
        for (int x = 0; x < kDisplayWidth; ++x) {
            wrong += picture.at(x, y) != cv::Vec3b::all((x / 64 + y / 64) % 2 == 1 ? 255 : 0);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off the checkerboard";
    EXPECT_EQ(picture.at(63, 63), cv::Vec3b::all(0));
    EXPECT_EQ(picture.at(64, 0), cv::Vec3b::all(255));
    EXPECT_EQ(picture.at(853, 479), cv::Vec3b::all(0));
}

TEST(FrameStep, DrawsTheTrackedBlobAtItsMappedPositionAndKeepsTheLastPicture) {
    Picture picture;
    FrameStep frameStep(picture.image.get());
    const cv::Mat checkerboard = picture.pixels().clone();
    const FrameResult nothing = frameStep.processFrame(emptyFrame());
    EXPECT_FALSE(nothing.detection.found);
    EXPECT_TRUE(picture.same(checkerboard)) << "a first frame with nothing leaves the checkerboard";

    // Upright, the blob fits at 0 degrees: tilt 0, a black background.
    const cv::Mat blob = blobFrame({200, 150}, 0);
    const FrameResult found = frameStep.processFrame(blob);
    BlobTracker tracker;
    const Detection tracked = tracker.trackBlob(blob);
    ASSERT_TRUE(found.detection.found);
    EXPECT_EQ(found.detection.centroid.x, tracked.centroid.x);
    EXPECT_EQ(found.detection.centroid.y, tracked.centroid.y);
    EXPECT_EQ(found.detection.tilt, tracked.tilt);
    const ScreenPoint mapped = cameraToScreen(tracked.centroid);
    EXPECT_EQ(found.at.x, mapped.x);
    EXPECT_EQ(found.at.y, mapped.y);
    // A point well inside the frame: disc and gauge well inside the display.
    ASSERT_TRUE(cv::Rect(101, 51, kDisplayWidth - 202, kDisplayHeight - 122)
                    .contains(cv::Point(mapped.x, mapped.y)))
        << mapped.x << ", " << mapped.y;
    EXPECT_EQ(picture.at(mapped.x, mapped.y), kGreen) << "the marker's centre";
    EXPECT_EQ(picture.at(mapped.x - 100, mapped.y + 60), kYellow) << "the gauge's top-left corner";
    EXPECT_EQ(picture.at(mapped.x + 100, mapped.y + 70), kYellow) << "the gauge's bottom-right corner";
    EXPECT_EQ(picture.at(mapped.x + 51, mapped.y), cv::Vec3b::all(0)) << "the background, beside the disc";

    const cv::Mat overlay = picture.pixels().clone();
    frameStep.processFrame(emptyFrame());
    EXPECT_TRUE(picture.same(overlay)) << "the last overlay must stay when the blob goes";
}

TEST(FrameStep, ChangedUntilThePictureIsPresented) {
    const cv::Mat none = emptyFrame();
    const cv::Mat a = blobFrame({160, 120}, 0);
    const cv::Mat b = blobFrame({100, 100}, 30);
    const cv::Mat aTilted = blobFrame({160, 120}, 45);  // the same place, another grey
    struct Step {
        const char* what;
        const cv::Mat& frame;
        bool changed;
        bool present;  // afterwards
    } steps[] = {
        {"nothing, the checkerboard not yet presented", none, true, true},
        {"nothing again", none, false, false},
        {"a blob", a, true, true},
        {"the same blob, drawn again", a, false, false},
        {"nothing: the blob's picture stays", none, false, false},
        {"the blob turned", aTilted, true, true},
        {"another blob, not presented", b, true, false},
        {"the same again, still not presented", b, true, false},
        {"nothing, the unpresented picture stays", none, true, false},
        {"the presented blob back", aTilted, false, false},
        {"the other blob once more", b, true, true},
        {"and again, presented", b, false, false},
    };
    Picture picture;
    FrameStep frameStep(picture.image.get());
    cv::Mat presented;  // nothing yet
    for (const Step& step : steps) {
        const FrameResult result = frameStep.processFrame(step.frame);
        EXPECT_EQ(result.changed, step.changed) << step.what;
        // The claim itself: the picture is, or is not, the one presented last.
        EXPECT_EQ(result.changed, presented.empty() || !picture.same(presented)) << step.what;
        if (step.present) {
            frameStep.markPresented();
            presented = picture.pixels().clone();
        }
    }
}
