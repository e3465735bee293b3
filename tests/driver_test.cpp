// Tests of the driver in-process: SDL's defaults, stop requests, and a camera that is not there.
#include "driver.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// Sets or clears an environment variable for one test, restoring it after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "(unset)" : value;
}

}  // namespace

TEST(Driver, SdlDefaultsGiveWayToWhatTheEnvironmentSays) {
    struct Case {
        const char* videoDriver;  // before; nullptr: unset
        const char* noMouse;
        std::string videoDriverAfter, noMouseAfter;
    } cases[] = {
        {nullptr, nullptr, "fbcon", "1"},
        {"x11", nullptr, "x11", "1"},
        {nullptr, "", "fbcon", ""},  // set, even to nothing, is the user's choice
    };
    for (const Case& c : cases) {
        ScopedVariable video("SDL_VIDEODRIVER", c.videoDriver);
        ScopedVariable mouse("SDL_NOMOUSE", c.noMouse);
        setSdlDefaults();
        EXPECT_EQ(variable("SDL_VIDEODRIVER"), c.videoDriverAfter);
        EXPECT_EQ(variable("SDL_NOMOUSE"), c.noMouseAfter);
    }
}

TEST(Driver, StopSignalsAreRecordedAndSdlLeavesThemToTheProgram) {
    catchStopRequests();
    struct sigaction before;
    sigaction(SIGTERM, nullptr, &before);
    {
        ScopedVariable video("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        for (const int signal : {SIGTERM, SIGINT}) {
            struct sigaction now;
            sigaction(signal, nullptr, &now);
            // Otherwise SDL would turn the signal into a quit event the program never reads.
            EXPECT_EQ(now.sa_handler, before.sa_handler) << signal;
            EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "a camera wait must give up, " << signal;
        }
        SDL_Quit();
    }
    EXPECT_FALSE(stopRequested());
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        raise(signal);  // the test lives on: the request is only recorded
        EXPECT_TRUE(stopRequested()) << signal;
    }
}

TEST(Driver, MissingCameraDoesNotOpen) {
    if (pathExists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    cv::VideoCapture camera;
    EXPECT_FALSE(openCamera(camera));
    EXPECT_FALSE(quitButtonPressed(nullptr)) << "without a joystick nothing is pressed";
}
