// camtrack's screen as an output of the capture loop: the tracking picture, presented when it changed.
#pragma once

#include "capture_loop.h"
#include "display.h"
#include "frame_step.h"

class ScreenOutput {
public:
    // Draws the checkerboard into the display's image and presents it.
    explicit ScreenOutput(Display& display);

    // Draws the frame's picture off screen.
    bool take(const TakenFrame& frame);
    // Presents the picture when it differs from the one on the screen: an
    // unchanged one is there already (the checkerboard, or the last one
    // presented), and presenting it again would rewrite the whole
    // framebuffer with the same pixels.
    bool show();

private:
    void present();

    Display& display_;
    FramePicture picture_;
    bool changed_ = false;
};
