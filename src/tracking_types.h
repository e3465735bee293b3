// What tracking finds and the points it is mapped between: Detection, camera and display points, the camera's and the display's sizes.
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

// A point of the display in unrounded pixels, as the mapping computes it
// before rounding to a ScreenPoint.
struct DisplayPoint {
    float x;
    float y;
};

// What tracking found in one camera frame.
struct Detection {
    bool found = false;
    CameraPoint centroid{0.0f, 0.0f};  // meaningful only when found
    float tilt = 0.0f;  // 0 for an ellipse at 0 or 180 degrees, 1 at 90; only when found
    // The region's shape, only when found, in camera pixels: the ellipse
    // fitted to its outline, whose width axis points at angle degrees (0 to
    // 180, clockwise from the camera's x axis, y down), and the area the
    // outline encloses. An outline too short for an ellipse gives its
    // bounding box at angle 0.
    float angle = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float area = 0.0f;
};

constexpr int kDisplayWidth = 854;
constexpr int kDisplayHeight = 480;
// The size the camera is asked for, and of the tracker's working images.
constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;
