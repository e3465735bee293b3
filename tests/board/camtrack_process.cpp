// camtrack started as a child of the agent.
#include "camtrack_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <opencv2/core.hpp>

#include "screens.h"
#include "tracking_types.h"

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

CamtrackProcess::CamtrackProcess(const std::string& binary, const std::string& errPath,
                                 bool ownSession, const std::vector<std::string>& args) {
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    startedAt_ = monotonicSeconds();
    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        dup2(err, 2);
        if (ownSession) setsid();
        char* const env[] = {const_cast<char*>("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
                             const_cast<char*>("HOME=/root"), nullptr};
        execve(binary.c_str(), argv.data(), env);
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid_ < 0) {
        close(pipeFds[0]);
        return;
    }
    reader_ = std::thread(&CamtrackProcess::readOutput, this, pipeFds[0]);
}

CamtrackProcess::~CamtrackProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitExit(30);
    }
    if (reader_.joinable()) reader_.join();
}

void CamtrackProcess::readOutput(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buffer, static_cast<size_t>(n));
        if (firstLine_ < 0 && out_.find('\n') != std::string::npos) {
            firstLine_ = monotonicSeconds() - startedAt_;
        }
    }
    close(fd);
}

std::string CamtrackProcess::out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

double CamtrackProcess::firstLineAfter() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstLine_;
}

bool CamtrackProcess::waitForOutput(const std::string& text, double seconds) {
    const double until = monotonicSeconds() + seconds;
    while (out().find(text) == std::string::npos) {
        if (monotonicSeconds() > until || !running()) return out().find(text) != std::string::npos;
        usleep(20000);
    }
    return true;
}

bool CamtrackProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done != pid_) return true;
    reaped_ = true;
    if (WIFEXITED(raw)) status_ = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) signal_ = WTERMSIG(raw);
    return false;
}

bool CamtrackProcess::waitExit(double seconds) {
    const double until = monotonicSeconds() + seconds;
    while (running()) {
        if (monotonicSeconds() > until) return false;
        usleep(10000);
    }
    if (reader_.joinable()) reader_.join();  // the pipe closes with the process
    return true;
}

void CamtrackProcess::sendSignal(int sig) {
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

CamtrackProcess::CpuTime CamtrackProcess::cpuSeconds() {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return {};
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    std::string field;
    while (rest >> field) fields.push_back(field);
    if (fields.size() < 13) return {};
    const double ticks = sysconf(_SC_CLK_TCK);
    return {std::stod(fields[11]) / ticks, std::stod(fields[12]) / ticks};  // utime, stime
}

std::string CamtrackProcess::kernelWait() {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/wchan");
    std::string wait;
    std::getline(file, wait);
    return wait;
}


namespace board {
namespace {

std::string camtrackBinary;
int runs = 0;  // camtrack runs started, each with its own standard-error file

}  // namespace

void setCamtrackBinary(const std::string& path) { camtrackBinary = path; }

// Each start begins on a black screen, so that an earlier run's checkerboard cannot pass for this one's.
std::unique_ptr<CamtrackProcess> startCamtrack(bool ownSession) {
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    const std::string err = "/tmp/camtrack-" + std::to_string(++runs) + ".err";
    return std::make_unique<CamtrackProcess>(camtrackBinary, err, ownSession);
}

std::unique_ptr<CamtrackProcess> startTool(const std::string& binary, const std::vector<std::string>& args) {
    const std::string err = "/tmp/camtrack-" + std::to_string(++runs) + ".err";
    return std::make_unique<CamtrackProcess>(binary, err, false, args);
}

std::string errTail() {
    std::ifstream file("/tmp/camtrack-" + std::to_string(runs) + ".err");
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? "" : " (last error line: " + last + ")";
}

std::string describeEnd(CamtrackProcess& camtrack) {
    if (camtrack.running()) return "still running";
    if (camtrack.termSignal() != 0) return "killed by signal " + std::to_string(camtrack.termSignal());
    return "status " + std::to_string(camtrack.status());
}

}  // namespace board
