// camtrack's screen: the frame's picture drawn, then presented only when it changed.
#include "screen_output.h"

ScreenOutput::ScreenOutput(Display& display) : display_(display), picture_(display.image()) {
    present();  // the checkerboard, before the first frame
}

bool ScreenOutput::take(const TakenFrame& frame) {
    changed_ = picture_.draw(frame.tracking.detection, frame.at);
    return true;
}

bool ScreenOutput::show() {
    if (changed_) {
        present();
    }
    return true;
}

void ScreenOutput::present() {
    display_.present();
    picture_.markPresented();
}
