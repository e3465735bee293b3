// Tests of the camera: a camera that is not there.
#include "camera.h"

#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

TEST(Camera, MissingCameraDoesNotOpen) {
    if (pathExists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    cv::VideoCapture camera;
    EXPECT_FALSE(openCamera(camera));
}
