// Cameras as USB cameras are: YUYV or Motion-JPEG only, damaged frames, unplugged or stalled, another size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_payload.h"
#include "standin_run.h"
#include "tracking_types.h"

namespace {

const std::string kStopped = "camtrack: the camera stopped delivering frames";

// Five frames of a blob moving and turning.
std::vector<cv::Mat> fiveMovingBlobs() {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(ellipseFrame(cv::Point(100 + 25 * i, 80 + 15 * i), 40.0 * i));
    }
    return frames;
}

void expectPictures(const StandInOutcome& outcome, const std::vector<cv::Mat>& delivered,
                    const std::string& what) {
    const std::vector<cv::Mat> expected = expectedPictures(delivered);
    ASSERT_EQ(outcome.beforeFrame.size(), delivered.size()) << what << "\n" << outcome.run.err;
    for (size_t n = 0; n < delivered.size(); ++n) {
        EXPECT_TRUE(samePicture(outcome.beforeFrame[n], expected[n])) << what << ", before frame " << n;
    }
    EXPECT_TRUE(samePicture(outcome.atQuit, expected.back())) << what << ", the last picture";
}

}  // namespace

TEST(CameraFormats, YuyvAndMotionJpegAreTrackedAsOpenCvDecodesThem) {
    // The pictures are compared with the frame step run on the frames as
    // OpenCV's capture turns them into BGR: cvtColor for YUYV, imdecode for
    // Motion-JPEG.
    for (const std::string format : {"YUYV", "MJPG"}) {
        StandIns camera;
        camera.settings = {"STANDIN_CAMERA_FORMAT=" + format};
        std::vector<cv::Mat> delivered;
        for (const cv::Mat& frame : fiveMovingBlobs()) {
            const std::string bytes = format == "YUYV" ? yuyvBytes(frame) : jpegBytes(frame);
            camera.payloads.push_back(bytes);
            delivered.push_back(format == "YUYV" ? decodeYuyv(bytes) : decodeJpeg(bytes));
        }
        const StandInOutcome outcome = runOnStandIn(camera);
        EXPECT_EQ(outcome.run.status, 0) << format;
        EXPECT_EQ(ownErrorLines(outcome.run.err), std::vector<std::string>{kStopped}) << format;
        expectPictures(outcome, delivered, format);
    }
}

TEST(CameraFaults, DamagedMotionJpegFramesNeitherCrashNorEndTheRun) {
    const std::vector<cv::Mat> frames = fiveMovingBlobs();
    std::vector<std::string> good;
    for (const cv::Mat& frame : frames) {
        good.push_back(jpegBytes(frame));
    }
    std::string damaged = good[2];
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) {
        damaged[i] = char(0x5a);  // inside the coded data, clear of the markers at either end
    }
    struct Case {
        const char* what;
        std::string payload;  // replaces frame 2
        cv::Mat delivered;    // what the frame step then sees, empty: nothing
    } cases[] = {
        // OpenCV's decoder asserts on it: the frame is skipped.
        {"zero-length payload", "", cv::Mat()},
        // The decoder gives up before the pixels: the capture hands over
        // its previous frame again.
        {"cut off inside its headers", good[2].substr(0, 40), decodeJpeg(good[1])},
        // Decodes, to whatever the damage makes of it: tracked as it is.
        {"damaged coded data", damaged, decodeJpeg(damaged)},
    };
    for (const Case& c : cases) {
        StandIns camera;
        camera.settings = {"STANDIN_CAMERA_FORMAT=MJPG"};
        camera.payloads = good;
        camera.payloads[2] = c.payload;
        std::vector<cv::Mat> delivered;
        for (const std::string& bytes : good) {
            delivered.push_back(decodeJpeg(bytes));
        }
        delivered[2] = c.delivered;
        const StandInOutcome outcome = runOnStandIn(camera);
        EXPECT_EQ(outcome.run.status, 0) << c.what;
        EXPECT_EQ(ownErrorLines(outcome.run.err), std::vector<std::string>{kStopped})
            << c.what << "\n" << outcome.run.err;
        expectPictures(outcome, delivered, c.what);
    }
}

TEST(CameraFaults, ASecondOfNothingButUndecodableFramesEndsTheRunInOrder) {
    // On its own clock at 30 frames/s: three seconds of one good frame (the
    // clock starts as the camera opens, and a loaded machine may take over
    // a second to get to its first frame, passing over the stale ones), then
    // three seconds of empty payloads; the run ends after about one of them.
    StandIns camera;
    camera.settings = {"STANDIN_CAMERA_FORMAT=MJPG", "STANDIN_CAMERA_FPS=30"};
    camera.payloads.assign(90, jpegBytes(fiveMovingBlobs()[1]));
    camera.payloads.resize(90 + 90);
    const StandInOutcome outcome = runOnStandIn(camera);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(ownErrorLines(outcome.run.err),
              std::vector<std::string>{"camtrack: no frame from the camera could be decoded for a second"})
        << outcome.run.err;
    EXPECT_TRUE(samePicture(outcome.atQuit, expectedPictures({decodeJpeg(camera.payloads[0])}).back()));
    ASSERT_GE(outcome.events.size(), kShutdownOrder.size());
    EXPECT_EQ(std::vector<std::string>(outcome.events.end() - kShutdownOrder.size(), outcome.events.end()),
              kShutdownOrder);
}

TEST(CameraFaults, UnpluggedOrStalledCameraEndsInOrderWithOneLine) {
    const std::vector<cv::Mat> frames = fiveMovingBlobs();
    // OpenCV waits 10 s for a stalled camera; 1 s keeps the test short.
    for (const std::string fault : {"enodev@3", "stall@3"}) {
        StandIns camera;
        camera.frames = frames;
        camera.settings = {"STANDIN_CAMERA_FAULT=" + fault, "OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT=1"};
        const StandInOutcome outcome = runOnStandIn(camera);
        EXPECT_EQ(outcome.run.status, 0) << fault;
        EXPECT_EQ(ownErrorLines(outcome.run.err), std::vector<std::string>{kStopped})
            << fault << "\n" << outcome.run.err;
        expectPictures(outcome, {frames.begin(), frames.begin() + 3}, fault);
        ASSERT_GE(outcome.events.size(), kShutdownOrder.size());
        EXPECT_EQ(std::vector<std::string>(outcome.events.end() - kShutdownOrder.size(), outcome.events.end()),
                  kShutdownOrder)
            << fault;
    }
}

TEST(CameraFaults, AnotherSizeThanRequestedIsSaidOnce) {
    StandIns camera;
    cv::Mat large(480, 640, CV_8UC3, cv::Scalar::all(0));
    camera.frames = {large, large, large};
    const StandInOutcome outcome = runOnStandIn(camera);
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(ownErrorLines(outcome.run.err),
              (std::vector<std::string>{"camtrack: the camera delivers 640x480 frames instead of "
                                        "320x240; the marker positions assume 320x240",
                                        kStopped}));
}
