// Joystick 0: opened once after SDL_Init, its buttons polled rather than read as events.
#include "joystick.h"

#include <SDL.h>

namespace {

constexpr int kQuitButtons = 16;  // buttons 0 to 15 end the program; higher ones are never read

}  // namespace

JoystickOpening openJoystick() {
    JoystickOpening opening;
    opening.found = SDL_NumJoysticks() > 0;
    opening.handle = SDL_JoystickOpen(0);
    // The buttons are polled; the events SDL queues for them are never read,
    // and a full queue simply drops new ones.
    SDL_JoystickEventState(SDL_ENABLE);
    return opening;
}

bool quitButtonPressed(SDL_Joystick* joystick) {
    if (joystick == nullptr) {
        return false;
    }
    SDL_JoystickUpdate();
    for (int button = 0; button < kQuitButtons; ++button) {
        if (SDL_JoystickGetButton(joystick, button) != 0) {
            return true;
        }
    }
    return false;
}
