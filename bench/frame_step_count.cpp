// Runs the frame step on fixed scenes and presents the picture, marking each scene's frames for the instruction counter.
//   frame_step_count [FRAMES]    (FRAMES per scene, 20 unless given)
// Under qemu-user with bench/instruction_count's plugin, each marked region
// is counted on its own (scripts/count-instructions.sh); run natively it
// only runs the frames. Prints "region NUMBER NAME" for each region first.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include <SDL.h>
#include <opencv2/core.hpp>

#include "bench_frames.h"
#include "common.h"
#include "display.h"
#include "frame_step.h"
#include "instruction_count/marker.h"
#include "tracker.h"

namespace {

constexpr long kDefaultFrames = 20;
// Frames run before a scene's region opens: the first frames of a scene
// size the working images and contour storage, which later frames reuse.
constexpr int kWarmUpFrames = 3;
constexpr int kScreenDepth = 24;  // the console's 24-bit framebuffer
constexpr long kUnmarked = 0;     // the region of set-up and warm-up, not reported

enum Region : long { kClean = 1, kEmpty, kCheckerboard, kNoise, kTrackClean, kPresent, kLoopFrame };

void mark(long region, long repetitions) {
    syscall(kCountMarkSyscall, region, repetitions);
}

// Warms up, then runs the step FRAMES times as one region.
template <typename Step>
void runRegion(Region region, long frames, Step step) {
    for (int i = 0; i < kWarmUpFrames; ++i) {
        step();
    }
    mark(kUnmarked, 0);
    for (long i = 0; i < frames; ++i) {
        step();
    }
    mark(region, frames);
}

void runScene(Region region, const cv::Mat& frame, IplImage* displayImage, long frames) {
    FrameStep frameStep(displayImage);
    runRegion(region, frames, [&] { frameStep.processFrame(frame); });
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : kDefaultFrames;
    if (argc > 2 || frames <= 0) {
        std::fprintf(stderr, "usage: frame_step_count [FRAMES]\n");
        return 2;
    }
    cv::setNumThreads(0);  // one thread, as the program runs the library
    // The presentation on SDL's dummy driver: a 24-bit screen in plain
    // memory, as the board's framebuffer console, without a device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::optional<Display> display;
    if (SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_SetVideoMode(kDisplayWidth, kDisplayHeight, kScreenDepth, 0)) {
        display.emplace();
    }
    const bool presenting = display && display->opening() == DisplayOpening::kOpened;
    IplImage* plainImage = nullptr;
    if (!presenting) {
        plainImage = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    }
    IplImage* image = presenting ? display->image() : plainImage;

    std::printf("region %ld clean tracked scene\n", long(kClean));
    std::printf("region %ld empty scene\n", long(kEmpty));
    std::printf("region %ld pixel checkerboard\n", long(kCheckerboard));
    std::printf("region %ld noise sigma 2\n", long(kNoise));
    std::printf("region %ld trackBlob alone, clean tracked scene\n", long(kTrackClean));
    if (presenting) {
        std::printf("region %ld presentDisplay, 24-bit dummy screen\n", long(kPresent));
        std::printf("region %ld loop frame: clean scene, picture presented\n", long(kLoopFrame));
    } else {
        std::printf("no dummy screen (%s): presentation not run\n", SDL_GetError());
    }
    std::fflush(stdout);

    runScene(kClean, bench::tiltedEllipseFrame(), image, frames);
    runScene(kEmpty, bench::darkFrame(), image, frames);
    runScene(kCheckerboard, bench::pixelCheckerboardFrame(), image, frames);
    runScene(kNoise, bench::noisyFrame(2), image, frames);
    {
        BlobTracker tracker;
        const cv::Mat frame = bench::tiltedEllipseFrame();
        runRegion(kTrackClean, frames, [&] { tracker.trackBlob(frame); });
    }
    if (presenting) {
        runRegion(kPresent, frames, [&] { display->present(); });
        FrameStep frameStep(display->image());
        const cv::Mat frame = bench::tiltedEllipseFrame();
        // Presented every frame, as when a live camera's blob moves; on a
        // still scene the loop presents only the first picture.
        runRegion(kLoopFrame, frames, [&] {
            frameStep.processFrame(frame);
            display->present();
            frameStep.markPresented();
        });
        display.reset();
    } else {
        cvReleaseImage(&plainImage);
    }
    SDL_Quit();
    return 0;
}
