// Bright-blob tracker: threshold, outlines, the largest one's centroid and tilt.
#include "tracker.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr double kBrightLevel = 170.0;  // grey values above this are bright
constexpr size_t kMinEllipsePoints = 5;  // cv::fitEllipse refuses fewer

cv::Mat headerOver(IplImage* image) {
    return cv::cvarrToMat(image, false);
}

}  // namespace

BlobTracker::BlobTracker()
    : greyImage_(cvCreateImage(cvSize(kCameraWidth, kCameraHeight), IPL_DEPTH_8U, 1)),
      binaryImage_(cvCreateImage(cvSize(kCameraWidth, kCameraHeight), IPL_DEPTH_8U, 1)),
      grey_(headerOver(greyImage_)),
      binary_(headerOver(binaryImage_)) {}

BlobTracker::~BlobTracker() {
    // The headers go before the pixels they point at.
    binary_.release();
    grey_.release();
    cvReleaseImage(&binaryImage_);
    cvReleaseImage(&greyImage_);
}

Detection BlobTracker::trackBlob(const cv::Mat& frame) {
    Detection detection;
    if (frame.empty() || frame.type() != CV_8UC3) {
        return detection;  // not a colour camera frame: nothing to track
    }
    // A frame of another size made the library give the headers pixels of
    // their own; a frame of the working size goes back to the working images.
    if (frame.cols == kCameraWidth && frame.rows == kCameraHeight &&
        grey_.data != reinterpret_cast<uchar*>(greyImage_->imageData)) {
        grey_ = headerOver(greyImage_);
        binary_ = headerOver(binaryImage_);
    }
    cv::cvtColor(frame, grey_, cv::COLOR_BGR2GRAY);
    cv::threshold(grey_, binary_, kBrightLevel, 255.0, cv::THRESH_BINARY);
    cv::findContours(binary_, contours_, hierarchy_, cv::RETR_TREE,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    if (contours_.empty()) {
        return detection;
    }

    double bestArea = 0.0;
    size_t bestIndex = 0;
    for (size_t i = 0; i < contours_.size(); ++i) {
        const double area = cv::contourArea(contours_[i], false);
        if (area > bestArea) {  // strictly: the first of equal outlines wins
            bestArea = area;
            bestIndex = i;
        }
    }
    if (!(bestArea > kMinBlobArea)) {
        return detection;
    }

    const std::vector<cv::Point>& best = contours_[bestIndex];
    const cv::Moments m = cv::moments(best, false);
    detection.found = true;
    detection.centroid = {static_cast<float>(m.m10 / m.m00),
                          static_cast<float>(m.m01 / m.m00)};
    // Compression leaves an outline of straight runs (an axis-aligned
    // rectangle, a whole bright frame) with its corners only, too few to fit
    // an ellipse. The region is real and large, so it stays tracked, as level.
    detection.tilt = best.size() < kMinEllipsePoints
                         ? 0.0f
                         : tiltFromAngle(cv::fitEllipse(best).angle);
    return detection;
}

float tiltFromAngle(float angleDegrees) {
    float a = angleDegrees > 90.0f ? 180.0f - angleDegrees : angleDegrees;
    if (!(a >= 0.0f)) {
        a = 0.0f;  // negative, or not a number
    }
    return a / 90.0f;
}
