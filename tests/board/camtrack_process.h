// camtrack started as a child of the agent: its output lines as they come, its end, its CPU time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Seconds on CLOCK_MONOTONIC, the clock the camera's time stamps use too.
double monotonicSeconds();

class CamtrackProcess {
public:
    // Starts binary with args (camtrack: none), standard input from /dev/null
    // and a plain environment; standard error goes to errPath. With ownSession
    // it leads a session of its own without a terminal, as a service manager starts it.
    CamtrackProcess(const std::string& binary, const std::string& errPath, bool ownSession = false,
                    const std::vector<std::string>& args = {});
    // A process still running is killed and reaped.
    ~CamtrackProcess();
    CamtrackProcess(const CamtrackProcess&) = delete;
    CamtrackProcess& operator=(const CamtrackProcess&) = delete;

    pid_t pid() const { return pid_; }
    double startedAt() const { return startedAt_; }
    // Everything printed on standard output so far.
    std::string out();
    // Seconds from the start to the first complete line; negative before one.
    double firstLineAfter();
    // Waits until the output holds text, or the time passes.
    bool waitForOutput(const std::string& text, double seconds);

    bool running();
    // Waits up to the given time for the end; true when it ended.
    bool waitExit(double seconds);
    // Exit status; -1 when it did not exit normally (signalled, or still running).
    int status() const { return status_; }
    int termSignal() const { return signal_; }
    void sendSignal(int sig);
    // User and system time so far, in seconds (from /proc while it runs).
    struct CpuTime {
        double user = -1;
        double system = -1;
    };
    CpuTime cpuSeconds();
    // Where in the kernel it waits (/proc/PID/wchan), for a report.
    std::string kernelWait();

private:
    void readOutput(int fd);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    int signal_ = 0;
    double startedAt_ = 0;
    std::mutex mutex_;
    std::string out_;
    double firstLine_ = -1;
    std::thread reader_;
};


namespace board {

// The program the agent starts itself (its command line's).
void setCamtrackBinary(const std::string& path);
// camtrack started by the agent on a black screen, each run with its own standard-error file.
std::unique_ptr<CamtrackProcess> startCamtrack(bool ownSession = false);
// One of the tools beside camtrack (/usr/bin/camtrack-record, ...), with its arguments; standard error as camtrack's.
std::unique_ptr<CamtrackProcess> startTool(const std::string& binary, const std::vector<std::string>& args);
// The last run's last line on standard error, as " (last error line: ...)", or empty.
std::string errTail();
std::string describeEnd(CamtrackProcess& camtrack);

}  // namespace board
