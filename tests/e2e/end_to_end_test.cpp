// End-to-end tests: the shipped camtrack binary against the stand-in camera and joystick, on a private Xvfb.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "screen_map.h"
#include "standin_run.h"
#include "tracking_types.h"

namespace {

// A pixel known without the frame step: where the mapping puts a drawn
// centre (the disc of radius 50 covers it, whatever fraction of a pixel the
// outline's centroid is off), or the grey a drawn angle gives.
struct KnownPixel {
    cv::Point at;
    cv::Vec3b colour;
    const char* what;
};

const cv::Vec3b kGreen(0, 255, 0);

// Where the compiled-in mapping puts the marker for a camera point.
cv::Point markerFor(float x, float y) {
    const ScreenPoint at = cameraToScreen({x, y});
    return {at.x, at.y};
}

// Expects each known pixel in the picture; an empty picture fails once. A
// marker the mapping puts off the display leaves no pixel to check.
void expectKnown(const cv::Mat& picture, std::initializer_list<KnownPixel> pixels,
                 const std::string& which) {
    ASSERT_EQ(picture.size(), cv::Size(kDisplayWidth, kDisplayHeight)) << which;
    for (const KnownPixel& p : pixels) {
        if (!cv::Rect(0, 0, picture.cols, picture.rows).contains(p.at)) {
            continue;
        }
        EXPECT_EQ(picture.at<cv::Vec3b>(p.at), p.colour) << which << ": " << p.what << " at " << p.at;
    }
}

cv::Mat emptyFrame(cv::Size size = {kCameraWidth, kCameraHeight}) {
    return cv::Mat(size, CV_8UC3, cv::Scalar::all(0));
}

// The socket inodes of this process's children that run the binary.
std::set<std::string> childSockets(const std::string& binary, bool& seen) {
    std::set<std::string> sockets;
    DIR* proc = opendir("/proc");
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat("/proc/" + pid + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long parent = 0;
        std::ifstream commandLine("/proc/" + pid + "/cmdline");
        const std::string command((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
        if (!(fields >> state >> parent) || parent != getpid() || command.find(binary) == std::string::npos) {
            continue;
        }
        seen = true;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* dir = opendir(fds.c_str());
        for (dirent* fd; dir != nullptr && (fd = readdir(dir)) != nullptr;) {
            char target[256];
            const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 8 && std::string(target, 8) == "socket:[") {
                sockets.insert(std::string(target + 8, size_t(n) - 9));
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return sockets;
}

// The inodes of the system's network sockets: TCP, UDP, UDP-Lite and raw,
// over IPv4 and IPv6.
std::set<std::string> networkSockets() {
    std::set<std::string> inodes;
    for (const char* table : {"tcp", "tcp6", "udp", "udp6", "udplite", "udplite6", "raw", "raw6"}) {
        std::ifstream file(std::string("/proc/net/") + table);
        std::string line;
        std::getline(file, line);  // the heading
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            inodes.insert(field);  // the tenth: sl local rem st queues tr retrnsmt uid timeout inode
        }
    }
    return inodes;
}

}  // namespace

// camtrack has no network: while it tracks, none of the sockets it holds is
// a network one (it holds its X server's Unix socket here, through SDL's X11
// driver; none on the console).
TEST(EndToEnd, OpensNoNetworkSocket) {
    StandIns scenario;
    for (int i = 0; i < 12; ++i) {
        scenario.frames.push_back(ellipseFrame(cv::Point(120 + 5 * i, 120), 10.0 * i));
    }
    scenario.settings = {"STANDIN_CAMERA_FPS=8"};
    std::atomic<bool> ended{false};
    bool seen = false;
    std::set<std::string> network;  // camtrack's sockets found in the network tables
    std::thread watcher([&] {
        while (!ended) {
            const std::set<std::string> held = childSockets(CAMTRACK_BINARY, seen);
            const std::set<std::string> tables = networkSockets();
            for (const std::string& inode : held) {
                if (tables.count(inode) == 1) {
                    network.insert(inode);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const StandInOutcome outcome = runOnStandIn(scenario);
    ended = true;
    watcher.join();
    EXPECT_EQ(outcome.run.status, 0);
    ASSERT_TRUE(seen) << "camtrack never seen running";
    EXPECT_TRUE(network.empty()) << network.size() << " network sockets held by camtrack";
}

TEST(EndToEnd, WithoutCameraTheScreenIsNeverTouched) {
    StandIns scenario;
    scenario.camera = false;
    const StandInOutcome outcome = runOnStandIn(scenario);
    EXPECT_EQ(outcome.run.out, std::string(kNoJoystick) + "Could not initialize capturing...\n");
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_TRUE(outcome.beforeFrame.empty());
    EXPECT_TRUE(samePicture(outcome.screenAfter, outcome.screenBefore));
}

TEST(EndToEnd, ScreenOfAnotherSizeGetsTheFbsetHint) {
    StandIns scenario;
    scenario.frames = {ellipseFrame({160, 120}, 0)};
    scenario.screen = {800, 480};
    const StandInOutcome outcome = runOnStandIn(scenario);
    EXPECT_EQ(outcome.run.out,
              std::string(kNoJoystick) + "you should do 'fbset -xres 854 -yres 480'\n");
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_TRUE(outcome.beforeFrame.empty()) << "no frame may be read";
    EXPECT_TRUE(samePicture(outcome.screenAfter, outcome.screenBefore));
}

TEST(EndToEnd, EveryFrameShowsTheOverlayAndTheLastPictureStays) {
    // Nothing, a level blob, nothing, tilted blobs, a square at the border, nothing.
    cv::Mat square = emptyFrame();
    cv::rectangle(square, cv::Rect(260, 0, 60, 60), cv::Scalar::all(255), cv::FILLED);
    StandIns scenario;
    scenario.frames = {emptyFrame(),
                       ellipseFrame({160, 120}, 90),
                       emptyFrame(),
                       ellipseFrame({100, 100}, 45),
                       ellipseFrame({250, 180}, 0),
                       square,
                       emptyFrame()};
    for (const bool joystick : {false, true}) {
        scenario.joystick = joystick;
        const StandInOutcome outcome = runOnStandIn(scenario);
        EXPECT_EQ(outcome.run.out, joystick ? "Success to open joystick\n" : kNoJoystick);
        EXPECT_EQ(outcome.run.status, 0);
        const std::vector<cv::Mat> expected = expectedPictures(scenario.frames);
        ASSERT_EQ(outcome.beforeFrame.size(), scenario.frames.size()) << "runs to the end of the stream";
        for (size_t n = 0; n < scenario.frames.size(); ++n) {
            EXPECT_TRUE(samePicture(outcome.beforeFrame[n], expected[n])) << "before frame " << n;
        }
        EXPECT_TRUE(samePicture(outcome.atQuit, expected.back())) << "the last picture";
        // The ellipses are 90 by 40 pixels before turning: upright at 90
        // degrees (tilt 0), level at 0 (tilt 1).
        expectKnown(outcome.beforeFrame[1], {{{0, 0}, cv::Vec3b::all(0), "checkerboard, black corner"},
                                             {{64, 0}, cv::Vec3b::all(255), "checkerboard, next square"}},
                    "before frame 1");
        expectKnown(outcome.beforeFrame[2], {{markerFor(160, 120), kGreen, "marker for camera (160, 120)"},
                                             {{0, 0}, cv::Vec3b::all(0), "tilt 0"}},
                    "before frame 2");
        expectKnown(outcome.beforeFrame[4], {{markerFor(100, 100), kGreen, "marker for camera (100, 100)"},
                                             {{0, 0}, cv::Vec3b::all(128), "tilt 1/2"}},
                    "before frame 4");
        expectKnown(outcome.beforeFrame[5], {{markerFor(250, 180), kGreen, "marker for camera (250, 180)"},
                                             {{853, 0}, cv::Vec3b::all(255), "tilt 1"}},
                    "before frame 5");
    }
}

TEST(EndToEnd, ButtonsZeroToFifteenEndTheRunBeforePresenting) {
    // The last picture's known pixel: the checkerboard's second square, or
    // the grey of the last frame shown, level at 0 degrees (tilt 1) and
    // turning 30 degrees a frame (tilt 2/3, 1/3, 0, 1/3, 2/3).
    struct Case {
        const char* script;
        int lastFrame;  // the frame after which the run ends; -1: runs to the end
        KnownPixel last;
    } cases[] = {
        {"0@2", 2, {{0, 0}, cv::Vec3b::all(170), "grey of frame 1"}},
        {"15@1", 1, {{0, 0}, cv::Vec3b::all(255), "grey of frame 0"}},
        {"7@4", 4, {{0, 0}, cv::Vec3b::all(0), "grey of frame 3"}},
        // held from the start: the checkerboard stays the last picture
        {"3@0", 0, {{64, 0}, cv::Vec3b::all(255), "checkerboard, second square"}},
        // buttons above 15 are never read
        {"16@1", -1, {{0, 0}, cv::Vec3b::all(170), "grey of frame 5"}},
        {"19@0", -1, {{0, 0}, cv::Vec3b::all(170), "grey of frame 5"}},
    };
    StandIns scenario;
    scenario.frames = movingBlob();
    scenario.joystick = true;
    scenario.buttons = 20;
    const std::vector<cv::Mat> expected = expectedPictures(scenario.frames);
    for (const Case& c : cases) {
        scenario.script = c.script;
        const StandInOutcome outcome = runOnStandIn(scenario);
        EXPECT_EQ(outcome.run.out, "Success to open joystick\n") << c.script;
        EXPECT_EQ(outcome.run.status, 0) << c.script;
        const size_t framesRead = c.lastFrame < 0 ? scenario.frames.size() : c.lastFrame + 1;
        EXPECT_EQ(outcome.beforeFrame.size(), framesRead) << c.script;
        // Frame n was processed but not presented: the picture of frame n - 1 stays.
        const size_t lastShown = c.lastFrame < 0 ? scenario.frames.size() : c.lastFrame;
        EXPECT_TRUE(samePicture(outcome.atQuit, expected[lastShown])) << c.script;
        expectKnown(outcome.atQuit, {c.last}, c.script);
    }
}

TEST(EndToEnd, CameraIgnoringTheRequestIsTrackedAtItsOwnSize) {
    const cv::Size size(640, 480);
    StandIns scenario;
    scenario.frames = {ellipseFrame({500, 400}, 0, size), emptyFrame(size),
                       ellipseFrame({120, 80}, 60, size)};
    const StandInOutcome outcome = runOnStandIn(scenario);
    EXPECT_EQ(outcome.run.status, 0);
    const std::vector<cv::Mat> expected = expectedPictures(scenario.frames);
    ASSERT_EQ(outcome.beforeFrame.size(), scenario.frames.size());
    for (size_t n = 0; n < scenario.frames.size(); ++n) {
        EXPECT_TRUE(samePicture(outcome.beforeFrame[n], expected[n])) << "before frame " << n;
    }
    EXPECT_TRUE(samePicture(outcome.atQuit, expected.back()));
    // Camera (500, 400) lies far outside the calibrated quadrilateral, so
    // its marker is off the display: only the level blob's white (tilt 1).
    const cv::Mat white(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(255));
    EXPECT_TRUE(samePicture(outcome.beforeFrame[1], white)) << "before frame 1";
    expectKnown(outcome.atQuit, {{{0, 0}, cv::Vec3b::all(85), "tilt 1/3 at 60 degrees"}}, "at quit");
}

TEST(EndToEnd, FramesServedAtOnceArePacedAtLeast33MsApart) {
    // A lower bound only: the camera hands frames out as fast as they are asked for.
    // Frame 0 comes after the capture's start-up work, later in its loop
    // period than the others, so the periods are measured from frame 1 on.
    // Loop starts are 33 ms apart; a hand-out follows its start after a
    // varying delay, so a gap may come out a little shorter, never much.
    StandIns scenario;
    scenario.frames = std::vector<cv::Mat>(8, emptyFrame());
    const StandInOutcome outcome = runOnStandIn(scenario);
    ASSERT_EQ(outcome.handOutTimes.size(), scenario.frames.size());
    for (size_t n = 2; n < outcome.handOutTimes.size(); ++n) {
        EXPECT_GE(outcome.handOutTimes[n] - outcome.handOutTimes[n - 1], 30.0) << "frame " << n;
    }
}
