// The board agent's counted mode: camtrack's frame rate, CPU share and start-up per scene, in the guest's own time.
//
// On qemu's instruction-counted clock (-icount shift=0) the guest's time
// advances one nanosecond per instruction executed, so every time here, the
// CPU times of /proc included, is a count of instructions: a second is 10^9
// of them, a core of one instruction a cycle at 1 GHz with no memory stalls.
// The agent itself shares that core: while it measures it sleeps, and the
// kernel's trace counts camtrack's frames.
#include "counted_run.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "board_checks.h"
#include "camtrack_process.h"
#include "common.h"
#include "framebuffer.h"
#include "game_pad.h"
#include "screens.h"
#include "vivid_loop.h"

namespace board {
namespace {

constexpr double kWindow = 6;          // guest seconds measured per scene: 180 camera periods
constexpr double kPollPeriod = 0.1;    // s the agent sleeps between looks at the clock while it measures
constexpr double kSceneTimeout = 60;   // guest s for camtrack to take a frame of a new scene
const cv::Point kProbe(5, 5);          // in the checkerboard's first black square; grey once tracked

struct Scene {
    std::string name;
    cv::Mat frame;
    cv::Mat next;  // when not empty, the camera alternates the two every period: a moving marker
};

// A marker moving every frame: the ellipse shifted and turned, so every picture differs.
cv::Mat movedEllipseFrame() {
    cv::Mat frame = bench::darkFrame();
    cv::ellipse(frame, cv::Point(kCameraWidth / 2 + 20, kCameraHeight / 2 + 10),
                cv::Size(kCameraWidth / 5, kCameraHeight / 10), 40, 0, 360, cv::Scalar::all(255), cv::FILLED);
    return frame;
}

// The scenes of the instruction counts (bench/), so that the two compare frame for frame.
std::vector<Scene> scenes() {
    return {{"clean tracked scene", bench::tiltedEllipseFrame(), {}},
            {"empty scene", bench::darkFrame(), {}},
            {"pixel checkerboard", bench::pixelCheckerboardFrame(), {}},
            {"noise sigma 2", bench::noisyFrame(2), {}},
            {"moving marker, every picture presented", bench::tiltedEllipseFrame(), movedEllipseFrame()}};
}

// Nanoseconds on a CPU of every thread of a process (/proc/PID/task/*/schedstat),
// exact where utime and stime come in clock ticks.
double runNanoseconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return -1;
    double total = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream file(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (file >> ns) total += ns;
    }
    closedir(folder);
    return total;
}

// Nanoseconds on a CPU of vivid's kernel threads (the camera's generator and
// the output's reader), which share the guest's core with camtrack.
double vividNanoseconds() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    double total = 0;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("vivid", 0) == 0) total += runNanoseconds(std::atoi(entry->d_name));
    }
    closedir(proc);
    return total;
}

// The kernel's trace of VIDIOC_DQBUF (videodev's v4l2_dqbuf event): every
// frame camtrack takes, at a few hundred instructions each, where looking at
// the queue from outside would have to poll faster than camtrack's frame.
class DequeueTrace {
public:
    DequeueTrace() {
        if (access((kTracing + "/trace").c_str(), W_OK) != 0) {
            shell("mount -t tracefs nodev " + kTracing);
        }
        ok_ = write("buffer_size_kb", "4096") && write("events/v4l2/v4l2_dqbuf/enable", "1");
    }
    ~DequeueTrace() { write("events/v4l2/v4l2_dqbuf/enable", "0"); }
    bool ok() const { return ok_; }
    void clear() { write("trace", ""); }

    // The frames camtrack's process took since the last clear(), in order.
    struct Taken {
        uint32_t sequence;
        double stamp;  // the camera's, guest seconds
    };
    std::vector<Taken> taken() const {
        std::ifstream file(kTracing + "/trace");
        std::vector<Taken> frames;
        std::string line;
        while (std::getline(file, line)) {
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos || line.compare(start, 9, "camtrack-") != 0 ||
                line.find(": v4l2_dqbuf: ") == std::string::npos ||
                line.find("type = VIDEO_CAPTURE,") == std::string::npos) {
                continue;
            }
            const size_t sequence = line.rfind("sequence = "), stamp = line.find("timestamp = ");
            if (sequence == std::string::npos || stamp == std::string::npos) continue;
            const Taken frame{static_cast<uint32_t>(std::stoul(line.substr(sequence + 11))),
                              std::stod(line.substr(stamp + 12)) * 1e-9};
            if (frames.empty() || frame.sequence != frames.back().sequence) frames.push_back(frame);
        }
        return frames;
    }

private:
    bool write(const std::string& name, const std::string& value) const {
        std::ofstream file(kTracing + "/" + name, std::ios::trunc);
        file << value << std::endl;
        return static_cast<bool>(file);
    }

    inline static const std::string kTracing = "/sys/kernel/tracing";
    bool ok_ = false;
};

struct Sample {
    double at = 0;
    CamtrackProcess::CpuTime cpu;
    double runNs = 0;
    double vivid = 0;
    double agent = 0;
};

Sample sample(CamtrackProcess& camtrack) {
    Sample s;
    s.at = monotonicSeconds();
    s.cpu = camtrack.cpuSeconds();
    s.runNs = runNanoseconds(camtrack.pid());
    s.vivid = vividNanoseconds();
    s.agent = runNanoseconds(getpid());
    return s;
}

std::string percent(double share) { return fixed(100 * share, 1) + " %"; }

// One scene held for kWindow guest seconds: what camtrack took, what it cost, what vivid delivered.
void measureScene(const Scene& scene, CamtrackProcess& camtrack, VividLoop& camera, DequeueTrace& trace) {
    trace.clear();
    const Sample before = sample(camtrack);
    bool second = false;
    int queued = 0, flips = 0;
    Framebuffer fb;
    cv::Vec3b last = fb.ok() ? fb.pixel(kProbe.x, kProbe.y) : cv::Vec3b();
    while (monotonicSeconds() - before.at < kWindow && camtrack.running()) {
        if (scene.next.empty()) {
            usleep(static_cast<useconds_t>(kPollPeriod * 1e6));
        } else {
            camera.show(second ? scene.next : scene.frame);  // waits for the output's next period
            second = !second;
            ++queued;
            const cv::Vec3b now = fb.ok() ? fb.pixel(kProbe.x, kProbe.y) : cv::Vec3b();
            flips += now != last;
            last = now;
        }
    }
    const Sample after = sample(camtrack);
    const std::vector<DequeueTrace::Taken> taken = trace.taken();
    const double elapsed = after.at - before.at;
    const std::string name = "counted " + scene.name + ": ";
    // vivid's loop now and then sends one of the two alternating frames throughout.
    if (!scene.next.empty() && 2 * flips < queued) {
        figure(name + "not measured", "the picture changed " + std::to_string(flips) + " times in " +
                                          std::to_string(queued) + " frames the camera was given");
        return;
    }
    if (taken.size() < 2) {
        fail(name + "frames", "camtrack took " + std::to_string(taken.size()) + " frames in " + fixed(elapsed) +
                                  " s; " + describeEnd(camtrack) + " (waiting in " + camtrack.kernelWait() + ")");
        return;
    }
    const double user = after.cpu.user - before.cpu.user, system = after.cpu.system - before.cpu.system;
    const uint32_t periods = taken.back().sequence - taken.front().sequence;
    figure(name + "frames per second taken (guest time)", fixed(taken.size() / elapsed));
    figure(name + "camera frames per second (vivid's sequence over its time stamps)",
           fixed(periods / (taken.back().stamp - taken.front().stamp)));
    figure(name + "camera frames camtrack did not take", std::to_string(periods + 1 - taken.size()) + " of " +
                                                            std::to_string(periods + 1));
    figure(name + "camtrack CPU share (utime + stime over elapsed)",
           percent((user + system) / elapsed) + " (" + percent(user / elapsed) + " + " + percent(system / elapsed) + ")");
    figure(name + "camtrack instructions per frame taken, M (run time in ns)",
           fixed((after.runNs - before.runNs) / taken.size() / 1e6, 3));
    figure(name + "vivid's kernel threads' CPU share", percent((after.vivid - before.vivid) * 1e-9 / elapsed));
    figure(name + "the agent's own CPU share", percent((after.agent - before.agent) * 1e-9 / elapsed));
    if (!scene.next.empty()) {
        figure(name + "frames queued on the camera's output / background changes seen at each",
               std::to_string(queued) + " / " + std::to_string(flips));
    }
    figure(name + "measured over, guest s / frames taken", fixed(elapsed) + " / " + std::to_string(taken.size()));
}

// Shows a still scene until camtrack has taken and presented a frame of it
// (taken one more after it), then checks the picture against camtrack's own frame step.
bool settleStill(const Scene& scene, VividLoop& camera, DequeueTrace& trace, ExpectedScreen& expected,
                 std::string& problems) {
    trace.clear();
    camera.show(scene.frame);
    const double until = monotonicSeconds() + kSceneTimeout;
    double since = 0;
    while ((since = camera.shownSince()) == 0 && monotonicSeconds() < until) usleep(1000);
    int fresh = 0;
    while (since != 0 && fresh < 2 && monotonicSeconds() < until) {
        usleep(50000);
        fresh = 0;
        for (const DequeueTrace::Taken& frame : trace.taken()) fresh += frame.stamp > since + 2 * kCameraPeriod;
    }
    if (fresh < 2) return false;
    const std::string why = compareScreen(expected.after(scene.frame));
    if (!why.empty()) problems += " " + scene.name + ": " + why + ";";
    return true;
}

// Polls the framebuffer every millisecond (a few microseconds of the core's
// time each) until `shows` holds; the guest time when it did, or a negative time.
double watchScreen(CamtrackProcess& camtrack, const std::function<bool(const Framebuffer&)>& shows) {
    Framebuffer fb;
    const double until = monotonicSeconds() + kSceneTimeout;
    while (fb.ok() && camtrack.running() && monotonicSeconds() < until) {
        if (shows(fb)) return monotonicSeconds();
        usleep(1000);
    }
    return -1;
}

// camtrack's start on an empty scene, where the checkerboard stays: to its
// first line and its first picture; then the clean scene, to its first tracked picture.
bool measureStart(CamtrackProcess& camtrack, VividLoop& camera, const Scene& clean, const double boot) {
    const double shown = watchScreen(camtrack, [](const Framebuffer& fb) {
        return fb.pixel(64, 0) == cv::Vec3b::all(255) && fb.pixel(0, 64) == cv::Vec3b::all(255);
    });
    const CamtrackProcess::CpuTime atPicture = camtrack.cpuSeconds();
    figure("counted boot to agent, s (guest)", fixed(boot));
    if (shown < 0 || !awaitCheckerboard(camtrack, "counted start-up")) {
        if (shown < 0) fail("counted start-up", "no picture; camtrack " + describeEnd(camtrack));
        return false;
    }
    pass("counted checkerboard first, exact");
    figure("counted camtrack start to first status line, s (guest)", fixed(camtrack.firstLineAfter(), 3));
    figure("counted camtrack start to first picture (checkerboard), s (guest)",
           fixed(shown - camtrack.startedAt(), 3));
    figure("counted camtrack CPU to first picture, s (user + system)",
           fixed(atPicture.user, 2) + " + " + fixed(atPicture.system, 2));
    camera.show(clean.frame);
    double since = 0;
    const double until = monotonicSeconds() + kSceneTimeout;
    while ((since = camera.shownSince()) == 0 && monotonicSeconds() < until) usleep(1000);
    const double tracked = watchScreen(camtrack, [](const Framebuffer& fb) {
        return fb.pixel(kProbe.x, kProbe.y)[0] != 0;
    });
    if (since == 0 || tracked < 0) {
        fail("counted first tracked picture", "the picture did not change within " + fixed(kSceneTimeout, 0) + " s");
        return false;
    }
    figure("counted camera switch to the clean scene's picture, ms (guest)", fixed((tracked - since) * 1000, 1));
    return true;
}

}  // namespace

// camtrack-view on the clean scene, measured as camtrack is, once its first
// picture is up (a white pixel in the figures' column).
void measureView(const Scene& clean, VividLoop& camera, DequeueTrace& trace) {
    camera.show(clean.frame);
    writeFramebuffer(cv::Mat(kDisplayHeight, kDisplayWidth, CV_8UC3, cv::Scalar::all(0)));
    auto view = startTool("/usr/bin/camtrack-view", {});
    const double shown = watchScreen(*view, [](const Framebuffer& fb) {
        for (int x = 640; x < kDisplayWidth; ++x) {
            for (int y = 10; y < 40; ++y) {
                if (fb.pixel(x, y) == cv::Vec3b::all(255)) return true;
            }
        }
        return false;
    });
    if (shown < 0) {
        fail("counted camtrack-view", "no picture; " + describeEnd(*view) + errTail());
        return;
    }
    measureScene(Scene{"camtrack-view, " + clean.name, clean.frame, {}}, *view, camera, trace);
    view->sendSignal(SIGTERM);
    view->waitExit(kExitTimeout);
    view->status() == 0 ? pass("counted SIGTERM ends camtrack-view with status 0")
                        : fail("counted camtrack-view SIGTERM", describeEnd(*view));
}

bool countedBoot() {
    std::ifstream file("/proc/cmdline");
    std::string line;
    std::getline(file, line);
    return (" " + line + " ").find(" camtrack_board.counted=1 ") != std::string::npos;
}

int countedMain(const std::string& kind) {
    const double boot = uptimeSeconds();
    figure("counted clock", "guest time from instructions, 1 ns each; framebuffer " + kind);
    VividLoop camera;
    GamePad pad;
    if (!camera.ok() || !pad.ok()) {
        fail("counted board", camera.ok() ? pad.error() : camera.error());
        printf("board: DONE %d failed\n", failureCount());
        return 1;
    }
    const std::vector<Scene> all = scenes();
    ExpectedScreen expected;
    expected.after(bench::darkFrame());
    camera.show(bench::darkFrame());
    auto camtrack = startCamtrack();
    if (measureStart(*camtrack, camera, all.front(), boot)) {
        camtrack->out() == kJoystickLine ? pass("counted start-up line with a joystick")
                                         : fail("counted start-up line", "printed " + quoted(camtrack->out()));
        DequeueTrace trace;
        if (!trace.ok()) fail("counted frame trace", "the kernel's v4l2_dqbuf event could not be enabled");
        std::string problems;
        int still = 0;
        for (const Scene& scene : all) {
            if (scene.next.empty()) {
                if (!settleStill(scene, camera, trace, expected, problems)) {
                    fail("counted " + scene.name, "camtrack took no frame of it; " + describeEnd(*camtrack));
                    break;
                }
                ++still;
            }
            measureScene(scene, *camtrack, camera, trace);
        }
        problems.empty() ? pass("counted pictures of the " + std::to_string(still) + " still scenes exact")
                         : fail("counted pictures", problems);
        camtrack->sendSignal(SIGTERM);
        camtrack->waitExit(kExitTimeout);
        camtrack->status() == 0 ? pass("counted SIGTERM ends camtrack with status 0")
                                : fail("counted SIGTERM", describeEnd(*camtrack));
        measureView(all.front(), camera, trace);
    }
    printf("board: DONE %d failed\n", failureCount());
    return failureCount() == 0 ? 0 : 1;
}

}  // namespace board
