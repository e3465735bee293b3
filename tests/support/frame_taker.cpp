// A program for the camera's tests: takes a frame from camera 0 as camtrack does, pauses, takes another, and prints the grey level of each.
#include <cstdio>
#include <cstdlib>

#include <time.h>

#include "camera.h"

namespace {

int greyLevel(const cv::Mat& frame) { return frame.empty() ? -1 : frame.at<cv::Vec3b>(0, 0)[0]; }

}  // namespace

// argv[1]: the pause between the two frames, in milliseconds.
int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const long pauseMs = std::atol(argv[1]);
    cv::VideoCapture camera;
    if (!openCamera(camera)) {
        return 1;
    }
    FrameSource source(camera);
    cv::Mat first, second;
    if (source.next(first) != FrameRead::kFrame) {
        return 1;
    }
    // Busy elsewhere, as the loop is while a slow frame is drawn: the camera
    // goes on filling its buffers.
    const timespec pause{pauseMs / 1000, pauseMs % 1000 * 1'000'000};
    nanosleep(&pause, nullptr);
    if (source.next(second) != FrameRead::kFrame) {
        return 1;
    }
    std::printf("%d %d\n", greyLevel(first), greyLevel(second));
    return 0;
}
