// Tests of the camera: a camera that is not there, and the newest frame taken from a camera with frames queued.
#include "camera.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppm_file.h"
#include "program_run.h"
#include "scratch_dir.h"
#include "standin_environment.h"
#include "tracking_types.h"

TEST(Camera, MissingCameraDoesNotOpen) {
    if (pathExists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    cv::VideoCapture camera;
    EXPECT_FALSE(openCamera(camera));
}

TEST(Camera, FramesQueuedWhileBusyArePassedOverForTheNewest) {
    // The stand-in camera on its own clock at 20 frames a second; frame k
    // of the list, made at tick k, is all grey level k. While the taker
    // pauses for 300 ms the camera fills every buffer queued with it (three
    // of OpenCV's four) with the frames after the first and loses the rest.
    constexpr int kFramesPerSecond = 20;
    constexpr int kPauseMs = 300;
    constexpr int kTicksInPause = kPauseMs * kFramesPerSecond / 1000;
    ScratchDir scratch;
    {
        std::ofstream list(scratch / "frames.txt");
        for (int k = 0; k < 100; ++k) {
            const std::string name = "frame_" + std::to_string(k) + ".ppm";
            ASSERT_TRUE(writePpm(scratch / name,
                                 cv::Mat(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(k))));
            list << name << "\n";
        }
    }
    std::vector<std::string> environment = standInEnvironment("");
    environment.push_back("STANDIN_CAMERA_FRAMES=" + (scratch / "frames.txt"));
    environment.push_back("STANDIN_CAMERA_FPS=" + std::to_string(kFramesPerSecond));
    const ProgramRun run = runProgram({FRAME_TAKER, std::to_string(kPauseMs)}, environment);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream levels(run.out);
    int first = -1, second = -1;
    ASSERT_TRUE(levels >> first >> second) << run.out;
    // The oldest frame waiting is first + 1; the newest the camera made
    // during the pause is first + kTicksInPause, and one made after it is
    // newer still. One tick of slack for where in a period the pause began.
    EXPECT_GE(second, first + kTicksInPause - 1)
        << "frame " << second << " after frame " << first << ": an old frame was taken";
}
