// IplImageOwner: an image made with cvCreateImage, released when its owner goes.
#pragma once

#include <memory>

#include <opencv2/core/core_c.h>

// For code that can leave early.
struct IplImageRelease {
    void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using IplImageOwner = std::unique_ptr<IplImage, IplImageRelease>;
