// Joystick 0 through SDL: opening it and polling its quit buttons.
#pragma once

struct _SDL_Joystick;  // SDL 1.2's SDL_Joystick; only SDL itself looks inside

// Joystick 0 after SDL_Init, with button polling enabled. handle is null
// without one; found tells whether any joystick was attached at all.
struct JoystickOpening {
    bool found = false;
    _SDL_Joystick* handle = nullptr;  // closed by SDL_Quit
};
JoystickOpening openJoystick();

// Whether any of the quit buttons (0 to 15) is down now; never without a joystick.
bool quitButtonPressed(_SDL_Joystick* joystick);
