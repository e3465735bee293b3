// libFuzzer target: trackBlob and processFrame on frames of any size and content, drawing for any detection.
//
// Input: width and height (two little-endian 16-bit values, taken modulo the
// largest frame and plus one), a detection to draw (centroid x, centroid y and
// tilt as three little-endian floats, any value), then the frame's pixels in
// blue, green, red order, repeated to fill the frame (black when absent).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>

#include "common.h"
#include "overlay.h"
#include "screen_map.h"
#include "tracker.h"

namespace {

constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1080;
constexpr size_t kHeaderBytes = 4 + 3 * sizeof(float);

uint16_t readU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

float readFloat(const uint8_t* bytes) {
    float value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

cv::Mat frameFrom(int width, int height, const uint8_t* pixels, size_t size) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(0));
    uint8_t* out = frame.data;
    const size_t total = frame.total() * frame.elemSize();
    size_t done = std::min(size, total);
    memcpy(out, pixels, done);
    // Repeats what is there, doubling each time: few copies for a short body.
    while (size > 0 && done < total) {
        const size_t more = std::min(done, total - done);
        memcpy(out + done, out, more);
        done += more;
    }
    return frame;
}

// A detection must describe the frame it came from.
void checkDetection(const Detection& d, const cv::Mat& frame) {
    if (!d.found) {
        return;
    }
    const bool inside = d.centroid.x >= 0 && d.centroid.x <= frame.cols - 1 &&
                        d.centroid.y >= 0 && d.centroid.y <= frame.rows - 1;
    if (!inside || !(d.tilt >= 0 && d.tilt <= 1)) {
        abort();
    }
}

// Only camera points of a 320x240 frame can land on the display: the four
// calibration points all lie inside it.
void checkMapping(CameraPoint point) {
    const ScreenPoint p = cameraToScreen(point);
    const bool onDisplay = p.x >= 0 && p.x < kDisplayWidth && p.y >= 0 && p.y < kDisplayHeight;
    const bool inFrame = point.x >= 0 && point.x <= kCameraWidth && point.y >= 0 &&
                         point.y <= kCameraHeight;
    if (onDisplay && !inFrame) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One tracker and one frame step for the whole run, as in the capture loop.
    static IplImage* display = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    static FrameStep frameStep(display);
    static BlobTracker tracker;
    if (size < kHeaderBytes) {
        return 0;
    }
    const int width = 1 + readU16(data) % kMaxFrameWidth;
    const int height = 1 + readU16(data + 2) % kMaxFrameHeight;
    Detection hostile;
    hostile.found = true;
    hostile.centroid = {readFloat(data + 4), readFloat(data + 8)};
    hostile.tilt = readFloat(data + 12);

    const cv::Mat frame = frameFrom(width, height, data + kHeaderBytes, size - kHeaderBytes);
    checkDetection(tracker.trackBlob(frame), frame);
    frameStep.processFrame(frame);
    checkMapping(hostile.centroid);
    drawOverlay(display, hostile);
    return 0;
}
