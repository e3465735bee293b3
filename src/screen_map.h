// Camera-to-screen mapping: the compiled-in homography from camera pixels to display pixels.
#pragma once

#include <array>
#include <optional>

#include "tracking_types.h"

// Maps a camera point to the nearest display pixel (lrint, ties to even).
// Points outside the calibrated quadrilateral land outside the display; an
// image beyond 2^20 pixels away, or none (a point on the camera's horizon
// line, or not a number), comes back at that distance.
ScreenPoint cameraToScreen(CameraPoint point);

// The display point cameraToScreen rounds, unrounded: nothing for a point on
// the camera's horizon line or one that is not a number. Beyond the display
// it may lie anywhere, at infinity too.
std::optional<DisplayPoint> cameraToDisplay(CameraPoint point);

// The pixel cameraToScreen gives for what cameraToDisplay mapped, so that a
// point mapped once serves both.
ScreenPoint nearestPixel(const std::optional<DisplayPoint>& mapped);

// The nine values of a camera-to-screen homography, row by row, in the
// precision the mapping stores them.
using HomographyValues = std::array<float, 9>;

// Maps a camera point through the given values exactly as cameraToScreen maps
// it through the compiled-in ones; the calibration tool checks a new matrix
// with it.
ScreenPoint cameraToScreenThrough(const HomographyValues& homography, CameraPoint point);
