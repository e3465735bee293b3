// Display image, its SDL surface and presentation.
#include "display.h"

#include <cstdlib>

#include <SDL.h>

#include "tracking_types.h"

struct DisplaySurfaces {
    SDL_Surface* screen;         // owned by SDL, released by SDL_Quit
    SDL_Surface* sharedSurface;  // reads displayImage's pixels in place
    SDL_Rect presentRect;        // blit destination and update rectangle
};

namespace {

constexpr int kScreenDepth = 24;  // bits per pixel of the video mode
// With 3-byte pixels stored blue first, these masks read the bytes in
// DisplayImage's order, so the surface shows exactly what is drawn.
constexpr Uint32 kRedMask = 0xFF0000;
constexpr Uint32 kGreenMask = 0x00FF00;
constexpr Uint32 kBlueMask = 0x0000FF;

}  // namespace

void setSdlDefaults() {
    // Left to choose, SDL falls back to a text-mode driver that scribbles
    // over standard output and reports success.
    setenv("SDL_VIDEODRIVER", "fbcon", 0);
    // The framebuffer driver refuses to start ("Unable to open mouse") where
    // no mouse device can be read; nothing here uses a mouse.
    setenv("SDL_NOMOUSE", "1", 0);
}

Display::Display() {
    // The console's resolution is the user's to set; it is never changed here.
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (info == nullptr || info->current_w != kDisplayWidth || info->current_h != kDisplayHeight) {
        opening_ = DisplayOpening::kOtherResolution;
        return;
    }
    SDL_Surface* screen = SDL_SetVideoMode(kDisplayWidth, kDisplayHeight, kScreenDepth,
                                           SDL_FULLSCREEN | SDL_HWSURFACE);
    if (screen == nullptr) {
        return;
    }
    SDL_ShowCursor(SDL_DISABLE);

    IplImage* image = cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3);
    cvSetZero(image);
    SDL_Surface* shared = SDL_CreateRGBSurfaceFrom(
        image->imageData, image->width, image->height, kScreenDepth, image->widthStep,
        kRedMask, kGreenMask, kBlueMask, 0);
    if (shared == nullptr) {
        // Without it nothing drawn would ever reach the screen.
        cvReleaseImage(&image);
        return;
    }
    surfaces_ = new DisplaySurfaces{screen, shared, {0, 0, kDisplayWidth, kDisplayHeight}};
    image_ = image;
    opening_ = DisplayOpening::kOpened;
}

void Display::present() {
    DisplaySurfaces& s = *surfaces_;
    SDL_BlitSurface(s.sharedSurface, nullptr, s.screen, &s.presentRect);
    // presentRect is the whole screen, so one of SDL's two ways of showing it
    // does all the work; the other would only repeat it. Where the
    // framebuffer has another format (a 32-bit one behind SDL's 24-bit
    // shadow of it), each of them converts every pixel of the shadow into
    // the framebuffer, 1.6 MB at 854x480x4.
    if ((s.screen->flags & SDL_DOUBLEBUF) != 0) {
        // The blit went to the back buffer and only the flip shows it; the
        // flip converts the whole shadow first, so an update before it
        // would convert it twice.
        SDL_Flip(s.screen);
    } else {
        // Without a back buffer SDL_Flip is SDL_UpdateRect(screen, 0, 0, 0,
        // 0): this same update again, and on a shadow a second conversion.
        SDL_UpdateRects(s.screen, 1, &s.presentRect);
    }
}

Display::~Display() {
    if (opening_ != DisplayOpening::kOpened) {
        return;
    }
    cvReleaseImage(&image_);
    SDL_FreeSurface(surfaces_->sharedSurface);
    delete surfaces_;
}
