// Tracking overlay: the pictures drawn into the display image, the start-up checkerboard and the tracking picture.
#pragma once

#include <opencv2/core/core_c.h>

#include "tracking_types.h"

// The start-up picture: 64-pixel squares, black at the top-left corner.
void drawCheckerboard(IplImage* image);

// What fixes the pixels of a tracking picture: its background covers the
// whole image, so two pictures drawn with equal parts are equal throughout.
struct OverlayParts {
    int grey;         // the background's level, 0 to 255
    ScreenPoint at;   // the marker's centre
    int barLength;    // the gauge's filled length, 0 to 200 pixels
};

bool operator==(const OverlayParts& a, const OverlayParts& b);
bool operator!=(const OverlayParts& a, const OverlayParts& b);

// Repaints the whole image: a grey background as bright as the tilt, the
// green marker disc centred at `at` and the yellow tilt gauge below it.
// Parts beyond the image are clipped; `at` may lie up to 2^20 pixels off it.
// Returns the parts drawn.
OverlayParts drawOverlay(IplImage* image, ScreenPoint at, float tilt);
