// The camera stand-in's screen captures (STANDIN_CAPTURE_DIR): what the program showed, saved from the X screen.
#pragma once

namespace standin {

// Just before application frame N is handed out, at NOW_MS (CLOCK_MONOTONIC).
void captureBeforeFrame(int n, double nowMs);
// As the program calls SDL_Quit, before the real one runs.
void captureAtQuit();

}  // namespace standin
