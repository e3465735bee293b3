// Tests of camtrack-view's picture on drawn frames of two and more bright regions: tint, outlines, the largest one marked, the figures.
#include "tracker_view.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "screen_map.h"

namespace {

using namespace trackerview;

cv::Mat blank(int grey = 30) {
    return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(grey));
}

cv::Vec3b colour(const cv::Scalar& s) {
    return cv::Vec3b(uchar(s[0]), uchar(s[1]), uchar(s[2]));
}

// At 320x240 the frame fills the left 640x480 at twice its size: a camera
// pixel's block starts at twice its coordinates.
cv::Point block(cv::Point camera) {
    return camera * 2;
}

struct Case {
    const char* what;
    std::function<void(cv::Mat&)> draw;
    cv::Point winnerEdge;  // a camera pixel on the largest outline's top edge
    cv::Point otherEdge;   // one on another outline's top edge
    cv::Point inside;      // a bright pixel clear of every outline
    std::vector<std::string> lines;  // the figures' first three lines
};

}  // namespace

TEST(TrackerView, PictureShowsWhatTheTrackerSees) {
    const Case cases[] = {
        {"a large light and a small one",
         [](cv::Mat& f) {
             cv::circle(f, {100, 120}, 40, cv::Scalar::all(255), cv::FILLED);
             cv::circle(f, {250, 60}, 15, cv::Scalar::all(255), cv::FILLED);
         },
         {100, 80}, {250, 45}, {110, 110}, {"tracked", "outlines: 2", "area "}},
        {"a dim large region beats a brighter small one",
         [](cv::Mat& f) {
             cv::rectangle(f, cv::Rect(40, 40, 100, 60), cv::Scalar::all(180), cv::FILLED);
             cv::circle(f, {250, 180}, 25, cv::Scalar::all(255), cv::FILLED);
             cv::circle(f, {200, 40}, 10, cv::Scalar::all(255), cv::FILLED);
         },
         {90, 40}, {250, 155}, {250, 180}, {"tracked", "outlines: 3", "area 5841.0 > 1600"}},
        {"a ring: its outer outline wins, its hole is drawn",
         [](cv::Mat& f) {
             cv::circle(f, {160, 120}, 60, cv::Scalar::all(255), cv::FILLED);
             cv::circle(f, {160, 120}, 30, cv::Scalar::all(30), cv::FILLED);
             cv::circle(f, {40, 40}, 12, cv::Scalar::all(255), cv::FILLED);
         },
         {160, 60}, {40, 28}, {160, 70}, {"tracked", "outlines: 3", "area "}},
        {"all below the gate: the largest is marked as too small",
         [](cv::Mat& f) {
             cv::rectangle(f, cv::Rect(50, 50, 41, 41), cv::Scalar::all(255), cv::FILLED);  // 1600 exactly
             cv::circle(f, {220, 150}, 12, cv::Scalar::all(255), cv::FILLED);
         },
         {70, 50}, {220, 138}, {60, 60}, {"not tracked", "outlines: 2", "area 1600.0 <= 1600"}},
    };
    BlobTracker tracker;
    cv::Mat screen(kDisplayHeight, kDisplayWidth, CV_8UC3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat frame = blank();
        c.draw(frame);
        const TrackingDetails sight = tracker.trackInDetail(frame);
        ASSERT_EQ(sight.detection.found, tracker.trackBlob(frame).found);
        const ScreenPoint at = sight.detection.found ? cameraToScreen(sight.detection.centroid) : ScreenPoint{0, 0};
        drawTrackerView(screen, frame, sight, at, 29.5);

        // Dark pixels as they came, bright ones mixed half with red.
        EXPECT_EQ(screen.at<cv::Vec3b>(block({5, 230}) + cv::Point(1, 1)), cv::Vec3b::all(30));
        const cv::Vec3b bright = frame.at<cv::Vec3b>(c.inside);
        const cv::Vec3b tinted(uchar(bright[0] / 2), uchar(bright[1] / 2), uchar((bright[2] + 255) / 2));
        EXPECT_EQ(screen.at<cv::Vec3b>(block(c.inside)), tinted);
        EXPECT_EQ(screen.at<cv::Vec3b>(block(c.inside) + cv::Point(1, 1)), tinted);

        const cv::Scalar largest = sight.detection.found ? kWinnerColour : kBelowGateColour;
        EXPECT_EQ(screen.at<cv::Vec3b>(block(c.winnerEdge)), colour(largest));
        EXPECT_EQ(screen.at<cv::Vec3b>(block(c.otherEdge)), colour(kOutlineColour));
        if (sight.detection.found) {
            // The cross at the centroid, on the largest outline's region.
            const cv::Point centre(cvRound(sight.detection.centroid.x * 2), cvRound(sight.detection.centroid.y * 2));
            EXPECT_EQ(screen.at<cv::Vec3b>(centre + cv::Point(kCrossArm, 0)), colour(kCentroidColour));
        }

        const std::vector<std::string> lines = viewLines(sight, at, 29.5);
        ASSERT_GE(lines.size(), 4u);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        }
        if (sight.detection.found) {
            EXPECT_NE(lines[2].find(" > 1600"), std::string::npos) << lines[2];
            char tilt[32];
            std::snprintf(tilt, sizeof tilt, "tilt %.2f", sight.detection.tilt);
            EXPECT_EQ(lines[3], tilt);
            EXPECT_EQ(lines[4], "screen (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
        }
        EXPECT_EQ(lines.back(), "29.5 frames/s");
        // The figures are written in the column beside the frame, and only there.
        const cv::Mat column = screen(cv::Rect(kFrameAreaWidth, 0, kDisplayWidth - kFrameAreaWidth, kDisplayHeight));
        EXPECT_GT(cv::countNonZero(column.reshape(1)), 0);
    }
}

TEST(TrackerView, OtherFrameSizesFitTheFrameArea) {
    struct Size {
        cv::Size frame;
        double scale;
        cv::Point offset;
    } sizes[] = {
        {{320, 240}, 2.0, {0, 0}},
        {{640, 480}, 1.0, {0, 0}},
        {{160, 120}, 4.0, {0, 0}},
        {{320, 180}, 2.0, {0, 60}},   // wide: centred in height
        {{1280, 720}, 0.5, {0, 60}},
    };
    for (const Size& s : sizes) {
        const FramePlacement p = placeFrame(s.frame);
        EXPECT_EQ(p.scale, s.scale) << s.frame;
        EXPECT_EQ(p.offset, s.offset) << s.frame;
    }
}
