// Camera-to-screen mapping through a fixed homography.
#include "screen_map.h"

#include <cmath>

#include <opencv2/core.hpp>

namespace {

// Takes homogeneous camera pixels (x, y, 1) to display pixels. Both axes run
// reversed: right in the camera is left on the display, down is up. Over a
// 320x240 frame w = h20 x + h21 y + h22 stays in 0.92..1.
const float kCameraToScreenValues[9] = {
#include "screen_map_matrix.inc"
};
const cv::Mat_<float> kCameraToScreen(3, 3, const_cast<float*>(kCameraToScreenValues));

ScreenPoint mapThrough(const cv::Mat_<float>& homography, CameraPoint point) {
    cv::Mat source(1, 1, CV_32FC2);
    source.at<cv::Vec2f>(0, 0) = cv::Vec2f(point.x, point.y);
    cv::Mat result(1, 1, CV_32FC2);
    cv::perspectiveTransform(source, result, homography);
    const cv::Vec2f mapped = result.at<cv::Vec2f>(0, 0);
    return {static_cast<int>(std::lrint(static_cast<double>(mapped[0]))),
            static_cast<int>(std::lrint(static_cast<double>(mapped[1])))};
}

}  // namespace

ScreenPoint cameraToScreen(CameraPoint point) {
    return mapThrough(kCameraToScreen, point);
}

ScreenPoint cameraToScreenThrough(const HomographyValues& homography, CameraPoint point) {
    // A header over the caller's values: nothing is copied.
    const cv::Mat_<float> matrix(3, 3, const_cast<float*>(homography.data()));
    return mapThrough(matrix, point);
}
