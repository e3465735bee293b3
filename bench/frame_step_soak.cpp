// Soak: 100,000 frames through the frame step, with resident memory read after the first thousand and at the end.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "frame_step.h"
#include "tracking_types.h"

namespace {

constexpr long kFrames = 100000;
constexpr long kSettledFrames = 1000;  // allocator and library caches have settled by then
constexpr long kAllowedGrowthKiB = 256;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Detections at several places and tilts, empty scenes, and frames of other
// sizes than the requested one, as a camera that ignores the request sends.
std::vector<cv::Mat> sceneFrames() {
    std::vector<cv::Mat> frames;
    for (int angle = 0; angle < 180; angle += 30) {
        cv::Mat frame = bench::darkFrame();
        cv::ellipse(frame, cv::Point(80 + angle, 60 + angle / 2), cv::Size(50, 20), angle, 0, 360,
                    cv::Scalar::all(255), cv::FILLED);
        frames.push_back(frame);
    }
    frames.push_back(bench::darkFrame());
    frames.push_back(bench::darkFrame());
    frames.push_back(bench::tiltedEllipseFrame(640, 480));
    frames.push_back(bench::tiltedEllipseFrame(160, 120));
    frames.push_back(bench::darkFrame(640, 480));
    cv::Mat ring = bench::darkFrame();
    cv::circle(ring, cv::Point(160, 120), 60, cv::Scalar::all(255), 3);
    frames.push_back(ring);
    frames.push_back(cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(255)));
    return frames;
}

}  // namespace

int main() {
    cv::setNumThreads(0);  // as main sets it
    const std::vector<cv::Mat> frames = sceneFrames();
    IplImage* display = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    long settled = 0;
    long peak = 0;
    long last = 0;
    {
        FrameStep frameStep(display);
        unsigned pick = 1;
        for (long frame = 1; frame <= kFrames; ++frame) {
            pick = pick * 1103515245u + 12345u;  // a fixed pseudo-random order
            // Every thousandth frame is of the requested size, so that each
            // reading finds the tracker in the same state.
            const bool reading = frame % kSettledFrames == 0;
            frameStep.processFrame(frames[reading ? 0 : (pick >> 16) % frames.size()]);
            if (reading) {
                const long resident = residentKiB();
                settled = frame == kSettledFrames ? resident : settled;
                peak = std::max(peak, resident);
                last = resident;
                if (frame % (kFrames / 10) == 0) {
                    printf("frame %6ld: %ld KiB resident\n", frame, resident);
                }
            }
        }
    }
    cvReleaseImage(&display);
    printf("resident memory after %ld frames: %ld KiB; after %ld: %ld KiB; highest reading "
           "in between: %ld KiB (growth %ld KiB)\n",
           kSettledFrames, settled, kFrames, last, peak, peak - settled);
    if (peak - settled > kAllowedGrowthKiB) {
        printf("resident memory grew by more than %ld KiB\n", kAllowedGrowthKiB);
        return 1;
    }
    return 0;
}
