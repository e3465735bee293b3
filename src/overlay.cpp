// Tracking overlay: the start-up checkerboard; grey background from the tilt, marker disc and tilt gauge.
#include "overlay.h"

#include <cmath>

#include <opencv2/imgproc/imgproc_c.h>

namespace {

// Display pixels; colours are (blue, green, red).
constexpr int kSquareSize = 64;  // checkerboard square
constexpr int kMarkerRadius = 50;
constexpr int kGaugeHalfWidth = 100;
constexpr int kGaugeTop = 60;     // below the marker centre, clear of the disc
constexpr int kGaugeBottom = 70;
constexpr float kGaugeLength = 200.0f;  // bar length at tilt 1
const CvScalar kMarkerColour = cvScalar(0, 255, 0, 0);
const CvScalar kGaugeColour = cvScalar(0, 255, 255, 0);

// The product is taken in single precision and rounded from double, ties to
// even. A tilt outside 0..1 is held at the nearer end and one that is not a
// number counts as 0, so that lrint and the gauge's corners stay within int.
int roundedScale(float tilt, float scale) {
    const float held = tilt > 1.0f ? 1.0f : (tilt >= 0.0f ? tilt : 0.0f);
    const float product = held * scale;
    return static_cast<int>(std::lrint(static_cast<double>(product)));
}

}  // namespace

void drawCheckerboard(IplImage* image) {
    for (int row = 0, y = 0; y < image->height; ++row, y += kSquareSize) {
        for (int column = 0, x = 0; x < image->width; ++column, x += kSquareSize) {
            const double v = (row + column) % 2 == 1 ? 255.0 : 0.0;
            cvRectangle(image, cvPoint(x, y), cvPoint(x + kSquareSize - 1, y + kSquareSize - 1),
                        cvScalarAll(v), -1, 8, 0);
        }
    }
}

bool operator==(const OverlayParts& a, const OverlayParts& b) {
    return a.grey == b.grey && a.at.x == b.at.x && a.at.y == b.at.y && a.barLength == b.barLength;
}

bool operator!=(const OverlayParts& a, const OverlayParts& b) {
    return !(a == b);
}

OverlayParts drawOverlay(IplImage* image, ScreenPoint at, float tilt) {
    const OverlayParts parts{roundedScale(tilt, 255.0f), at, roundedScale(tilt, kGaugeLength)};
    const int grey = parts.grey;
    cvSet(image, cvScalar(grey, grey, grey, 0), nullptr);

    const CvPoint gaugeTopLeft = cvPoint(at.x - kGaugeHalfWidth, at.y + kGaugeTop);
    // Disc, then box, then bar: the bar is painted over the box's outline.
    cvCircle(image, cvPoint(at.x, at.y), kMarkerRadius, kMarkerColour, -1, 8, 0);
    cvRectangle(image, gaugeTopLeft, cvPoint(at.x + kGaugeHalfWidth, at.y + kGaugeBottom),
                kGaugeColour, 1, 8, 0);
    cvRectangle(image, gaugeTopLeft,
                cvPoint(at.x - kGaugeHalfWidth + parts.barLength, at.y + kGaugeBottom),
                kGaugeColour, -1, 8, 0);
    return parts;
}
