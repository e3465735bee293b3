// Presentation calls per frame, as the stand-in logs them: only a changed picture is presented, once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin_run.h"
#include "tracking_types.h"

namespace {

cv::Mat blankFrame() { return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0)); }

// The frames handed out and the program's presentation calls, in order.
std::vector<std::string> framesAndPresentations(const StandInOutcome& outcome) {
    std::vector<std::string> seen;
    for (const std::string& event : outcome.events) {
        if (event.rfind("frame ", 0) == 0 || event == "update" || event == "flip") {
            seen.push_back(event);
        }
    }
    return seen;
}

}  // namespace

TEST(Presentation, OnlyAChangedPictureIsPresentedAndOnlyOnce) {
    // Xvfb's 24-bit screen keeps 32 bits a pixel, so SDL's X11 driver gives
    // the 24-bit mode a shadow and converts it on every update: the case of a
    // 32-bit framebuffer, where a second call would convert every pixel again.
    StandIns camera;
    camera.frames = {blankFrame(),
                     ellipseFrame({160, 120}, 90),
                     blankFrame(),
                     ellipseFrame({100, 100}, 45),
                     ellipseFrame({100, 100}, 45),  // the same picture drawn again
                     blankFrame(),
                     ellipseFrame({100, 100}, 45),  // and again after a frame without one
                     ellipseFrame({160, 120}, 90),  // an earlier picture back
                     blankFrame()};
    const StandInOutcome outcome = runOnStandIn(camera);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(framesAndPresentations(outcome),
              (std::vector<std::string>{"update", "frame 0", "frame 1", "update", "frame 2",
                                        "frame 3", "update", "frame 4", "frame 5", "frame 6",
                                        "frame 7", "update", "frame 8"}))
        << "the checkerboard once, then one update for each changed picture, none for a frame "
           "that leaves the picture as it is, no flip";
    const std::vector<cv::Mat> expected = expectedPictures(camera.frames);
    ASSERT_EQ(outcome.beforeFrame.size(), camera.frames.size());
    for (size_t n = 0; n < camera.frames.size(); ++n) {
        EXPECT_TRUE(samePicture(outcome.beforeFrame[n], expected[n])) << "before frame " << n;
    }
    EXPECT_TRUE(samePicture(outcome.atQuit, expected.back())) << "the last picture stays";
}
