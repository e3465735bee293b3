// One run of the camtrack binary on the stand-in camera, with what the stand-in saw happen.
#include "standin_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "frame_step.h"
#include "ipl_image_owner.h"
#include "ppm_file.h"
#include "scratch_dir.h"
#include "standin_environment.h"
#include "tracking_types.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> readEvents(const std::string& path) {
    std::vector<std::string> events;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string time, event, word;
        words >> time >> event;
        if (event == "frame") {
            words >> word;
            event += " " + word;  // the frame's tick and time vary from run to run
        } else {
            while (words >> word) {
                event += " " + word;
            }
        }
        events.push_back(event);
    }
    return events;
}

}  // namespace

const std::vector<std::string> kShutdownOrder = {"free surface", "SDL_Quit", "camera closed"};

namespace {

// The stand-in camera's time line: the milliseconds at which each frame was handed out.
std::vector<double> readHandOutTimes(const std::string& path) {
    std::vector<double> times;
    std::ifstream file(path);
    int frame;
    double ms;
    while (file >> frame >> ms) {
        times.push_back(ms);
    }
    return times;
}

}  // namespace

StandInOutcome runOnStandIn(const StandIns& standIns) {
    ScratchDir scratch;
    const std::string frames = scratch / "frames";
    const std::string captures = scratch / "captures";
    fs::create_directories(frames);
    fs::create_directories(captures);
    {
        std::ofstream list(frames + "/list.txt");
        for (size_t i = 0; i < standIns.frames.size(); ++i) {
            writePpm(numbered(frames, "frame", i, ".ppm"), standIns.frames[i]);
            list << fs::path(numbered(frames, "frame", i, ".ppm")).filename().string() << "\n";
        }
        for (size_t i = 0; i < standIns.payloads.size(); ++i) {
            std::ofstream(numbered(frames, "frame", i, ".raw"), std::ios::binary) << standIns.payloads[i];
            list << fs::path(numbered(frames, "frame", i, ".raw")).filename().string() << "\n";
        }
    }

    StandInOutcome outcome;
    XvfbServer server(standIns.screen.width, standIns.screen.height);
    if (!server.running()) {
        return outcome;
    }
    std::vector<std::string> environment = standInEnvironment(server.name());
    environment.push_back("STANDIN_CAPTURE_DIR=" + captures);
    environment.push_back("STANDIN_EVENT_LOG=" + captures + "/events.txt");
    if (standIns.camera) {
        environment.push_back("STANDIN_CAMERA_FRAMES=" + frames + "/list.txt");
    }
    if (standIns.joystick) {
        const std::vector<std::string> joystick = standInJoystick(scratch / "js0", standIns.script);
        environment.insert(environment.end(), joystick.begin(), joystick.end());
        environment.push_back("STANDIN_JOYSTICK_BUTTONS=" + std::to_string(standIns.buttons));
    }
    environment.insert(environment.end(), standIns.settings.begin(), standIns.settings.end());
    outcome.screenBefore = server.grabScreen();
    outcome.run = runProgram({CAMTRACK_BINARY}, environment);
    outcome.screenAfter = server.grabScreen();
    outcome.beforeFrame = readScreensBeforeFrames(captures);
    outcome.atQuit = readPpm(captures + "/at_quit.ppm");
    outcome.events = readEvents(captures + "/events.txt");
    outcome.handOutTimes = readHandOutTimes(captures + "/frame_times.txt");
    return outcome;
}

std::string numbered(const std::string& dir, const char* stem, size_t n, const char* extension) {
    char name[64];
    snprintf(name, sizeof name, "/%s_%03zu%s", stem, n, extension);
    return dir + name;
}

std::vector<cv::Mat> readScreensBeforeFrames(const std::string& captures) {
    std::vector<cv::Mat> screens;
    for (size_t n = 0;; ++n) {
        cv::Mat picture = readPpm(numbered(captures, "before_frame", n));
        if (picture.empty()) return screens;
        screens.push_back(picture);
    }
}

std::vector<std::string> eventsAfter(const StandInOutcome& outcome, const std::string& from) {
    for (size_t i = 0; i < outcome.events.size(); ++i) {
        if (outcome.events[i] == from) {
            return {outcome.events.begin() + i + 1, outcome.events.end()};
        }
    }
    return {};
}

std::vector<cv::Mat> expectedPictures(const std::vector<cv::Mat>& frames) {
    const IplImageOwner image(cvCreateImage(cvSize(kDisplayWidth, kDisplayHeight), IPL_DEPTH_8U, 3));
    FrameStep frameStep(image.get());
    std::vector<cv::Mat> pictures = {cv::cvarrToMat(image.get()).clone()};
    for (const cv::Mat& frame : frames) {
        if (!frame.empty()) {
            frameStep.processFrame(frame);
        }
        pictures.push_back(cv::cvarrToMat(image.get()).clone());
    }
    return pictures;
}

bool samePicture(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

cv::Mat ellipseFrame(cv::Point centre, double angle, cv::Size size) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar::all(0));
    cv::ellipse(frame, centre, cv::Size(45, 20), angle, 0, 360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

std::vector<cv::Mat> movingBlob() {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(ellipseFrame(cv::Point(110 + 20 * i, 90 + 10 * i), 30.0 * i));
    }
    return frames;
}

const char* const kNoJoystick = "can not find joypad\nfail to open joypad\n";

std::vector<std::string> ownErrorLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream text(err);
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("camtrack: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}
