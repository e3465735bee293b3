// Tests of the camera-to-screen mapping against its calibration points and worked values.
#include "screen_map.h"

#include <cmath>

#include <gtest/gtest.h>

TEST(ScreenMap, MapsKnownCameraPointsToDisplayPixels) {
    struct Case {
        CameraPoint camera;
        ScreenPoint screen;
    } cases[] = {
        // The four calibration points land on the display's corners.
        {{267.5f, 194.0f}, {0, 0}},
        {{77.0f, 198.0f}, {853, 0}},
        {{269.5f, 94.5f}, {0, 479}},
        {{74.5f, 97.0f}, {853, 479}},
        {{160.0f, 120.0f}, {483, 366}},  // the middle of the frame
        {{100.0f, 100.0f}, {743, 464}},
        {{250.0f, 180.0f}, {81, 70}},
        {{200.0f, 150.0f}, {306, 220}},
        {{120.0f, 200.0f}, {663, -14}},  // above the top edge
    };
    for (const Case& c : cases) {
        const ScreenPoint p = cameraToScreen(c.camera);
        EXPECT_EQ(p.x, c.screen.x) << "camera " << c.camera.x << "," << c.camera.y;
        EXPECT_EQ(p.y, c.screen.y) << "camera " << c.camera.x << "," << c.camera.y;
    }
}

TEST(ScreenMap, BothAxesRunReversedOverTheWholeFrame) {
    // Moving right in the camera moves left on the display; moving down moves up.
    for (int y = 0; y < kCameraHeight; y += 20) {
        for (int x = 0; x + 10 < kCameraWidth; x += 20) {
            const CameraPoint here{float(x), float(y)};
            const ScreenPoint p = cameraToScreen(here);
            const ScreenPoint right = cameraToScreen({here.x + 10, here.y});
            const ScreenPoint below = cameraToScreen({here.x, here.y + 10});
            EXPECT_LT(right.x, p.x) << x << "," << y;
            EXPECT_LT(below.y, p.y) << x << "," << y;
        }
    }
}

TEST(ScreenMap, MapsThroughGivenValuesAsThroughTheCompiledInOnes) {
    const HomographyValues compiledIn = {
#include "screen_map_matrix.inc"
    };
    for (int y = 0; y < kCameraHeight; y += 7) {
        for (int x = 0; x < kCameraWidth; x += 7) {
            const CameraPoint p{x + 0.25f, y + 0.5f};
            const ScreenPoint expected = cameraToScreen(p);
            const ScreenPoint got = cameraToScreenThrough(compiledIn, p);
            ASSERT_EQ(got.x, expected.x) << x << "," << y;
            ASSERT_EQ(got.y, expected.y) << x << "," << y;
        }
    }
    // Other values are used as given: a shift by (10.5, -2.5) and a halving
    // of w, rounded ties to even.
    const HomographyValues shifted = {1, 0, 10.5f, 0, 1, -2.5f, 0, 0, 2};
    const ScreenPoint p = cameraToScreenThrough(shifted, {0.5f, 0.0f});
    EXPECT_EQ(p.x, 6);   // 11 / 2 = 5.5 rounds to 6
    EXPECT_EQ(p.y, -1);  // -2.5 / 2 = -1.25
}

TEST(ScreenMap, PointsWithoutAnImageOnTheDisplayLandFarOff) {
    // Along the camera's horizon line (w = 0, about x = 12266 at y = 0) the
    // image runs to infinity: next to it beyond the int range, and on it the
    // library reports (0, 0). None of these may come back on or near the display.
    struct Case {
        const char* what;
        CameraPoint camera;
    } cases[] = {
        {"on the horizon", {12265.76171875f, 0.0f}},
        {"next to the horizon, image beyond int", {12265.7568359375f, 0.0f}},
        {"just past the horizon", {12265.763671875f, 0.0f}},
        {"very far away", {1e30f, -1e30f}},
        {"not a number", {NAN, 120.0f}},
        {"infinite", {INFINITY, 0.0f}},
    };
    for (const Case& c : cases) {
        const ScreenPoint p = cameraToScreen(c.camera);
        const bool farOff = p.x < -10 * kDisplayWidth || p.x > 10 * kDisplayWidth ||
                            p.y < -10 * kDisplayHeight || p.y > 10 * kDisplayHeight;
        EXPECT_TRUE(farOff) << c.what << ": mapped to (" << p.x << ", " << p.y << ")";
    }
}
