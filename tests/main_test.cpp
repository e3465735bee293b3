// Tests of the camtrack program as a whole, run as a process on a machine without camera or joystick.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "xvfb_server.h"

namespace {

struct ProgramRun {
    std::string out;  // standard output only; the libraries' warnings go to stderr
    int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs camtrack with exactly the given environment, plus the sanitizers' own
// settings when the tests run under them.
ProgramRun runCamtrack(std::vector<std::string> environment) {
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> envp;
        for (const std::string& variable : environment) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(CAMTRACK_BINARY), nullptr};
        execve(CAMTRACK_BINARY, argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    ProgramRun run;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool exists(const char* path) {
    struct stat s;
    return stat(path, &s) == 0;
}

const std::string kPath = "PATH=/usr/bin:/bin";
const char* const kNoCameraLines =
    "can not find joypad\n"
    "fail to open joypad\n"
    "Could not initialize capturing...\n";

}  // namespace

TEST(Program, WithoutCameraSaysSoAndEndsWithStatusZero) {
    if (exists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    const ProgramRun run = runCamtrack({kPath, "SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(run.out, kNoCameraLines);
    EXPECT_EQ(run.status, 0);
}

TEST(Program, WithoutCameraNeverTouchesTheScreen) {
    if (exists("/dev/video0")) {
        GTEST_SKIP() << "this machine has a camera";
    }
    XvfbServer server(854, 480);
    ASSERT_TRUE(server.running());
    const cv::Mat before = server.grabScreen();
    const ProgramRun run = runCamtrack({kPath, "SDL_VIDEODRIVER=x11", "DISPLAY=" + server.name()});
    EXPECT_EQ(run.out, kNoCameraLines);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(cv::norm(server.grabScreen(), before, cv::NORM_INF), 0);
}

TEST(Program, FailedSdlStartIsReportedWithSdlsTextAndStatusZero) {
    const ProgramRun run = runCamtrack({kPath, "SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(run.out, "fail to init sdl: No available video device\n");
    EXPECT_EQ(run.status, 0);
}

TEST(Program, UsesTheFramebufferUnlessTold) {
    // Left to choose without X or a framebuffer, SDL would pick its text-mode
    // driver, write terminal codes into standard output and carry on.
    if (exists("/dev/fb0")) {
        GTEST_SKIP() << "this machine has a framebuffer";
    }
    const ProgramRun run = runCamtrack({kPath, "TERM=xterm"});
    EXPECT_EQ(run.out, "fail to init sdl: No available video device\n");
    EXPECT_EQ(run.status, 0);
}
