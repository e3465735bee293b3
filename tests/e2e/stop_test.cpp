// Stop requests end camtrack as a quit does: SIGTERM, SIGINT and SIGHUP, while tracking, waiting and starting.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include "standin_environment.h"
#include "standin_run.h"

namespace {

std::vector<std::string> tail(const std::vector<std::string>& events, size_t n) {
    return {events.end() - std::min(n, events.size()), events.end()};
}

std::string signalEvent(int signal) { return "signal " + std::to_string(signal); }

}  // namespace

TEST(Stop, EachSignalWhileTrackingEndsWithoutPresentingAgain) {
    StandIns camera;
    camera.frames = movingBlob();
    const std::vector<cv::Mat> expected = expectedPictures(camera.frames);
    struct Case {
        int signal;
        const char* when;
    } cases[] = {
        // After frame 2's step, while the quit buttons are polled: it was
        // drawn and is never shown.
        {SIGTERM, "2+poll"}, {SIGINT, "2+poll"}, {SIGHUP, "2+poll"},
        // As frame 2 is handed out, inside the camera read.
        {SIGTERM, "2"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.signal) + "@" + c.when;
        // A joystick with nothing pressed: the loop polls it every frame.
        ScratchDir scratch;
        StandIns signalled = camera;
        signalled.settings = standInJoystick(scratch / "js0", "");
        signalled.settings.push_back("STANDIN_CAMERA_SIGNAL=" + what);
        const StandInOutcome outcome = runOnStandIn(signalled);
        EXPECT_EQ(outcome.run.status, 0) << what;
        EXPECT_EQ(outcome.run.out, "Success to open joystick\n") << what;
        EXPECT_TRUE(ownErrorLines(outcome.run.err).empty()) << "a stop is no fault\n" << outcome.run.err;
        EXPECT_EQ(outcome.beforeFrame.size(), 3u) << "no frame after the request is read, " << what;
        EXPECT_TRUE(samePicture(outcome.atQuit, expected[2])) << "frame 1's picture stays, " << what;
        EXPECT_EQ(eventsAfter(outcome, signalEvent(c.signal)), kShutdownOrder)
            << "nothing presented after the request, then the shutdown in order, " << what;
    }
}

TEST(Stop, SignalWhileTheCameraDeliversNothingEndsTheWait) {
    // The camera stalls after two frames; OpenCV's wait for the third would
    // otherwise last its full 10 s and end as a stopped camera.
    for (const char* when : {
             "stall",  // 100 ms into the wait, from another thread
             "wait",   // as the wait begins, after every check camtrack can make before it
         }) {
        StandIns camera;
        camera.frames = movingBlob();
        camera.settings = {"STANDIN_CAMERA_FAULT=stall@2",
                           std::string("STANDIN_CAMERA_SIGNAL=15@") + when};
        const StandInOutcome outcome = runOnStandIn(camera);
        EXPECT_EQ(outcome.run.status, 0) << when;
        EXPECT_EQ(outcome.run.out, kNoJoystick) << when;
        EXPECT_TRUE(ownErrorLines(outcome.run.err).empty()) << when << "\n" << outcome.run.err;
        EXPECT_EQ(outcome.beforeFrame.size(), 2u) << when;
        EXPECT_TRUE(samePicture(outcome.atQuit, expectedPictures(camera.frames)[2]))
            << "both frames shown, the last picture stays, " << when;
        std::vector<std::string> expected = {"wait interrupted"};
        expected.insert(expected.end(), kShutdownOrder.begin(), kShutdownOrder.end());
        EXPECT_EQ(eventsAfter(outcome, signalEvent(SIGTERM)), expected)
            << "the wait cut short, not timed out, then the shutdown in order, " << when;
    }
}

TEST(Stop, SignalDuringStartUpEndsAtTheNextStep) {
    // Raised while the camera opens: the display is never opened.
    for (const int signal : {SIGTERM, SIGHUP}) {
        StandIns camera;
        camera.frames = movingBlob();
        camera.settings = {"STANDIN_CAMERA_SIGNAL=" + std::to_string(signal) + "@open"};
        const StandInOutcome outcome = runOnStandIn(camera);
        EXPECT_EQ(outcome.run.status, 0) << signal;
        EXPECT_EQ(outcome.run.out, kNoJoystick) << signal;
        EXPECT_TRUE(outcome.beforeFrame.empty()) << signal;
        EXPECT_EQ(tail(outcome.events, 3),
                  (std::vector<std::string>{signalEvent(signal), "SDL_Quit", "camera closed"}))
            << "no display, SDL then the camera, " << signal;
    }
}
