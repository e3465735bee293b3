// libFuzzer target: the frame step on frames of the sizes a camera delivers, drawn from a scene description or taken as raw pixels.
//
// Built twice: frame_step_fuzz, and tracker_equivalence_fuzz with
// COMPARE_WITH_PLAIN_CALLS, which also requires each detection to equal the
// plain library calls' (at about half the speed).
//
// The first byte's lowest bit chooses the kind of input, its next two bits
// the largest frame: 80x60, 160x120, 320x240 or 640x480. Most inputs thus
// give small frames, which keeps the run fast, while every size up to 640x480
// stays within reach (a frame of isolated pixels at 640x480 costs as much as
// a hundred small ones).
// Scene (bit 0 clear): width - 1 and height - 1 (little-endian 16-bit, modulo
// the largest frame's), the background's blue, green and red, then up to
// kMaxShapes shapes of kShapeBytes each, drawn in order (see drawShape).
// Raw (bit 0 set): width - 1 (little-endian 16-bit, modulo the largest
// frame's), then the frame's blue, green, red bytes row by row; the height is
// what the bytes fill (at least 1, at most the largest frame's), the last row
// padded black. A raw frame is as large as its input, so the run's length
// limit bounds it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_step.h"
#include "plain_tracking.h"
#include "tracker.h"
#include "tracking_types.h"

namespace {

// The largest frame a camera of this system is expected to deliver.
constexpr int kMaxFrameWidth = 640;
constexpr int kMaxFrameHeight = 480;
constexpr size_t kMaxFrameBytes = 3 * kMaxFrameWidth * kMaxFrameHeight;
constexpr size_t kSceneHeaderBytes = 1 + 4 + 3;
constexpr size_t kRawHeaderBytes = 1 + 2;
constexpr size_t kShapeBytes = 8;
constexpr size_t kMaxShapes = 12;

int readU16(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8;
}

// The largest frame the first byte allows: 640x480 halved zero to three times.
cv::Size largestFrame(uint8_t first) {
    const int halvings = 3 - (first >> 1 & 3);
    return cv::Size(kMaxFrameWidth >> halvings, kMaxFrameHeight >> halvings);
}

// A frame over memory kept for the whole run (a fresh one for every input
// would spend the run on mapping pages), placed at its end so that a read
// past the frame's last pixel still meets the sanitizer's guard.
cv::Mat frameOf(int width, int height) {
    static uint8_t* const pixels = new uint8_t[kMaxFrameBytes];
    return cv::Mat(height, width, CV_8UC3, pixels + kMaxFrameBytes - 3 * width * height);
}

// A colour near grey: blue at level, green and red spread above and below it
// (wrapping), so that grey conversion and threshold see mixed channels.
cv::Scalar colourOf(uint8_t level, uint8_t spread) {
    return cv::Scalar(level, (level + spread) & 0xff, (level - spread) & 0xff);
}

// A byte as a position along an axis of the given length, reaching an eighth
// of it beyond either edge so that shapes cross the border.
int along(uint8_t byte, int length) {
    return byte * (length + length / 4) / 255 - length / 8;
}

// A byte as a length up to the frame's larger side.
int extent(uint8_t byte, const cv::Mat& frame) {
    return byte * std::max(frame.cols, frame.rows) / 255;
}

// One shape, from eight bytes: kind, then seven parameters p[1]..p[7].
//   0 ellipse:   centre p1,p2; half axes p3,p4; angle p5 (0..360 degrees); level p6; outline when p7 is odd
//   1 rectangle: corners p1,p2 and p3,p4; level p5, spread p6; outline thickness p7 % 4 (0: filled)
//   2 ring:      centre p1,p2; radius p3; thickness 1 + p4 % 16; level p5, spread p6
//   3 noise:     region corner p1,p2, size p3,p4; density p5 (of 256); level p6; seed p7
//   4 fill:      the whole frame at level p1, spread p2
void drawShape(cv::Mat& frame, const uint8_t* p) {
    const int w = frame.cols;
    const int h = frame.rows;
    switch (p[0] % 5) {
    case 0: {
        const cv::Point centre(along(p[1], w), along(p[2], h));
        const cv::Size axes(extent(p[3], frame) / 2, extent(p[4], frame) / 2);
        cv::ellipse(frame, centre, axes, p[5] * 360.0 / 255, 0, 360, colourOf(p[6], 0),
                    p[7] % 2 ? 1 + p[7] % 5 : cv::FILLED);
        break;
    }
    case 1: {
        const int thickness = p[7] % 4;
        cv::rectangle(frame, cv::Point(along(p[1], w), along(p[2], h)),
                      cv::Point(along(p[3], w), along(p[4], h)), colourOf(p[5], p[6]),
                      thickness == 0 ? cv::FILLED : thickness);
        break;
    }
    case 2:
        cv::circle(frame, cv::Point(along(p[1], w), along(p[2], h)), extent(p[3], frame) / 2,
                   colourOf(p[5], p[6]), 1 + p[4] % 16);
        break;
    case 3: {
        const cv::Rect region = cv::Rect(along(p[1], w), along(p[2], h), extent(p[3], frame),
                                         extent(p[4], frame)) &
                                cv::Rect(0, 0, w, h);
        if (region.empty()) {
            break;
        }
        cv::Mat draws(region.size(), CV_8UC1);
        cv::RNG(p[7] + 1).fill(draws, cv::RNG::UNIFORM, 0, 256);
        frame(region).setTo(colourOf(p[6], 0), draws < p[5]);
        break;
    }
    default:
        frame.setTo(colourOf(p[1], p[2]));
        break;
    }
}

cv::Mat sceneFrom(const uint8_t* data, size_t size) {
    const cv::Size largest = largestFrame(data[0]);
    cv::Mat frame = frameOf(1 + readU16(data + 1) % largest.width,
                            1 + readU16(data + 3) % largest.height);
    frame.setTo(cv::Scalar(data[5], data[6], data[7]));
    const size_t shapes = std::min((size - kSceneHeaderBytes) / kShapeBytes, kMaxShapes);
    for (size_t i = 0; i < shapes; ++i) {
        drawShape(frame, data + kSceneHeaderBytes + i * kShapeBytes);
    }
    return frame;
}

cv::Mat rawFrom(const uint8_t* data, size_t size) {
    const cv::Size largest = largestFrame(data[0]);
    const int width = 1 + readU16(data + 1) % largest.width;
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    const size_t bodyBytes = size - kRawHeaderBytes;
    const int height = static_cast<int>(std::clamp<size_t>(
        (bodyBytes + rowBytes - 1) / rowBytes, 1, static_cast<size_t>(largest.height)));
    cv::Mat frame = frameOf(width, height);
    const size_t frameBytes = frame.total() * 3;
    const size_t copied = std::min(bodyBytes, frameBytes);
    memcpy(frame.data, data + kRawHeaderBytes, copied);
    memset(frame.data + copied, 0, frameBytes - copied);
    return frame;
}

// A detection must describe the frame it came from: a centroid inside it, a
// tilt from 0 to 1, and an outline that fits: the frame holds a bright pixel
// and an outline through pixel centres encloses at most (w - 1)(h - 1).
void checkDetection(const Detection& d, const cv::Mat& frame) {
    if (!d.found) {
        return;
    }
    const bool inside = d.centroid.x >= 0 && d.centroid.x <= frame.cols - 1 &&
                        d.centroid.y >= 0 && d.centroid.y <= frame.rows - 1;
    const bool room = double(frame.cols - 1) * (frame.rows - 1) > kMinBlobArea;
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    double brightest = 0.0;
    cv::minMaxLoc(grey, nullptr, &brightest);
    if (!inside || !(d.tilt >= 0 && d.tilt <= 1) || !room || !(brightest > kBrightThreshold)) {
        abort();
    }
}

// What became of a frame, as features beyond the code's edges: the tracker's
// few branches are all met early, but a corpus should keep every kind of
// result at every frame scale. libFuzzer counts hits in this section.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t outcomes[2][4][6];

// 0 nothing found; 1 level (tilt 0); 2, 3 tilted below and above half;
// 4 upright (tilt 1); 5 found with the centroid on the frame's edge.
int outcomeOf(const Detection& d, const cv::Mat& frame) {
    if (!d.found) {
        return 0;
    }
    if (d.centroid.x == 0 || d.centroid.y == 0 || d.centroid.x == frame.cols - 1 ||
        d.centroid.y == frame.rows - 1) {
        return 5;
    }
    return d.tilt == 0 ? 1 : d.tilt < 0.5f ? 2 : d.tilt < 1 ? 3 : 4;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library's worker threads would cost more than they save on frames
    // this small, and each fuzzing job keeps to one core.
    cv::setNumThreads(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One frame step for the whole run, as in the capture loop: the tracker's
    // working images meet frames of changing sizes.
    static IplImage* display = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    static FrameStep frameStep(display);
    const bool raw = size > 0 && data[0] % 2 == 1;
    if (size < (raw ? kRawHeaderBytes : kSceneHeaderBytes)) {
        return 0;
    }
    const cv::Mat frame = raw ? rawFrom(data, size) : sceneFrom(data, size);
    const Detection d = frameStep.processFrame(frame).detection;
    checkDetection(d, frame);
#ifdef COMPARE_WITH_PLAIN_CALLS
    // The tracker keeps small regions of busy frames out of the outline
    // search; what it finds must be exactly what the plain calls find.
    if (!sameDetection(d, plainTrack(frame))) {
        abort();
    }
#endif
    outcomes[raw][data[0] >> 1 & 3][outcomeOf(d, frame)] = 1;
    return 0;
}
