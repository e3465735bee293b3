// libFuzzer target: the camera-to-screen mapping and the overlay on any float values, not-a-number and infinities included.
//
// Input: centroid x, centroid y and tilt (three little-endian floats), then,
// when present, nine more floats: a homography to map the centroid through.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>

#include "overlay.h"
#include "screen_map.h"
#include "tracking_types.h"

namespace {

// How far off the mapping may place a pixel (it holds images there).
constexpr int kFarOff = 1 << 20;

float readFloat(const uint8_t* bytes) {
    float value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

bool withinReach(ScreenPoint p) {
    return p.x >= -kFarOff && p.x <= kFarOff && p.y >= -kFarOff && p.y <= kFarOff;
}

bool onDisplay(ScreenPoint p) {
    return p.x >= 0 && p.x < kDisplayWidth && p.y >= 0 && p.y < kDisplayHeight;
}

// Only camera points of a 320x240 frame can land on the display: the four
// calibration points all lie inside it.
void checkMapping(CameraPoint point, ScreenPoint p) {
    const bool inFrame = point.x >= 0 && point.x <= kCameraWidth && point.y >= 0 &&
                         point.y <= kCameraHeight;
    if (!withinReach(p) || (onDisplay(p) && !inFrame)) {
        abort();
    }
}

cv::Vec3b pixelAt(const IplImage* image, int x, int y) {
    return *reinterpret_cast<const cv::Vec3b*>(image->imageData + y * image->widthStep + 3 * x);
}

// Drawing works on any image and clips to it; the whole display would take a
// fill of 1.2 MB per input, so the overlay is drawn into a small image that
// the positions still reach, cross and miss.
constexpr int kImageWidth = 96;
constexpr int kImageHeight = 64;

// Whether the disc (radius 50) or the gauge (x - 100 to x + 100, y + 60 to
// y + 70) drawn for at may cover (x, y).
bool mayBeCovered(ScreenPoint at, int x, int y) {
    const long dx = long(x) - at.x;
    const long dy = long(y) - at.y;
    return (std::labs(dx) <= 50 && std::labs(dy) <= 50) ||
           (std::labs(dx) <= 100 && dy >= 60 && dy <= 70);
}

// The background shows the tilt held to 0..1 (0 when not a number) wherever
// disc and gauge are not; the disc's centre is green.
void checkOverlay(const IplImage* image, const Detection& d, ScreenPoint at) {
    const float held = d.tilt > 1.0f ? 1.0f : (d.tilt >= 0.0f ? d.tilt : 0.0f);
    const uchar grey = static_cast<uchar>(std::lrint(static_cast<double>(held * 255.0f)));
    const ScreenPoint corners[4] = {
        {0, 0}, {kImageWidth - 1, 0}, {0, kImageHeight - 1}, {kImageWidth - 1, kImageHeight - 1}};
    for (const ScreenPoint& c : corners) {
        if (!mayBeCovered(at, c.x, c.y) && pixelAt(image, c.x, c.y) != cv::Vec3b::all(grey)) {
            abort();
        }
    }
    const bool onImage = at.x >= 0 && at.x < kImageWidth && at.y >= 0 && at.y < kImageHeight;
    if (onImage && pixelAt(image, at.x, at.y) != cv::Vec3b(0, 255, 0)) {
        abort();
    }
}

// Where a centroid landed and what its tilt was, as features beyond the
// code's edges (libFuzzer counts hits in this section): the corpus keeps
// every kind of value for every kind of place.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t outcomes[4][4];

// 0 on the small image, 1 on the display, 2 off it, 3 held far off.
int placeOf(ScreenPoint p) {
    if (p.x >= 0 && p.x < kImageWidth && p.y >= 0 && p.y < kImageHeight) {
        return 0;
    }
    if (onDisplay(p)) {
        return 1;
    }
    return std::abs(p.x) == kFarOff || std::abs(p.y) == kFarOff ? 3 : 2;
}

// 0 not a number, 1 below 0, 2 from 0 to 1, 3 above 1.
int tiltClassOf(float tilt) {
    return std::isnan(tilt) ? 0 : tilt < 0 ? 1 : tilt <= 1 ? 2 : 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IplImage* image = cvCreateImage(cvSize(kImageWidth, kImageHeight), IPL_DEPTH_8U, 3);
    constexpr size_t kDetectionBytes = 3 * sizeof(float);
    if (size < kDetectionBytes) {
        return 0;
    }
    Detection d;
    d.found = true;
    d.centroid = {readFloat(data), readFloat(data + 4)};
    d.tilt = readFloat(data + 8);

    const ScreenPoint at = cameraToScreen(d.centroid);
    checkMapping(d.centroid, at);
    drawOverlay(image, at, d.tilt);
    checkOverlay(image, d, at);
    outcomes[placeOf(at)][tiltClassOf(d.tilt)] = 1;

    HomographyValues values;
    if (size >= kDetectionBytes + sizeof values) {
        memcpy(values.data(), data + kDetectionBytes, sizeof values);
        if (!withinReach(cameraToScreenThrough(values, d.centroid))) {
            abort();
        }
    }
    return 0;
}
