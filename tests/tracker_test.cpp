// Tests of the bright-blob tracker on frames drawn in the test.
#include "tracker.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Scalar kWhite(255, 255, 255);

cv::Mat blankFrame(int width = kCameraWidth, int height = kCameraHeight) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(0));
}

cv::Mat frameWithSquare(int x, int y, int side, cv::Scalar colour = kWhite) {
    cv::Mat frame = blankFrame();
    cv::rectangle(frame, cv::Rect(x, y, side, side), colour, cv::FILLED);
    return frame;
}

Detection track(const cv::Mat& frame) {
    BlobTracker tracker;
    return tracker.trackBlob(frame);
}

}  // namespace

TEST(Tracker, DarkOrDimFramesFindNothing) {
    struct Case {
        const char* what;
        cv::Mat frame;
    } cases[] = {
        {"black", blankFrame()},
        // The threshold is strict: grey 170 is still dark.
        {"uniform 170", cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(170))},
        {"square at 170", frameWithSquare(100, 80, 80, cv::Scalar::all(170))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(track(c.frame).found) << c.what;
    }
}

TEST(Tracker, AreaGateIsStrictAndUsesOutlineArea) {
    // An n x n square's outline runs through the border pixels' centres and
    // encloses (n - 1)^2: 41 gives exactly 1600, which is not enough.
    struct Case {
        int side;
        bool found;
    } cases[] = {{30, false}, {41, false}, {42, true}, {100, true}};
    for (const Case& c : cases) {
        const Detection d = track(frameWithSquare(50, 60, c.side));
        EXPECT_EQ(d.found, c.found) << "side " << c.side;
        if (d.found) {
            EXPECT_FLOAT_EQ(d.centroid.x, 50 + (c.side - 1) / 2.0f);
            EXPECT_FLOAT_EQ(d.centroid.y, 60 + (c.side - 1) / 2.0f);
        }
    }
}

TEST(Tracker, LargestOutlineWins) {
    // OpenCV lists separate regions bottom first.
    struct Region {
        cv::Rect rect;
        cv::Scalar colour;
    };
    struct Case {
        const char* what;
        Region first, second;
        CameraPoint centroid;
    } cases[] = {
        {"the larger wins over the brighter",
         {{10, 10, 50, 50}, kWhite}, {{150, 100, 80, 80}, cv::Scalar::all(180)}, {189.5f, 139.5f}},
        // Listed last: a tracker keeping the first candidate over 1600 fails.
        {"the larger wins though listed last",
         {{200, 10, 60, 60}, kWhite}, {{20, 150, 50, 50}, kWhite}, {229.5f, 39.5f}},
        // A comparison that is not strict would take the upper one.
        {"of equal ones the first listed, the lower, wins",
         {{10, 10, 50, 50}, kWhite}, {{200, 150, 50, 50}, kWhite}, {224.5f, 174.5f}},
    };
    for (const Case& c : cases) {
        cv::Mat frame = blankFrame();
        cv::rectangle(frame, c.first.rect, c.first.colour, cv::FILLED);
        cv::rectangle(frame, c.second.rect, c.second.colour, cv::FILLED);
        const Detection d = track(frame);
        ASSERT_TRUE(d.found) << c.what;
        EXPECT_FLOAT_EQ(d.centroid.x, c.centroid.x) << c.what;
        EXPECT_FLOAT_EQ(d.centroid.y, c.centroid.y) << c.what;
    }
}

TEST(Tracker, ThinRingIsFoundByItsOuterOutline) {
    // Its few hundred bright pixels enclose far more than 1600 square pixels.
    cv::Mat frame = blankFrame();
    cv::circle(frame, cv::Point(170, 110), 40, kWhite, 2);
    const Detection d = track(frame);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.centroid.x, 170.0f, 0.05f);
    EXPECT_NEAR(d.centroid.y, 110.0f, 0.05f);
}

TEST(Tracker, RegionsAtTheBorderAndFillingTheFrameAreTracked) {
    struct Case {
        const char* what;
        cv::Rect region;
    } cases[] = {
        {"top-left corner", cv::Rect(0, 0, 60, 50)},
        {"right edge", cv::Rect(280, 100, 40, 70)},
        {"bottom edge", cv::Rect(100, 200, 90, 40)},
        // Four corners only: too few to fit an ellipse, so it is level.
        {"whole frame", cv::Rect(0, 0, kCameraWidth, kCameraHeight)},
    };
    for (const Case& c : cases) {
        cv::Mat frame = blankFrame();
        cv::rectangle(frame, c.region, kWhite, cv::FILLED);
        Detection d;
        ASSERT_NO_THROW(d = track(frame)) << c.what;
        ASSERT_TRUE(d.found) << c.what;
        EXPECT_FLOAT_EQ(d.centroid.x, c.region.x + (c.region.width - 1) / 2.0f) << c.what;
        EXPECT_FLOAT_EQ(d.centroid.y, c.region.y + (c.region.height - 1) / 2.0f) << c.what;
        EXPECT_EQ(d.tilt, 0.0f) << c.what;
    }
}

TEST(Tracker, OutlinesOfFewCornersAreLevelAndNeverThrow) {
    // Compressed to 3 or 4 points: a diamond and a right triangle.
    cv::Mat diamond = blankFrame();
    const std::vector<cv::Point> diamondCorners = {{160, 40}, {220, 100}, {160, 160}, {100, 100}};
    cv::fillConvexPoly(diamond, diamondCorners, kWhite, 8);
    cv::Mat triangle = blankFrame();
    const std::vector<cv::Point> triangleCorners = {{50, 50}, {150, 50}, {50, 150}};
    cv::fillConvexPoly(triangle, triangleCorners, kWhite, 8);
    for (const cv::Mat& frame : {diamond, triangle}) {
        Detection d;
        ASSERT_NO_THROW(d = track(frame));
        EXPECT_TRUE(d.found);
        EXPECT_EQ(d.tilt, 0.0f);
    }
}

TEST(Tracker, TiltFollowsTheFittedEllipse) {
    // cv::fitEllipse reports the angle of the minor axis: an ellipse drawn
    // long side horizontal fits at 90 degrees, one drawn upright at 0.
    struct Case {
        double drawnAngle;
        float tilt;
    } cases[] = {{0, 1.0f}, {90, 0.0f}, {45, 0.5f}, {135, 0.5f}, {60, 1.0f / 3}, {150, 2.0f / 3}};
    for (const Case& c : cases) {
        cv::Mat frame = blankFrame();
        cv::ellipse(frame, cv::Point(160, 120), cv::Size(60, 25), c.drawnAngle, 0, 360, kWhite,
                    cv::FILLED);
        const Detection d = track(frame);
        ASSERT_TRUE(d.found) << c.drawnAngle;
        EXPECT_NEAR(d.tilt, c.tilt, 0.005f) << "drawn at " << c.drawnAngle;
        EXPECT_NEAR(d.centroid.x, 160.0f, 0.05f);
        EXPECT_NEAR(d.centroid.y, 120.0f, 0.05f);
    }
}

TEST(Tracker, TiltFoldsAngleAroundNinetyDegrees) {
    struct Case {
        float angle;
        float tilt;
    } cases[] = {{0, 0},     {45, 0.5f},  {90, 1},   {135, 0.5f},
                 {179, 1.0f / 90}, {180, 0}, {-3, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tiltFromAngle(c.angle), c.tilt) << "angle " << c.angle;
    }
}

TEST(Tracker, GreyWeightsReadBlueGreenRedOrder) {
    // (0, 200, 255) as blue, green, red is grey 194; read as red, green,
    // blue it would be 147, and (255, 200, 0) the other way round.
    EXPECT_TRUE(track(frameWithSquare(100, 80, 60, cv::Scalar(0, 200, 255))).found);
    EXPECT_FALSE(track(frameWithSquare(100, 80, 60, cv::Scalar(255, 200, 0))).found);
}

TEST(Tracker, GreyOf171IsBrightAnd170IsNot) {
    // Colours one green step apart whose grey levels fall either side of the
    // threshold: a threshold moved by one either way fails one of them.
    struct Case {
        cv::Scalar colour;  // blue, green, red
        int grey;
    } cases[] = {{cv::Scalar(0, 160, 255), 170}, {cv::Scalar(0, 161, 255), 171},
                 {cv::Scalar(255, 111, 255), 170}, {cv::Scalar(255, 112, 255), 171}};
    for (const Case& c : cases) {
        const cv::Mat frame = frameWithSquare(100, 80, 60, c.colour);
        cv::Mat grey;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        ASSERT_EQ(grey.at<uchar>(110, 130), c.grey) << c.colour;
        EXPECT_EQ(track(frame).found, c.grey > 170) << c.colour << " is grey " << c.grey;
    }
}

TEST(Tracker, FramesOfOtherSizesAreTrackedInTheirOwnPixels) {
    BlobTracker tracker;  // one tracker across sizes, as in the capture loop
    struct Case {
        cv::Size size;
        cv::Point centre;
    } cases[] = {{{640, 480}, {500, 400}}, {{kCameraWidth, kCameraHeight}, {100, 70}},
                 {{160, 120}, {40, 90}}, {{640, 480}, {60, 50}},
                 {{1920, 1080}, {1700, 1000}}};
    for (const Case& c : cases) {
        cv::Mat frame = blankFrame(c.size.width, c.size.height);
        cv::circle(frame, c.centre, 28, kWhite, cv::FILLED);
        const Detection d = tracker.trackBlob(frame);
        ASSERT_TRUE(d.found) << c.size;
        EXPECT_NEAR(d.centroid.x, c.centre.x, 0.05f) << c.size;
        EXPECT_NEAR(d.centroid.y, c.centre.y, 0.05f) << c.size;
    }
}

TEST(Tracker, LargeFrameOfIsolatedPixelsKeepsItsBlob) {
    // The largest frame a camera here delivers, holding as many outlines as a
    // frame can: 76,800 isolated bright pixels, each an outline of area 0.
    cv::Mat frame = blankFrame(640, 480);
    for (int y = 0; y < frame.rows; y += 2) {
        for (int x = 0; x < frame.cols; x += 2) {
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b::all(255);
        }
    }
    BlobTracker tracker;
    EXPECT_FALSE(tracker.trackBlob(frame).found);
    cv::circle(frame, cv::Point(500, 400), 40, kWhite, cv::FILLED);
    const Detection d = tracker.trackBlob(frame);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.centroid.x, 500.0f, 0.05f);
    EXPECT_NEAR(d.centroid.y, 400.0f, 0.05f);
}

TEST(Tracker, NoStateCarriesBetweenFrames) {
    BlobTracker tracker;
    ASSERT_TRUE(tracker.trackBlob(frameWithSquare(100, 80, 60)).found);
    EXPECT_FALSE(tracker.trackBlob(blankFrame()).found);
}

TEST(Tracker, SightHoldsEveryOutlineAndTheSameWinner) {
    // A busy frame, whose small regions trackBlob leaves out of its search,
    // and a quiet one; in both the largest outline below the gate or above it.
    cv::Mat busy = blankFrame();
    for (int y = 2; y < busy.rows; y += 6) {
        for (int x = 2; x < busy.cols; x += 6) {
            cv::rectangle(busy, cv::Rect(x, y, 2, 2), kWhite, cv::FILLED);
        }
    }
    cv::Mat busyWithBlob = busy.clone();
    cv::circle(busyWithBlob, cv::Point(200, 120), 30, kWhite, cv::FILLED);
    const cv::Mat frames[] = {busy, busyWithBlob, frameWithSquare(50, 50, 41), frameWithSquare(50, 50, 42),
                              blankFrame()};
    BlobTracker tracker;
    for (const cv::Mat& frame : frames) {
        const TrackingDetails sight = tracker.trackInDetail(frame);
        const Detection d = tracker.trackBlob(frame);
        ASSERT_EQ(sight.detection.found, d.found);
        EXPECT_EQ(sight.detection.centroid.x, d.centroid.x);
        EXPECT_EQ(sight.detection.centroid.y, d.centroid.y);
        EXPECT_EQ(sight.detection.tilt, d.tilt);

        cv::Mat grey, bright;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, bright, kBrightThreshold, 255, cv::THRESH_BINARY);
        EXPECT_EQ(cv::norm(sight.bright, bright, cv::NORM_INF), 0);
        std::vector<std::vector<cv::Point>> outlines;
        cv::findContours(bright, outlines, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
        ASSERT_EQ(sight.outlines, outlines);
        int largest = outlines.empty() ? -1 : 0;
        double largestArea = 0.0;
        for (size_t i = 0; i < outlines.size(); ++i) {
            if (cv::contourArea(outlines[i]) > largestArea) {
                largest = int(i);
                largestArea = cv::contourArea(outlines[i]);
            }
        }
        EXPECT_EQ(sight.largest, largest);
        EXPECT_EQ(sight.largestArea, largestArea);
        EXPECT_EQ(d.found, largestArea > kMinBlobArea);
    }
}
