// Camera-to-screen mapping through a fixed homography.
#include "screen_map.h"

#include <cfloat>
#include <cmath>

#include <opencv2/core.hpp>

namespace {

// Takes homogeneous camera pixels (x, y, 1) to display pixels. Both axes run
// reversed: right in the camera is left on the display, down is up. Over a
// 320x240 frame w = h20 x + h21 y + h22 stays in 0.92..1.
const HomographyValues kCameraToScreen = {
#include "screen_map_matrix.inc"
};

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

std::optional<DisplayPoint> preciseThrough(const HomographyValues& values, CameraPoint point) {
    // On the horizon line (|w| within FLT_EPSILON, the library's own test)
    // perspectiveTransform reports (0, 0); the point's image is at infinity.
    const double w = point.x * double(values[6]) + point.y * double(values[7]) + values[8];
    if (!(std::fabs(w) > FLT_EPSILON)) {
        return std::nullopt;  // also for a point that is not a number
    }
    // The matrices are headers over the values and these locals: a call
    // allocates nothing.
    const cv::Mat_<float> homography(3, 3, const_cast<float*>(values.data()));
    cv::Vec2f camera(point.x, point.y);
    cv::Vec2f mapped;
    cv::Mat source(1, 1, CV_32FC2, camera.val);
    cv::Mat result(1, 1, CV_32FC2, mapped.val);
    cv::perspectiveTransform(source, result, homography);
    return DisplayPoint{mapped[0], mapped[1]};
}

ScreenPoint mapThrough(const HomographyValues& values, CameraPoint point) {
    return nearestPixel(preciseThrough(values, point));
}

}  // namespace

ScreenPoint cameraToScreen(CameraPoint point) {
    return mapThrough(kCameraToScreen, point);
}

std::optional<DisplayPoint> cameraToDisplay(CameraPoint point) {
    return preciseThrough(kCameraToScreen, point);
}

ScreenPoint nearestPixel(const std::optional<DisplayPoint>& mapped) {
    if (!mapped) {
        return {-kFarOff, -kFarOff};
    }
    return {toPixel(mapped->x), toPixel(mapped->y)};
}

ScreenPoint cameraToScreenThrough(const HomographyValues& homography, CameraPoint point) {
    return mapThrough(homography, point);
}
