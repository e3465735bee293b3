// Tests of camtrack-calibrate --live through the stand-in camera and joystick, on a private Xvfb.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "standin_environment.h"
#include "tool_testing.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace {

// The targets the tool shows, in its order: the corners inset by 64 pixels,
// then the centre and the middles of the edges.
const std::vector<cv::Point2d> kTargets = {{64, 64},   {789, 64},  {64, 415},
                                           {789, 415}, {426, 239}, {426, 64},
                                           {426, 415}, {64, 239},  {789, 239}};
constexpr int kSpotRadius = 28;  // camera pixels: 2463 square pixels, above the tracker's 1600

// How the stand-in camera sees the display: its corners at these camera
// points, tilted and off-centre. The tool has to recover the inverse.
cv::Matx33d displayToCamera() {
    const cv::Point2f display[4] = {{0, 0}, {853, 0}, {0, 479}, {853, 479}};
    const cv::Point2f camera[4] = {{32, 22}, {291, 37}, {41, 219}, {296, 204}};
    return cv::Matx33d(cv::getPerspectiveTransform(display, camera));
}

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

// The tool's start-up line without a joystick.
const char* const kNoJoystickLine =
    "camtrack-calibrate: no joystick: targets are recorded when the light holds still; Ctrl-C aborts\n";

// Runs the tool on frame files it plays in the order a list gives them.
class LiveCalibration : public ::testing::Test {
protected:
    // On a private Xvfb of the display's size, or of another for a console camtrack cannot use.
    explicit LiveCalibration(cv::Size screen = {kDisplayWidth, kDisplayHeight})
        : server_(screen.width, screen.height) {}

    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "no Xvfb";
        ASSERT_FALSE(scratch_.path().empty());
    }

    // A black camera frame, with a bright spot at the camera point if given.
    std::string frame(const std::string& name, const cv::Point2d* spot = nullptr) {
        cv::Mat image(kCameraHeight, kCameraWidth, CV_8UC3, cv::Scalar::all(0));
        if (spot != nullptr) {
            constexpr int kShift = 4;  // sub-pixel centre, in sixteenths
            const cv::Point centre(cvRound(spot->x * 16), cvRound(spot->y * 16));
            cv::circle(image, centre, kSpotRadius * 16, cv::Scalar::all(255), cv::FILLED,
                       cv::LINE_8, kShift);
        }
        const std::string path = scratch_ / (name + ".ppm");
        EXPECT_TRUE(cv::imwrite(path, image));
        return name + ".ppm";
    }

    // Per target: `dark` frames without the light, then `lit` frames with it
    // where the target implies.
    std::vector<std::string> targetSequence(int dark, int lit) {
        const std::string none = frame("dark");
        std::vector<std::string> names;
        for (size_t i = 0; i < kTargets.size(); ++i) {
            const cv::Point2d spot = apply(displayToCamera(), kTargets[i]);
            const std::string lit_ = frame("spot_" + std::to_string(i), &spot);
            names.insert(names.end(), dark, none);
            names.insert(names.end(), lit, lit_);
        }
        return names;
    }

    // The stand-in joystick pressing buttons as the script says.
    void addJoystick(const std::string& script) {
        const std::vector<std::string> joystick = standInJoystick(scratch_ / "js0", script);
        environment_.insert(environment_.end(), joystick.begin(), joystick.end());
    }

    // Without frames the stand-in has no camera at all.
    ProgramRun calibrateLive(const std::vector<std::string>& frames,
                          const std::vector<std::string>& args = {}) {
        std::vector<std::string> environment = standInEnvironment(server_.name());
        if (!frames.empty()) {
            std::ofstream list(scratch_ / "frames.txt");
            for (const std::string& name : frames) {
                list << name << "\n";
            }
            environment.push_back("STANDIN_CAMERA_FRAMES=" + (scratch_ / "frames.txt"));
        }
        environment.insert(environment.end(), environment_.begin(), environment_.end());
        std::vector<std::string> argv = {CALIBRATE_BINARY, "--live"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, environment);
    }

    // The printed matrix takes camera points to within a pixel of the display
    // points the stand-in's view implies, all over the display.
    void expectRecovered(const std::string& out) {
        const HomographyValues v = matrixValuesIn(out);
        const cv::Matx33d found(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        double worst = 0.0;
        for (int y = 0; y < kDisplayHeight; y += 20) {
            for (int x = 0; x < kDisplayWidth; x += 20) {
                const cv::Point2d display(x, y);
                worst = std::max(worst, cv::norm(apply(found, apply(displayToCamera(), display)) - display));
            }
        }
        EXPECT_LT(worst, 1.0) << "display pixels off at worst\n" << out;
    }

    XvfbServer server_;
    ScratchDir scratch_;
    std::vector<std::string> environment_;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST_F(LiveCalibration, LightHeldStillOnEachTargetRecoversTheView) {
    // 30 still frames record a target; the 34 after it show the light where
    // it was, enough to be recorded again for the next target if they counted.
    const ProgramRun run = calibrateLive(targetSequence(4, 64));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRecovered(run.out);
    EXPECT_EQ(count(run.err, "recorded at camera"), 9) << run.err;
    for (size_t i = 0; i < kTargets.size(); ++i) {
        const std::string shown = "target " + std::to_string(i + 1) + " of 9 at display (" +
                                  std::to_string(int(kTargets[i].x)) + ", " +
                                  std::to_string(int(kTargets[i].y)) + ")";
        EXPECT_NE(run.err.find(shown), std::string::npos) << shown << "\n" << run.err;
    }
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 3u + 9u + 1u) << run.out;
    EXPECT_EQ(lines[3].rfind("target (64, 64): camera (", 0), 0u) << lines[3];
    EXPECT_EQ(lines[12].rfind("reprojection error over 9 targets: rms 0.", 0), 0u) << lines[12];
}

TEST_F(LiveCalibration, ButtonPressRecordsALightNotYetHeldLong) {
    // Ten lit frames per target, too few to count as still; the button goes
    // down on the sixth and up on the next frame.
    std::string script;
    for (size_t i = 0; i < kTargets.size(); ++i) {
        const int pressAt = int(i) * 14 + 4 + 5;
        script += (i ? "," : "") + std::string("0@") + std::to_string(pressAt) + "-" +
                  std::to_string(pressAt + 1);
    }
    addJoystick(script);
    const ProgramRun run = calibrateLive(targetSequence(4, 10));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRecovered(run.out);
    EXPECT_EQ(count(run.err, "recorded at camera"), 9) << run.err;
}

TEST_F(LiveCalibration, ButtonHeldTwoSecondsAbortsAndWritesNothing) {
    addJoystick("3@20");
    const std::string matrixFile = scratch_ / "screen_map_matrix.inc";
    std::ofstream(matrixFile) << fileText(MATRIX_FILE);
    const std::vector<std::string> frames = targetSequence(4, 50);
    const ProgramRun run = calibrateLive(frames, {"--write", matrixFile});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("camtrack-calibrate: aborted: a button was held for two seconds\n"
                           "camtrack-calibrate: " + matrixFile + " is left as it was\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(count(run.err, "recorded at camera"), 1)
        << "the press records the first target, and the hold aborts during the second";
    EXPECT_EQ(fileText(matrixFile), fileText(MATRIX_FILE));
}

TEST_F(LiveCalibration, CtrlCInterruptsAndWritesNothing) {
    const std::string matrixFile = scratch_ / "screen_map_matrix.inc";
    struct Case {
        const char* what;
        std::vector<std::string> settings;
    } cases[] = {
        // While the tool waits for a camera frame during the first target:
        // the cut-short wait is no stopped camera.
        {"in a camera wait", {"STANDIN_CAMERA_FAULT=stall@5", "STANDIN_CAMERA_SIGNAL=2@wait"}},
        // While the camera opens: the display never opens.
        {"during start-up", {"STANDIN_CAMERA_SIGNAL=2@open"}},
    };
    for (const Case& c : cases) {
        environment_ = c.settings;
        std::ofstream(matrixFile) << fileText(MATRIX_FILE);
        const ProgramRun run = calibrateLive(targetSequence(4, 50), {"--write", matrixFile});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find("camtrack-calibrate: interrupted\n"
                               "camtrack-calibrate: " + matrixFile + " is left as it was\n"),
                  std::string::npos)
            << c.what << "\n" << run.err;
        EXPECT_EQ(run.err.find("stopped delivering"), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_EQ(fileText(matrixFile), fileText(MATRIX_FILE)) << c.what;
    }
}

TEST_F(LiveCalibration, TargetWithoutALightTimesOut) {
    const std::vector<std::string> frames(610, frame("dark"));
    const ProgramRun run = calibrateLive(frames);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("camtrack-calibrate: no bright spot seen in 600 frames"), std::string::npos)
        << run.err;
}

TEST_F(LiveCalibration, ShowsTheFirstTargetUntilTheCameraStops) {
    environment_.push_back("STANDIN_CAPTURE_DIR=" + scratch_.path());
    const ProgramRun run = calibrateLive({frame("dark"), frame("dark")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("camtrack-calibrate: the camera stopped delivering frames\n"),
              std::string::npos)
        << run.err;
    // What the screen showed after the first frame.
    const cv::Mat screen = cv::imread(scratch_ / "before_frame_001.ppm", cv::IMREAD_COLOR);
    ASSERT_EQ(screen.size(), cv::Size(kDisplayWidth, kDisplayHeight));
    const cv::Vec3b red(0, 0, 255), black(0, 0, 0);
    EXPECT_EQ(screen.at<cv::Vec3b>(64, 64 + 16), red) << "the ring around (64, 64)";
    EXPECT_EQ(screen.at<cv::Vec3b>(64 - 16, 64), red) << "the ring around (64, 64)";
    EXPECT_EQ(screen.at<cv::Vec3b>(64, 64 + 24), red) << "the cross through (64, 64)";
    EXPECT_EQ(screen.at<cv::Vec3b>(64 + 24, 64), red) << "the cross through (64, 64)";
    EXPECT_EQ(screen.at<cv::Vec3b>(70, 70), black) << "inside the ring, off the cross";
    EXPECT_EQ(screen.at<cv::Vec3b>(415, 789), black) << "one target at a time";
    EXPECT_EQ(screen.at<cv::Vec3b>(239, 426), black) << "one target at a time";
}

TEST_F(LiveCalibration, WithoutACameraSaysSo) {
    const ProgramRun run = calibrateLive({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kNoJoystickLine) + "camtrack-calibrate: cannot open camera 0\n");
}

// A console of another size than camtrack's 854x480.
class LiveCalibrationOnAnotherConsole : public LiveCalibration {
protected:
    LiveCalibrationOnAnotherConsole() : LiveCalibration({800, 600}) {}
};

// Standard output carries only the matrix: a console of another size is said
// on standard error, as every start-up line is.
TEST_F(LiveCalibrationOnAnotherConsole, IsSaidOnStandardErrorOnly) {
    const ProgramRun run = calibrateLive({frame("dark")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kNoJoystickLine) +
                           "camtrack-calibrate: the console is not at 854x480: set it with fbset -xres 854 -yres 480\n");
}
