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
#include "display.h"
#include "frame_step.h"
#include "instruction_count/count_mark_syscall.h"
#include "overlay.h"
#include "tracker.h"
#include "tracking_types.h"

namespace {

constexpr long kDefaultFrames = 20;
// Frames run before a scene's region opens: the first frames of a scene
// size the working images and contour storage, which later frames reuse.
constexpr int kWarmUpFrames = 3;
constexpr int kScreenDepth = 24;  // the console's 24-bit framebuffer
constexpr long kUnmarked = 0;     // the region of set-up and warm-up, not reported

enum Region : long {
    kClean = 1, kEmpty, kCheckerboard, kNoise, kTrackClean, kPresent, kLoopFrame,
    kBackground, kOverlay, kBlitCopy, kBlitBgr24, kBlitXrgb32,
};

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

// Where the presented picture's cost lies, part by part: the tracking picture
// with its marker far off the display (the background alone) and on it, and
// the three blits a board's framebuffer makes of it. The surfaces stand in
// for the framebuffers: vfb at 24 bits holds red in its low byte, DRM's
// emulation is 32 bits, B, G, R, X, filled from SDL's 24-bit shadow, which
// takes a plain copy of the picture first.
void runPresentationParts(IplImage* image, long frames) {
    const ScreenPoint onScreen{483, 366}, offScreen{-100000, -100000};
    const float tilt = 1.0f / 3;
    runRegion(kBackground, frames, [&] { drawOverlay(image, offScreen, tilt); });
    runRegion(kOverlay, frames, [&] { drawOverlay(image, onScreen, tilt); });
    SDL_Surface* picture = SDL_CreateRGBSurfaceFrom(image->imageData, image->width, image->height, kScreenDepth,
                                                    image->widthStep, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    struct Target {
        Region region;
        int depth;
        Uint32 red, green, blue;
    };
    for (const Target& t : {Target{kBlitCopy, 24, 0xFF0000, 0x00FF00, 0x0000FF},
                            Target{kBlitBgr24, 24, 0x0000FF, 0x00FF00, 0xFF0000},
                            Target{kBlitXrgb32, 32, 0xFF0000, 0x00FF00, 0x0000FF}}) {
        SDL_Surface* screen = SDL_CreateRGBSurface(SDL_SWSURFACE, image->width, image->height, t.depth, t.red,
                                                   t.green, t.blue, 0);
        if (picture != nullptr && screen != nullptr) {
            runRegion(t.region, frames, [&] { SDL_BlitSurface(picture, nullptr, screen, nullptr); });
        }
        SDL_FreeSurface(screen);
    }
    SDL_FreeSurface(picture);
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
        std::printf("region %ld picture: background alone (marker off the display)\n", long(kBackground));
        std::printf("region %ld picture: background, disc and gauge\n", long(kOverlay));
        std::printf("region %ld blit onto 24-bit R,G,B (a copy: DRM's shadow)\n", long(kBlitCopy));
        std::printf("region %ld blit onto 24-bit, red low (vfb)\n", long(kBlitBgr24));
        std::printf("region %ld blit onto 32-bit B,G,R,X (DRM's update)\n", long(kBlitXrgb32));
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
        runPresentationParts(display->image(), frames);
        display.reset();
    } else {
        cvReleaseImage(&plainImage);
    }
    SDL_Quit();
    return 0;
}
