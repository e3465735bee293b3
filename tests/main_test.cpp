// Tests of the camtrack program as a whole, run as a process on a machine without camera or joystick.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

const std::string kPath = "PATH=/usr/bin:/bin";

ProgramRun runCamtrack(const std::vector<std::string>& environment) {
    return runProgram({CAMTRACK_BINARY}, environment);
}

const char* const kNoCameraLines =
    "can not find joypad\n"
    "fail to open joypad\n"
    "Could not initialize capturing...\n";

}  // namespace

TEST(Program, WithoutCameraSaysSoAndEndsWithStatusZero) {
    if (pathExists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    const ProgramRun run = runCamtrack({kPath, "SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(run.out, kNoCameraLines);
    // A library's own warning would reach the console and the journal beside camtrack's line.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(Program, FailedSdlStartIsReportedWithSdlsTextAndStatusZero) {
    const ProgramRun run = runCamtrack({kPath, "SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(run.out, "fail to init sdl: No available video device\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Program, UsesTheFramebufferUnlessTold) {
    // Left to choose without X or a framebuffer, SDL would pick its text-mode
    // driver, write terminal codes into standard output and carry on.
    if (pathExists("/dev/fb0")) {
        GTEST_SKIP() << "this machine has a framebuffer";
    }
    const ProgramRun run = runCamtrack({kPath, "TERM=xterm"});
    EXPECT_EQ(run.out, "fail to init sdl: No available video device\n");
    EXPECT_EQ(run.status, 0);
}
