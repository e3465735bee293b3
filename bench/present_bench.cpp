// Cost of presenting one frame: the former blit, update and flip against presentDisplay, same-format and converting screens.
//
// Screens:
//   dummy        SDL's dummy driver at 24 bits: a screen in DisplayImage's own
//                format in plain memory, as a 24-bit framebuffer (vfb).
//   converting   SDL's shadow path done by hand: the dummy driver never gives
//                a 24-bit mode a shadow (it grants any depth and no hardware
//                surface), so the shadow and a 32-bit screen (bytes B, G, R, X,
//                as a DRM framebuffer) are made here, and each screen update
//                is the SDL_LowerBlit that SDL_UpdateRects and SDL_Flip make
//                from the shadow to the screen.
//   x11          SDL's X11 driver on a private Xvfb of depth 24, whose pixels
//                are 32 bits: SDL's own shadow and conversion, plus the copy
//                to the X server at each update. Skipped without Xvfb.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core/core_c.h>

#include "display.h"
#include "median_reporter.h"
#include "overlay.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace {

constexpr int kScreenDepth = 24;
constexpr int kFramebufferDepth = 32;
// DisplayImage's byte order read as SDL masks, for 3 and 4 bytes a pixel alike.
constexpr Uint32 kRedMask = 0xFF0000;
constexpr Uint32 kGreenMask = 0x00FF00;
constexpr Uint32 kBlueMask = 0x0000FF;

const char* const kBefore = "/before: blit, update, flip";
const char* const kAfter = "/after: presentDisplay";
const char* const kScreens[] = {"dummy", "converting", "x11"};

// A surface over the image's pixels, as the display makes one.
SDL_Surface* surfaceOver(IplImage* image) {
    return SDL_CreateRGBSurfaceFrom(image->imageData, image->width, image->height, kScreenDepth,
                                    image->widthStep, kRedMask, kGreenMask, kBlueMask, 0);
}

// The sequence every frame used to make.
void presentBefore(SDL_Surface* shared, SDL_Surface* screen, SDL_Rect& rect) {
    SDL_BlitSurface(shared, nullptr, screen, &rect);
    SDL_UpdateRects(screen, 1, &rect);
    SDL_Flip(screen);
}

// SDL video on the named driver with the display open on it, for one benchmark.
class OpenScreen {
public:
    OpenScreen(benchmark::State& state, const char* driver) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        if (std::string(driver) == "x11") {
            // One server for every run, started at the first.
            static const XvfbServer server(kDisplayWidth, kDisplayHeight);
            if (!server.running()) {
                state.SkipWithError("no Xvfb");
                return;
            }
            setenv("DISPLAY", server.name().c_str(), 1);
        }
        if (SDL_Init(SDL_INIT_VIDEO) < 0) {
            state.SkipWithError(SDL_GetError());
            return;
        }
        sdlUp_ = true;
        // The dummy driver reports no current size until a mode is set.
        if (std::string(driver) == "dummy") {
            SDL_SetVideoMode(kDisplayWidth, kDisplayHeight, kScreenDepth, 0);
        }
        display.emplace();
        if (display->opening() != DisplayOpening::kOpened) {
            state.SkipWithError("no 854x480 display");
            return;
        }
        shared = surfaceOver(display->image());
    }
    ~OpenScreen() {
        if (shared != nullptr) {
            SDL_FreeSurface(shared);
        }
        display.reset();  // before SDL_Quit, which takes its screen
        if (sdlUp_) {
            SDL_Quit();
        }
    }
    OpenScreen(const OpenScreen&) = delete;
    OpenScreen& operator=(const OpenScreen&) = delete;
    bool open() const { return shared != nullptr; }

    std::optional<Display> display;
    SDL_Surface* shared = nullptr;

private:
    bool sdlUp_ = false;
};

void runDriver(benchmark::State& state, const char* driver, bool before) {
    OpenScreen screen(state, driver);
    if (!screen.open()) {
        return;
    }
    SDL_Surface* target = SDL_GetVideoSurface();
    SDL_Rect rect = {0, 0, kDisplayWidth, kDisplayHeight};
    for (auto _ : state) {
        if (before) {
            presentBefore(screen.shared, target, rect);
        } else {
            screen.display->present();
        }
    }
}

// What SDL does for a 24-bit mode on a 32-bit framebuffer: the blit fills
// the shadow (the same format as DisplayImage, so a copy), and every update
// converts the whole shadow into the framebuffer.
void runConverting(benchmark::State& state, bool before) {
    IplImage* image = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    drawCheckerboard(image);
    SDL_Surface* shared = surfaceOver(image);
    SDL_Surface* shadow = SDL_CreateRGBSurface(SDL_SWSURFACE, kDisplayWidth, kDisplayHeight,
                                               kScreenDepth, kRedMask, kGreenMask, kBlueMask, 0);
    SDL_Surface* framebuffer =
        SDL_CreateRGBSurface(SDL_SWSURFACE, kDisplayWidth, kDisplayHeight, kFramebufferDepth,
                             kRedMask, kGreenMask, kBlueMask, 0);
    if (shared == nullptr || shadow == nullptr || framebuffer == nullptr) {
        state.SkipWithError(SDL_GetError());
    } else {
        const int updates = before ? 2 : 1;  // the update rectangle, then the flip's full update
        for (auto _ : state) {
            SDL_Rect rect = {0, 0, kDisplayWidth, kDisplayHeight};
            SDL_BlitSurface(shared, nullptr, shadow, &rect);
            for (int update = 0; update < updates; ++update) {
                SDL_Rect whole = {0, 0, kDisplayWidth, kDisplayHeight};
                SDL_LowerBlit(shadow, &whole, framebuffer, &whole);
            }
            benchmark::ClobberMemory();
        }
        const Uint8* corner = static_cast<const Uint8*>(framebuffer->pixels) + 64 * 4;
        if (corner[0] != 255 || corner[1] != 255 || corner[2] != 255) {
            state.SkipWithError("the converted screen does not show the picture");
        }
    }
    SDL_FreeSurface(framebuffer);
    SDL_FreeSurface(shadow);
    SDL_FreeSurface(shared);
    cvReleaseImage(&image);
}

// Prints the console table, then before / after per screen from this run alone.
class RatioReporter : public MedianReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nPresentation of a changed frame, before / after, in this run (real time)\n");
        for (const char* screen : kScreens) {
            const double before = at(std::string(screen) + kBefore);
            const double after = at(std::string(screen) + kAfter);
            if (!std::isnan(before) && !std::isnan(after)) {
                printf("  %-12s %8.1f us / %8.1f us = %5.2f\n", screen, before * 1e6, after * 1e6,
                       before / after);
            }
        }
        printf("(an unchanged frame is no longer presented at all)\n");
    }
};

void registerBenchmarks() {
    const auto name = [](const char* screen, bool before) {
        return std::string(screen) + (before ? kBefore : kAfter);
    };
    for (const bool before : {true, false}) {
        benchmark::RegisterBenchmark(name("dummy", before).c_str(), runDriver, "dummy", before)
            ->UseRealTime();
    }
    for (const bool before : {true, false}) {
        benchmark::RegisterBenchmark(name("converting", before).c_str(), runConverting, before)
            ->UseRealTime();
    }
    for (const bool before : {true, false}) {
        benchmark::RegisterBenchmark(name("x11", before).c_str(), runDriver, "x11", before)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) { return runBenchmarks<RatioReporter>(argc, argv, registerBenchmarks); }
