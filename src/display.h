// The full-screen picture and its presentation on the 854x480 console.
#pragma once

#include <opencv2/core/core_c.h>

// The screen, the surface over displayImage's pixels and the presentation
// rectangle: SDL's part of an open display, kept inside the display module.
struct DisplaySurfaces;

// Everything the display holds while it is open.
struct DisplayState {
    // DisplayImage: 854x480, 8-bit blue, green, red; rows widthStep bytes
    // apart (2564: 2562 padded to a multiple of 4). All drawing goes here.
    IplImage* displayImage = nullptr;
    DisplaySurfaces* surfaces = nullptr;
};

// Sets what SDL needs on the board unless the environment already says
// otherwise: the framebuffer console as video driver, and no mouse. Call it
// before SDL_Init.
void setSdlDefaults();

// Opens the full-screen mode with displayImage cleared to black; nothing is
// presented yet. On failure it has printed its one line and holds nothing
// that needs releasing.
bool openDisplay(DisplayState& display);
// Copies displayImage to the screen.
void presentDisplay(DisplayState& display);
// Releases displayImage and its surface; the screen is left to SDL_Quit.
void closeDisplay(DisplayState& display);
