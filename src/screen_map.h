// Camera-to-screen mapping: the compiled-in homography from camera pixels to display pixels.
#pragma once

#include "common.h"

// Maps a camera point to the nearest display pixel (lrint, ties to even).
// Points outside the calibrated quadrilateral land outside the display; an
// image beyond 2^20 pixels away, or none (a point on the camera's horizon
// line, or not a number), comes back at that distance.
ScreenPoint cameraToScreen(CameraPoint point);
