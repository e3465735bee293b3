// The full-screen picture and its presentation on the 854x480 console.
#pragma once

#include <SDL.h>
#include <opencv2/core/core_c.h>

// Everything the display holds while it is open.
struct DisplayState {
    SDL_Surface* screen = nullptr;  // owned by SDL, released by SDL_Quit
    // DisplayImage: 854x480, 8-bit blue, green, red; rows widthStep bytes
    // apart (2564: 2562 padded to a multiple of 4). All drawing goes here.
    IplImage* displayImage = nullptr;
    SDL_Surface* sharedSurface = nullptr;  // reads displayImage's pixels in place
    SDL_Rect presentRect{0, 0, 0, 0};      // blit destination and update rectangle
};

// Opens the full-screen mode and puts the checkerboard on it. On failure it
// has printed its one line and holds nothing that needs releasing.
bool openDisplay(DisplayState& display);
// Copies displayImage to the screen.
void presentDisplay(DisplayState& display);
// Releases displayImage and its surface; the screen is left to SDL_Quit.
void closeDisplay(DisplayState& display);
// Covers the image with 64-pixel squares, black at the top-left corner.
void drawCheckerboard(IplImage* image);
