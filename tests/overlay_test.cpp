// Tests of the tracking overlay: exact pixels of the pictures drawn for a screen point and a tilt.
#include "overlay.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Vec3b kBlack(0, 0, 0);
const cv::Vec3b kWhite(255, 255, 255);
const cv::Vec3b kGreen(0, 255, 0);
const cv::Vec3b kYellow(0, 255, 255);

cv::Vec3b grey(int level) {
    return cv::Vec3b(level, level, level);
}

// A picture the size of the display, with the display's row stride.
class Overlay : public ::testing::Test {
protected:
    Overlay()
        : image_(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3)) {
        drawCheckerboard(image_);
    }
    ~Overlay() override { cvReleaseImage(&image_); }

    cv::Vec3b at(int x, int y) const { return cv::cvarrToMat(image_).at<cv::Vec3b>(y, x); }
    cv::Mat copy() const { return cv::cvarrToMat(image_).clone(); }
    bool unchangedFrom(const cv::Mat& before) const {
        return cv::norm(cv::cvarrToMat(image_), before, cv::NORM_INF) == 0;
    }

    IplImage* image_;
};

// A marker in the lower middle of the display, clear of every edge.
const ScreenPoint kAt{483, 366};

}  // namespace

TEST_F(Overlay, LevelBlobDrawsBlackBackgroundDiscAndEmptyGauge) {
    drawOverlay(image_, kAt, 0.0f);
    struct Case {
        int x, y;
        cv::Vec3b colour;
        const char* what;
    } cases[] = {
        {0, 0, kBlack, "background, top-left"},
        {853, 479, kBlack, "background, bottom-right"},
        {483, 366, kGreen, "disc centre"},
        {533, 366, kGreen, "disc, right end of radius 50"},
        {483, 316, kGreen, "disc, top end of radius 50"},
        {534, 366, kBlack, "just right of the disc"},
        {483, 420, kBlack, "between disc and gauge"},
        {383, 426, kYellow, "gauge top-left corner"},
        {583, 436, kYellow, "gauge bottom-right corner"},
        {383, 431, kYellow, "gauge left edge"},
        {583, 431, kYellow, "gauge right edge"},
        {483, 426, kYellow, "gauge top edge"},
        {483, 436, kYellow, "gauge bottom edge"},
        {384, 431, kBlack, "gauge inside: no bar at tilt 0"},
        {582, 431, kBlack, "gauge inside, right"},
        {382, 431, kBlack, "left of the gauge"},
        {584, 431, kBlack, "right of the gauge"},
        {483, 425, kBlack, "above the gauge"},
        {483, 437, kBlack, "below the gauge"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(c.x, c.y), c.colour) << c.what << " (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(Overlay, FullTiltDrawsWhiteBackgroundAndFullGauge) {
    drawOverlay(image_, kAt, 1.0f);
    EXPECT_EQ(at(0, 0), kWhite);
    EXPECT_EQ(at(483, 366), kGreen);
    for (int y = 426; y <= 436; ++y) {
        for (int x = 383; x <= 583; ++x) {
            ASSERT_EQ(at(x, y), kYellow) << "gauge at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(at(584, 431), kWhite);
    EXPECT_EQ(at(483, 437), kWhite);
}

TEST_F(Overlay, TiltSetsGreyLevelAndBarLength) {
    struct Case {
        float tilt;
        int grey;
        int barEnd;  // last yellow column inside the gauge; the box starts at 383
    } cases[] = {
        {0.5f, 128, 483},        // 127.5 rounds to the even 128
        {1.0f / 3, 85, 383 + 67},
        {1.0f / 90, 3, 383 + 2},
    };
    for (const Case& c : cases) {
        const OverlayParts parts = drawOverlay(image_, kAt, c.tilt);
        EXPECT_EQ(parts.grey, c.grey) << "tilt " << c.tilt;
        EXPECT_EQ(parts.barLength, c.barEnd - 383) << "tilt " << c.tilt;
        EXPECT_EQ(at(10, 10), grey(c.grey)) << "tilt " << c.tilt;
        EXPECT_EQ(at(c.barEnd, 431), kYellow) << "tilt " << c.tilt;
        EXPECT_EQ(at(c.barEnd + 1, 431), grey(c.grey)) << "tilt " << c.tilt;
    }
}

TEST_F(Overlay, TiltOutsideItsRangeDrawsAsTheNearerEnd) {
    // 10737417 makes a bar length next to INT_MAX: its corner would overflow.
    struct Case {
        float tilt;
        float drawnAs;
    } cases[] = {{NAN, 0.0f}, {-0.5f, 0.0f}, {1.5f, 1.0f}, {10737417.0f, 1.0f}, {INFINITY, 1.0f}};
    for (const Case& c : cases) {
        const OverlayParts expectedParts = drawOverlay(image_, kAt, c.drawnAs);
        const cv::Mat expected = copy();
        EXPECT_EQ(drawOverlay(image_, kAt, c.tilt), expectedParts) << "tilt " << c.tilt;
        EXPECT_TRUE(unchangedFrom(expected)) << "tilt " << c.tilt;
    }
}

TEST_F(Overlay, PositionAboveTheTopEdgeIsClipped) {
    drawOverlay(image_, {663, -14}, 0.0f);
    EXPECT_EQ(at(663, 0), kGreen);
    EXPECT_EQ(at(663, 36), kGreen);  // -14 + 50
    EXPECT_EQ(at(663, 37), kBlack);
    EXPECT_EQ(at(663, 45), kBlack);
    EXPECT_EQ(at(663, 46), kYellow);  // the gauge spans y = 46 to 56
    EXPECT_EQ(at(563, 51), kYellow);
    EXPECT_EQ(at(763, 51), kYellow);
    EXPECT_EQ(at(663, 56), kYellow);
    EXPECT_EQ(at(663, 57), kBlack);
}

TEST_F(Overlay, PositionFarOffTheDisplayLeavesOnlyTheBackground) {
    // Out to 2^20 pixels, where the mapping holds the images of far-off
    // camera points and of points that have none.
    const ScreenPoint positions[] = {
        {-151, 240}, {427, 531}, {-2000, -2000}, {1 << 20, 1 << 20}, {-(1 << 20), -(1 << 20)}};
    const cv::Mat expected(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(128));
    for (const ScreenPoint& position : positions) {
        drawOverlay(image_, position, 0.5f);
        EXPECT_TRUE(unchangedFrom(expected)) << position.x << ", " << position.y;
    }
}

TEST_F(Overlay, EqualPartsDrawEqualPicturesOverAnything) {
    // What was there before (the checkerboard, another overlay) never shows
    // through, so the parts alone tell two pictures apart.
    const OverlayParts parts = drawOverlay(image_, kAt, 0.5f);
    const cv::Mat first = copy();
    drawOverlay(image_, {100, 50}, 1.0f);
    // The next float above 0.5 rounds to the same grey level and bar length.
    EXPECT_EQ(drawOverlay(image_, kAt, std::nextafter(0.5f, 1.0f)), parts);
    EXPECT_TRUE(unchangedFrom(first));

    struct Case {
        ScreenPoint at;
        float tilt;
        const char* what;
    } others[] = {{{484, 366}, 0.5f, "moved right"}, {{483, 365}, 0.5f, "moved up"},
                  {kAt, 0.498f, "darker, same bar"}, {kAt, 0.503f, "same grey, longer bar"}};
    for (const Case& c : others) {
        EXPECT_NE(drawOverlay(image_, c.at, c.tilt), parts) << c.what;
        EXPECT_FALSE(unchangedFrom(first)) << c.what;
    }
}
