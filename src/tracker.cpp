// Bright-blob tracker: threshold, outlines, the largest one's centroid and tilt.
#include "tracker.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr size_t kMinEllipsePoints = 5;  // cv::fitEllipse refuses fewer

cv::Mat headerOver(IplImage* image) {
    return cv::cvarrToMat(image, false);
}

}  // namespace

BlobTracker::BlobTracker()
    : greyImage_(cvCreateImage(cvSize(kCameraWidth, kCameraHeight), IPL_DEPTH_8U, 1)),
      binaryImage_(cvCreateImage(cvSize(kCameraWidth, kCameraHeight), IPL_DEPTH_8U, 1)),
      grey_(headerOver(greyImage_)),
      binary_(headerOver(binaryImage_)),
      smallRegions_(kMinBlobArea, kCameraWidth, kCameraHeight) {}

BlobTracker::~BlobTracker() {
    // The headers go before the pixels they point at.
    binary_.release();
    grey_.release();
    cvReleaseImage(&binaryImage_);
    cvReleaseImage(&greyImage_);
}

namespace {

// The first largest outline and, when it passes the area gate, its centroid
// and tilt. largest stays -1 without outlines.
Detection largestOutline(const std::vector<std::vector<cv::Point>>& contours, int& largest,
                         double& largestArea) {
    Detection detection;
    if (contours.empty()) {
        return detection;
    }
    double bestArea = 0.0;
    size_t bestIndex = 0;
    for (size_t i = 0; i < contours.size(); ++i) {
        const double area = cv::contourArea(contours[i], false);
        if (area > bestArea) {  // strictly: the first of equal outlines wins
            bestArea = area;
            bestIndex = i;
        }
    }
    largest = static_cast<int>(bestIndex);
    largestArea = bestArea;
    if (!(bestArea > kMinBlobArea)) {
        return detection;
    }

    const std::vector<cv::Point>& best = contours[bestIndex];
    const cv::Moments m = cv::moments(best, false);
    detection.found = true;
    detection.centroid = {static_cast<float>(m.m10 / m.m00),
                          static_cast<float>(m.m01 / m.m00)};
    // Compression leaves an outline of straight runs (an axis-aligned
    // rectangle, a whole bright frame) with its corners only, too few to fit
    // an ellipse. The region is real and large, so it stays tracked, as level.
    detection.area = static_cast<float>(bestArea);
    if (best.size() < kMinEllipsePoints) {
        const cv::Rect box = cv::boundingRect(best);
        detection.width = static_cast<float>(box.width);
        detection.height = static_cast<float>(box.height);
        return detection;  // tilt and angle 0
    }
    const cv::RotatedRect ellipse = cv::fitEllipse(best);
    detection.tilt = tiltFromAngle(ellipse.angle);
    detection.angle = ellipse.angle;
    detection.width = ellipse.size.width;
    detection.height = ellipse.size.height;
    return detection;
}

}  // namespace

bool BlobTracker::threshold(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3) {
        return false;  // not a colour camera frame: nothing to track
    }
    // A frame of another size made the library give the headers pixels of
    // their own; a frame of the working size goes back to the working images.
    if (frame.cols == kCameraWidth && frame.rows == kCameraHeight &&
        grey_.data != reinterpret_cast<uchar*>(greyImage_->imageData)) {
        grey_ = headerOver(greyImage_);
        binary_ = headerOver(binaryImage_);
    }
    cv::cvtColor(frame, grey_, cv::COLOR_BGR2GRAY);
    cv::threshold(grey_, binary_, kBrightThreshold, 255.0, cv::THRESH_BINARY);
    return true;
}

Detection BlobTracker::trackBlob(const cv::Mat& frame) {
    if (!threshold(frame)) {
        return Detection{};
    }
    smallRegions_.filter(binary_);
    cv::findContours(binary_, contours_, hierarchy_, cv::RETR_TREE,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    int largest = -1;
    double largestArea = 0.0;
    return largestOutline(contours_, largest, largestArea);
}

TrackingDetails BlobTracker::trackInDetail(const cv::Mat& frame) {
    TrackingDetails details;
    if (!threshold(frame)) {
        return details;
    }
    details.bright = binary_.clone();  // before the outline search, which may alter its input
    cv::findContours(binary_, details.outlines, hierarchy_, cv::RETR_TREE,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    details.detection = largestOutline(details.outlines, details.largest, details.largestArea);
    return details;
}

float tiltFromAngle(float angleDegrees) {
    float a = angleDegrees > 90.0f ? 180.0f - angleDegrees : angleDegrees;
    if (!(a >= 0.0f)) {
        a = 0.0f;  // negative, or not a number
    }
    return a / 90.0f;
}
