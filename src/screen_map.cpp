// Camera-to-screen mapping through a fixed homography.
#include "screen_map.h"

#include <cfloat>
#include <cmath>

#include <opencv2/core.hpp>

namespace {

// Takes homogeneous camera pixels (x, y, 1) to display pixels. It sends the
// camera points (267.5, 194), (77, 198), (269.5, 94.5) and (74.5, 97) to the
// display corners (0, 0), (853, 0), (0, 479) and (853, 479): both axes run
// reversed. Over a 320x240 frame w = h20 x + h21 y + h22 stays in 0.92..1.
const float kCameraToScreenValues[9] = {
    -4.2548115f,      -0.0855238492f,   1154.7537f,
    -0.0967848683f,   -4.60937935f,     920.109547f,
    -8.15277557e-05f, -0.000221711137f, 1.0f,
};
const cv::Mat_<float> kCameraToScreen(3, 3, const_cast<float*>(kCameraToScreenValues));

// Display pixels. Points near the camera's horizon line (w near 0, about
// x = 12266 at y = 0, far outside any frame) map beyond this; they are held
// here, far past any drawing's reach and well inside int.
constexpr int kFarOff = 1 << 20;

// lrint is undefined for a value beyond int or not a number.
int toPixel(float mapped) {
    const double value = mapped;
    if (!(value > -kFarOff)) {
        return -kFarOff;  // also not a number
    }
    if (!(value < kFarOff)) {
        return kFarOff;
    }
    return static_cast<int>(std::lrint(value));
}

}  // namespace

ScreenPoint cameraToScreen(CameraPoint point) {
    // On the horizon line (|w| within FLT_EPSILON, the library's own test)
    // perspectiveTransform reports (0, 0); the point's image is at infinity.
    const double w = point.x * double(kCameraToScreenValues[6]) +
                     point.y * double(kCameraToScreenValues[7]) + kCameraToScreenValues[8];
    if (!(std::fabs(w) > FLT_EPSILON)) {
        return {-kFarOff, -kFarOff};  // also for a point that is not a number
    }
    // Both 1x1 matrices are headers over these locals: a call allocates nothing.
    cv::Vec2f camera(point.x, point.y);
    cv::Vec2f mapped;
    cv::Mat source(1, 1, CV_32FC2, camera.val);
    cv::Mat result(1, 1, CV_32FC2, mapped.val);
    cv::perspectiveTransform(source, result, kCameraToScreen);
    return {toPixel(mapped[0]), toPixel(mapped[1])};
}
