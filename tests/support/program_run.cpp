// Runs a program as a child process with exactly the given environment, collecting what it prints.
#include "program_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

#ifdef CAMTRACK_EMULATOR
// User-mode emulation runs the programs some 6 to 7 times slower on a fast
// host; the limit grows by more, for slower ones.
constexpr int kEmulatorSlowdown = 10;
#else
constexpr int kEmulatorSlowdown = 1;
#endif

std::string readAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The program alone, or, when the tests were cross-built, behind the emulator
// they run under. CAMTRACK_EMULATOR, set by the build only then, is the
// emulator's command as string literals.
std::vector<std::string> commandFor(const std::vector<std::string>& argv) {
#ifdef CAMTRACK_EMULATOR
    std::vector<std::string> command = {CAMTRACK_EMULATOR};
#else
    std::vector<std::string> command;
#endif
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// The given environment, plus the sanitizers' own settings when the tests
// run under them: the child is built with the same sanitizers.
std::vector<std::string> environmentFor(std::vector<std::string> environment) {
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

enum class Wait { kEnded, kStillRunning, kFailed };

// Reaps pid once it has ended, with its wait status, or gives up at the deadline.
Wait waitUntil(pid_t pid, Clock::time_point deadline, int& status) {
    std::chrono::milliseconds pause(1);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return Wait::kEnded;
        }
        if (done < 0 && errno != EINTR) {
            return Wait::kFailed;
        }
        if (Clock::now() >= deadline) {
            return Wait::kStillRunning;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment,
                      std::chrono::seconds timeLimit) {
    // Files, not pipes: a chatty child can never block on a full pipe.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ProgramRun run;
    if (out == nullptr || err == nullptr || argv.empty()) {
        return run;
    }
    const std::vector<std::string> command = commandFor(argv);
    std::vector<char*> args = pointersTo(command);
    const std::vector<std::string> childEnvironment = environmentFor(environment);
    std::vector<char*> envp = pointersTo(childEnvironment);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own, so that a hung run goes with its children
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0) {
        setpgid(pid, pid);  // as the child does, whichever runs first
        const std::chrono::seconds limit = timeLimit * kEmulatorSlowdown;
        const Wait wait = waitUntil(pid, Clock::now() + limit, status);
        if (wait == Wait::kStillRunning) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.timedOut = true;
            ADD_FAILURE() << argv[0] << " was still running after " << limit.count()
                          << " s: killed with its process group";
        } else if (wait == Wait::kEnded && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
    }
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

bool runsBehindEmulator() {
#ifdef CAMTRACK_EMULATOR
    return true;
#else
    return false;
#endif
}

bool pathExists(const char* path) {
    struct stat s;
    return stat(path, &s) == 0;
}
