// Types and sizes shared by the tracker, the mapping, the overlay and the driver.
#pragma once

// A point in camera pixels: origin at the frame's top-left corner, x to the
// right, y down.
struct CameraPoint {
    float x;
    float y;
};

// A pixel of the display: origin at the top-left corner. It may lie outside
// the display (negative or beyond its size); drawing clips it.
struct ScreenPoint {
    int x;
    int y;
};

// What tracking found in one camera frame.
struct Detection {
    bool found = false;
    CameraPoint centroid{0.0f, 0.0f};  // meaningful only when found
    float tilt = 0.0f;  // 0 for an ellipse at 0 or 180 degrees, 1 at 90; only when found
};

constexpr int kDisplayWidth = 854;
constexpr int kDisplayHeight = 480;
// The size the camera is asked for, and of the tracker's working images.
constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;
