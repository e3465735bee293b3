// The full-screen picture and its presentation on the 854x480 console.
#pragma once

#include <opencv2/core/core_c.h>

// The screen, the surface over the image's pixels and the presentation
// rectangle: SDL's part of an open display, kept inside the display module.
struct DisplaySurfaces;

// Sets what SDL needs on the board unless the environment already says
// otherwise: the framebuffer console as video driver, and no mouse. Call it
// before SDL_Init.
void setSdlDefaults();

// How opening the display went; each program words it.
enum class DisplayOpening {
    kOpened,
    kOtherResolution,  // the console is not at 854x480, which only the user may change (fbset)
    kModeRefused,      // the full-screen 24-bit mode, or the surface over the image, was refused
};

// The full-screen display, held from its opening to its destruction. SDL's
// video must be started before and quit after it.
class Display {
public:
    // Opens the full-screen mode with the image cleared to black; nothing is
    // presented yet. Prints nothing: opening() says how it went, and a
    // display that did not open holds nothing.
    Display();
    // Releases the image and its surface; the screen is left to SDL_Quit.
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    DisplayOpening opening() const { return opening_; }
    // DisplayImage: 854x480, 8-bit blue, green, red; rows widthStep bytes
    // apart (2564: 2562 padded to a multiple of 4). All drawing goes here.
    // Null unless opened.
    IplImage* image() const { return image_; }
    // Copies the image to the screen.
    void present();

private:
    DisplayOpening opening_ = DisplayOpening::kModeRefused;
    IplImage* image_ = nullptr;
    DisplaySurfaces* surfaces_ = nullptr;
};
