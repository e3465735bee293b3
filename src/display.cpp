// Display image, its SDL surface, the start-up checkerboard and presentation.
#include "display.h"

#include <cstdio>

#include <opencv2/imgproc/imgproc_c.h>

#include "common.h"

namespace {

constexpr int kScreenDepth = 24;  // bits per pixel of the video mode
constexpr int kSquareSize = 64;   // checkerboard square, in display pixels
// With 3-byte pixels stored blue first, these masks read the bytes in
// DisplayImage's order, so the surface shows exactly what is drawn.
constexpr Uint32 kRedMask = 0xFF0000;
constexpr Uint32 kGreenMask = 0x00FF00;
constexpr Uint32 kBlueMask = 0x0000FF;

}  // namespace

bool openDisplay(DisplayState& display) {
    // The console's resolution is the user's to set; it is never changed here.
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (info == nullptr || info->current_w != kDisplayWidth ||
        info->current_h != kDisplayHeight) {
        printf("you should do 'fbset -xres %d -yres %d'\n", kDisplayWidth, kDisplayHeight);
        return false;
    }
    SDL_Surface* screen = SDL_SetVideoMode(kDisplayWidth, kDisplayHeight, kScreenDepth,
                                           SDL_FULLSCREEN | SDL_HWSURFACE);
    if (screen == nullptr) {
        puts("fail to open screen");
        return false;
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
        puts("fail to open screen");
        return false;
    }

    display.screen = screen;
    display.presentRect = {0, 0, kDisplayWidth, kDisplayHeight};
    display.displayImage = image;
    display.sharedSurface = shared;
    drawCheckerboard(display.displayImage);
    presentDisplay(display);  // the checkerboard shows before the first frame
    return true;
}

void presentDisplay(DisplayState& display) {
    SDL_BlitSurface(display.sharedSurface, nullptr, display.screen, &display.presentRect);
    SDL_UpdateRects(display.screen, 1, &display.presentRect);
    SDL_Flip(display.screen);
}

void closeDisplay(DisplayState& display) {
    cvReleaseImage(&display.displayImage);
    SDL_FreeSurface(display.sharedSurface);
    display.sharedSurface = nullptr;
    display.screen = nullptr;
}

void drawCheckerboard(IplImage* image) {
    for (int row = 0, y = 0; y < image->height; ++row, y += kSquareSize) {
        for (int column = 0, x = 0; x < image->width; ++column, x += kSquareSize) {
            const double v = (row + column) % 2 == 1 ? 255.0 : 0.0;
            cvRectangle(image, cvPoint(x, y), cvPoint(x + kSquareSize - 1, y + kSquareSize - 1),
                        cvScalarAll(v), -1, 8, 0);
        }
    }
}
