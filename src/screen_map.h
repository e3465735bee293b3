// Camera-to-screen mapping: the compiled-in homography from camera pixels to display pixels.
#pragma once

#include "common.h"

// Maps a camera point to the nearest display pixel (lrint, ties to even).
// Points outside the calibrated quadrilateral land outside the display.
ScreenPoint cameraToScreen(CameraPoint point);
