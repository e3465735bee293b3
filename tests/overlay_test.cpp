// Tests of the tracking overlay: exact pixels of the picture drawn for a detection.
#include "overlay.h"

#include <cmath>
#include <cstring>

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

// Camera (160, 120) maps to display (483, 366).
Detection detectionAtFrameCentre(float tilt) {
    Detection d;
    d.found = true;
    d.centroid = {160.0f, 120.0f};
    d.tilt = tilt;
    return d;
}

}  // namespace

TEST_F(Overlay, LevelBlobDrawsBlackBackgroundDiscAndEmptyGauge) {
    drawOverlay(image_, detectionAtFrameCentre(0.0f));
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
    drawOverlay(image_, detectionAtFrameCentre(1.0f));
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
        drawOverlay(image_, detectionAtFrameCentre(c.tilt));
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
        drawOverlay(image_, detectionAtFrameCentre(c.drawnAs));
        const cv::Mat expected = copy();
        drawOverlay(image_, detectionAtFrameCentre(c.tilt));
        EXPECT_TRUE(unchangedFrom(expected)) << "tilt " << c.tilt;
    }
}

TEST_F(Overlay, PositionAboveTheTopEdgeIsClipped) {
    Detection d = detectionAtFrameCentre(0.0f);
    d.centroid = {120.0f, 200.0f};  // maps to (663, -14)
    drawOverlay(image_, d);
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
    const CameraPoint centroids[] = {
        {1000.0f, 1000.0f},      // thousands of pixels up and left
        {12265.7617f, 0.0f},     // on the camera's horizon: an image at infinity
        {NAN, NAN},              // no image at all
    };
    const cv::Mat expected(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(128));
    for (const CameraPoint& centroid : centroids) {
        Detection d = detectionAtFrameCentre(0.5f);
        d.centroid = centroid;
        drawOverlay(image_, d);
        EXPECT_TRUE(unchangedFrom(expected)) << centroid.x << ", " << centroid.y;
    }
}

TEST_F(Overlay, NoDetectionLeavesThePicture) {
    const cv::Mat before = copy();
    drawOverlay(image_, Detection{});
    EXPECT_TRUE(unchangedFrom(before)) << "the checkerboard must stay";
}

TEST_F(Overlay, FrameStepKeepsTheLastPictureWhileNothingIsFound) {
    FrameStep frameStep(image_);
    cv::Mat empty(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat checkerboard = copy();
    EXPECT_FALSE(frameStep.processFrame(empty).found);
    EXPECT_TRUE(unchangedFrom(checkerboard)) << "a first frame with nothing leaves the checkerboard";

    // Drawn upright, the blob fits at 0 degrees: tilt 0, a black background.
    cv::Mat blob = empty.clone();
    cv::ellipse(blob, cv::Point(160, 120), cv::Size(25, 60), 0, 0, 360, cv::Scalar::all(255),
                cv::FILLED);
    const Detection found = frameStep.processFrame(blob);
    BlobTracker tracker;
    const Detection tracked = tracker.trackBlob(blob);
    EXPECT_TRUE(found.found) << "the frame step must return what tracking found";
    EXPECT_EQ(found.centroid.x, tracked.centroid.x);
    EXPECT_EQ(found.centroid.y, tracked.centroid.y);
    EXPECT_EQ(found.tilt, tracked.tilt);
    EXPECT_EQ(at(0, 0), kBlack);
    EXPECT_EQ(at(483, 366), kGreen);
    EXPECT_EQ(at(383, 426), kYellow);

    const cv::Mat overlay = copy();
    frameStep.processFrame(empty);
    EXPECT_TRUE(unchangedFrom(overlay)) << "the last overlay must stay when the blob goes";
}
