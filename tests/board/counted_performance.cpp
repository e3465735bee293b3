// The board agent's counted mode: camtrack's frame rate, CPU share and start-up per scene, and its latency, in the guest's own time.
//
// On qemu's instruction-counted clock (-icount shift=0) the guest's time
// advances one nanosecond per instruction executed, so every time here, the
// CPU times of /proc included, is a count of instructions: a second is 10^9
// of them, a core of one instruction a cycle at 1 GHz with no memory stalls.
// The agent itself shares that core: while it measures it sleeps, and the
// kernel's trace counts camtrack's frames.
#include "counted_performance.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/videodev2.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "board_checks.h"
#include "camtrack_process.h"
#include "framebuffer.h"
#include "game_pad.h"
#include "screens.h"
#include "tracking_types.h"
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

// The kernel's trace of the camera's buffers, on the CLOCK_MONOTONIC trace
// clock (the agent's own): videodev's VIDIOC_DQBUF (v4l2_dqbuf), every frame
// camtrack takes, at a few hundred instructions each, where looking at the
// queue from outside would have to poll faster than camtrack's frame; and
// videobuf2's vb2_buf_done, the moment vivid hands a buffer back: a capture
// frame complete, or an output frame sent.
class FrameTrace {
public:
    FrameTrace() {
        if (access((kTracing + "/trace").c_str(), W_OK) != 0) {
            shell("mount -t tracefs nodev " + kTracing);
        }
        ok_ = write("trace_clock", "mono") && write("buffer_size_kb", "4096") &&
              write("events/v4l2/v4l2_dqbuf/enable", "1") && write("events/vb2/vb2_buf_done/enable", "1");
    }
    ~FrameTrace() {
        write("events/v4l2/v4l2_dqbuf/enable", "0");
        write("events/vb2/vb2_buf_done/enable", "0");
        write("events/syscalls/sys_enter_sendto/enable", "0");
    }
    bool ok() const { return ok_; }
    // Also every sendto() from here on: camtrack-tuio's datagrams.
    bool traceSends() { return write("events/syscalls/sys_enter_sendto/enable", "1"); }
    void clear() { write("trace", ""); }

    struct Event {
        // camtrack's dequeue; a capture or output buffer done; a sendto() of camtrack's
        enum Kind { kTaken, kCaptured, kSent, kDatagram } kind;
        double at;       // the trace's time, CLOCK_MONOTONIC seconds
        int index;       // the buffer's, in its queue
        uint32_t sequence;  // camtrack's dequeues only: the frame's
        double stamp;       // camtrack's dequeues only: the camera's stamp, seconds
    };
    // What happened since the last clear(), in order; a frame camtrack took counted once.
    std::vector<Event> events() const {
        std::ifstream file(kTracing + "/trace");
        std::vector<Event> all;
        std::string line;
        uint32_t lastTaken = 0;
        bool anyTaken = false;
        while (std::getline(file, line)) {
            Event event{};
            const size_t dequeue = line.find(": v4l2_dqbuf: "), done = line.find(": vb2_buf_done: ");
            const size_t send = line.find(": sys_sendto(");
            const size_t at = std::min({dequeue, done, send});
            if (at == std::string::npos) continue;
            if (send == at) {
                if (line.compare(line.find_first_not_of(' '), 9, "camtrack-") != 0) continue;
                event.kind = Event::kDatagram;
                event.at = std::stod(line.substr(line.rfind(' ', at - 1) + 1));
                all.push_back(event);
                continue;
            }
            event.index = fieldAfter(line, "index = ");
            if (dequeue != std::string::npos) {
                const size_t start = line.find_first_not_of(' ');
                const size_t sequence = line.rfind("sequence = "), stamp = line.find("timestamp = ");
                if (line.compare(start, 9, "camtrack-") != 0 || line.find("type = VIDEO_CAPTURE,") == std::string::npos ||
                    sequence == std::string::npos || stamp == std::string::npos) {
                    continue;
                }
                event.kind = Event::kTaken;
                event.sequence = static_cast<uint32_t>(std::stoul(line.substr(sequence + 11)));
                event.stamp = std::stod(line.substr(stamp + 12)) * 1e-9;
                if (anyTaken && event.sequence == lastTaken) continue;
                anyTaken = true;
                lastTaken = event.sequence;
            } else {
                // videobuf2 prints the buffer's type as a number: 1 capture, 2 output (videodev2.h).
                const int type = fieldAfter(line, "type = ");
                if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE && type != V4L2_BUF_TYPE_VIDEO_OUTPUT) continue;
                event.kind = type == V4L2_BUF_TYPE_VIDEO_CAPTURE ? Event::kCaptured : Event::kSent;
            }
            event.at = std::stod(line.substr(line.rfind(' ', at - 1) + 1));
            all.push_back(event);
        }
        return all;
    }

    // The frames camtrack's process took since the last clear(), in order.
    struct Taken {
        uint32_t sequence;
        double stamp;  // the camera's, guest seconds
    };
    std::vector<Taken> taken() const {
        std::vector<Taken> frames;
        for (const Event& event : events()) {
            if (event.kind == Event::kTaken) frames.push_back({event.sequence, event.stamp});
        }
        return frames;
    }

private:
    // The number right after `name` in the line, or -1.
    static int fieldAfter(const std::string& line, const std::string& name) {
        const size_t at = line.find(name);
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + name.size());
    }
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
// pictured: the program shows its picture, by which a moving marker's frames are seen to arrive.
void measureScene(const Scene& scene, CamtrackProcess& camtrack, VividLoop& camera, FrameTrace& trace,
                  bool pictured = true) {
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
    const std::vector<FrameTrace::Taken> taken = trace.taken();
    const double elapsed = after.at - before.at;
    const std::string name = "counted " + scene.name + ": ";
    // vivid's loop now and then sends one of the two alternating frames throughout.
    if (pictured && !scene.next.empty() && 2 * flips < queued) {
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
    if (pictured && !scene.next.empty()) {
        figure(name + "frames queued on the camera's output / background changes seen at each",
               std::to_string(queued) + " / " + std::to_string(flips));
    }
    figure(name + "measured over, guest s / frames taken", fixed(elapsed) + " / " + std::to_string(taken.size()));
}

// Whether every frame of a moving marker reaches camtrack's picture: the
// background's level read once an output period for kAlignPeriods periods.
// vivid's output and capture tick on the kernel's jiffies; where the two
// ticks share a jiffy in turn, the capture sees one output frame twice and
// the next not at all, which the phase of the output's start decides.
bool pictureAlternates(const Scene& scene, VividLoop& camera) {
    constexpr int kAlignPeriods = 40, kQueueFill = 4;  // the output's buffers take the first frames at once
    Framebuffer fb;
    if (!fb.ok()) return false;
    cv::Vec3b last = fb.pixel(kProbe.x, kProbe.y);
    int flips = 0;
    for (int i = 0; i < kAlignPeriods; ++i) {
        camera.show(i % 2 == 0 ? scene.next : scene.frame);
        const cv::Vec3b now = fb.pixel(kProbe.x, kProbe.y);
        flips += i >= kQueueFill && now != last;
        last = now;
    }
    return flips >= kAlignPeriods - kQueueFill - 2;
}

// Restarts the camera's output at other phases until every frame of the
// moving marker reaches the picture; how many restarts that took, or -1
// when none of them did.
int alignOutput(const Scene& scene, VividLoop& camera) {
    constexpr int kRestarts = 6;
    constexpr double kPhaseStep = 0.007;  // s: not a multiple of the 4 ms jiffy, so each try lands elsewhere
    for (int i = 0; i < kRestarts; ++i) {
        if (pictureAlternates(scene, camera)) return i;
        camera.restart(scene.frame, kPhaseStep * (i + 1));
    }
    return pictureAlternates(scene, camera) ? kRestarts : -1;
}

// Shows a still scene until camtrack has taken and presented a frame of it
// (taken one more after it), then checks the picture against camtrack's own frame step.
bool settleStill(const Scene& scene, VividLoop& camera, FrameTrace& trace, ExpectedScreen& expected,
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
        for (const FrameTrace::Taken& frame : trace.taken()) fresh += frame.stamp > since + 2 * kCameraPeriod;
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string medianAndWorst(const std::vector<double>& values, int digits) {
    return fixed(median(values), digits) + " / " + fixed(*std::max_element(values.begin(), values.end()), digits);
}

// One scene change in the trace, guest seconds: the output hands the old
// scene's buffer back, the new one now the one it sends (sent); the next
// capture buffer done is the first frame of the new scene (complete); then
// camtrack's VIDIOC_DQBUF of that buffer (taken). vivid's own stamp on the
// frame is not used: it is the frame's place on the camera's schedule
// (stream start + sequence x period + 90 % of a period), where vivid's
// thread fills it on the kernel's jiffies.
struct SceneChange {
    double sent = 0, complete = 0, taken = 0;
    bool overtaken = false;  // a later frame taken before the picture showed: the picture may be that one's
};

std::optional<SceneChange> findChange(const std::vector<FrameTrace::Event>& events, double queued, double shown) {
    using Event = FrameTrace::Event;
    const auto sent = std::find_if(events.begin(), events.end(),
                                   [&](const Event& e) { return e.kind == Event::kSent && e.at > queued; });
    if (sent == events.end()) return std::nullopt;
    const auto complete = std::find_if(sent, events.end(),
                                       [&](const Event& e) { return e.kind == Event::kCaptured && e.at > sent->at; });
    if (complete == events.end()) return std::nullopt;
    const auto taken = std::find_if(complete, events.end(), [&](const Event& e) {
        return e.kind == Event::kTaken && e.index == complete->index;
    });
    if (taken == events.end() || taken->at > shown) return std::nullopt;
    SceneChange change{sent->at, complete->at, taken->at, false};
    change.overtaken = std::any_of(taken + 1, events.end(),
                                   [&](const Event& e) { return e.kind == Event::kTaken && e.at < shown; });
    return change;
}

// Polls the framebuffer until it holds the whole picture: its last pixel,
// which the presentation writes last, and its first. The guest time then, or -1.
double waitForWholePicture(CamtrackProcess& camtrack, const Framebuffer& fb, const cv::Mat& picture) {
    constexpr double kScreenPoll = 0.00025;  // s between looks, 1/133 of a camera period
    const cv::Point last(picture.cols - 1, picture.rows - 1);
    const double until = monotonicSeconds() + kSceneTimeout;
    while (camtrack.running() && monotonicSeconds() < until) {
        if (fb.pixel(last.x, last.y) == picture.at<cv::Vec3b>(last) && fb.pixel(0, 0) == picture.at<cv::Vec3b>(0, 0)) {
            return monotonicSeconds();
        }
        usleep(static_cast<useconds_t>(kScreenPoll * 1e6));
    }
    return -1;
}

// Camera-to-screen latency over kChanges scene changes, an upright and a
// level region in turn (backgrounds 255 and 0): from the new scene's frame
// complete to the whole new picture in the framebuffer, split at camtrack's
// VIDIOC_DQBUF of that frame.
void measureCountedLatency(CamtrackProcess& camtrack, VividLoop& camera, FrameTrace& trace) {
    constexpr int kChanges = 40;
    // s a scene stays once shown: camtrack back in its steady loop. The next
    // change comes a little later each time, so the changes fall at five
    // phases of vivid's jiffy ticks (32, 32 and 36 ms apart) and of camtrack's loop.
    constexpr double kHold = 0.2, kHoldStep = 0.007;
    constexpr int kPhases = 5;
    const Shot shots[2] = {ellipseShot({160, 120}, 90), ellipseShot({160, 120}, 0)};
    ExpectedScreen expected;
    const cv::Mat pictures[2] = {expected.after(shots[0].frame), expected.after(shots[1].frame)};
    std::vector<double> latency, waiting, drawing, switching;  // camera periods; ms
    int unmatched = 0, overtaken = 0;
    Framebuffer fb;
    for (int i = 0; i < kChanges && camtrack.running() && fb.ok(); ++i) {
        // Only the previous scene's buffer queued: the output's next period sends the new one.
        const double ready = monotonicSeconds() + kSceneTimeout;
        while (camera.shownSince() == 0 && monotonicSeconds() < ready) usleep(1000);
        trace.clear();
        const double queued = monotonicSeconds();
        camera.show(shots[i % 2].frame);
        const double shown = waitForWholePicture(camtrack, fb, pictures[i % 2]);
        if (shown < 0) {
            figure("counted latency", "not measured: the picture did not change within " + fixed(kSceneTimeout, 0) + " s");
            return;
        }
        usleep(static_cast<useconds_t>((kHold + kHoldStep * (i % kPhases)) * 1e6));
        const std::optional<SceneChange> change = findChange(trace.events(), queued, shown);
        if (!change) {
            ++unmatched;
            continue;
        }
        overtaken += change->overtaken;
        latency.push_back((shown - change->complete) / kCameraPeriod);
        waiting.push_back((change->taken - change->complete) * 1000);
        drawing.push_back((shown - change->taken) * 1000);
        switching.push_back((change->complete - change->sent) * 1000);
    }
    if (latency.empty()) {
        figure("counted latency", "not measured: no scene change matched in the trace");
        return;
    }
    figure("counted latency, camera periods, frame complete to the whole picture in the framebuffer (median / worst of " +
               std::to_string(latency.size()) + " scene changes)",
           medianAndWorst(latency, 3));
    figure("counted latency: frame complete to camtrack's VIDIOC_DQBUF, ms (median / worst)", medianAndWorst(waiting, 2));
    figure("counted latency: VIDIOC_DQBUF to the whole picture in the framebuffer, ms (median / worst)",
           medianAndWorst(drawing, 2));
    figure("counted latency: before it, the output's switch to the new scene's frame complete, ms (median / worst)",
           medianAndWorst(switching, 2));
    figure("counted latency: changes unmatched in the trace / with a later frame taken before the picture",
           std::to_string(unmatched) + " / " + std::to_string(overtaken));
}

// camtrack-view on the clean scene, measured as camtrack is, once its first
// picture is up (a white pixel in the figures' column).
void measureView(const Scene& clean, VividLoop& camera, FrameTrace& trace) {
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

// From each frame camtrack-tuio took (its capture buffer done) to the
// datagram it sent next, in camera periods; the frames without one are counted.
std::vector<double> frameToDatagram(const std::vector<FrameTrace::Event>& events, int& unmatched) {
    std::vector<double> periods;
    std::map<int, double> completed;  // capture buffer index: when it was last done
    double taken = -1;  // the completion of the frame last taken, until its datagram; -1: none waits
    for (const FrameTrace::Event& event : events) {
        if (event.kind == FrameTrace::Event::kCaptured) {
            completed[event.index] = event.at;
        } else if (event.kind == FrameTrace::Event::kTaken) {
            const auto done = completed.find(event.index);
            unmatched += taken >= 0 || done == completed.end();
            taken = done == completed.end() ? -1 : done->second;
        } else if (event.kind == FrameTrace::Event::kDatagram && taken >= 0) {
            periods.push_back((event.at - taken) / kCameraPeriod);
            taken = -1;
        }
    }
    return periods;
}

// camtrack-tuio without a screen, sending to a receiver on the board's
// loopback, measured as camtrack is on the clean scene and the moving
// marker, then the time from each frame's completion to its datagram.
void measureTuio(const std::vector<Scene>& all, VividLoop& camera, FrameTrace& trace) {
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // never read: the kernel drops the overflow
    // The initramfs leaves the loopback down, as a kernel starts it.
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    if (ioctl(receiver, SIOCGIFFLAGS, &loopback) == 0) {
        loopback.ifr_flags |= IFF_UP;
        ioctl(receiver, SIOCSIFFLAGS, &loopback);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(3333);
    bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    camera.show(all.front().frame);
    trace.clear();
    auto tuio = startTool("/usr/bin/camtrack-tuio", {"127.0.0.1"});
    const double until = monotonicSeconds() + kSceneTimeout;
    while (trace.taken().size() < 2 && tuio->running() && monotonicSeconds() < until) usleep(100000);
    if (trace.taken().size() < 2) {
        fail("counted camtrack-tuio", "took no frames; " + describeEnd(*tuio) + errTail());
        close(receiver);
        return;
    }
    for (const Scene& scene : all) {
        if (&scene == &all.front() || !scene.next.empty()) {
            measureScene(Scene{"camtrack-tuio, " + scene.name, scene.frame, scene.next}, *tuio, camera, trace, false);
        }
    }
    if (trace.traceSends()) {
        camera.show(all.front().frame);
        trace.clear();
        usleep(static_cast<useconds_t>(kWindow * 1e6));
        int unmatched = 0;
        const std::vector<FrameTrace::Event> events = trace.events();
        const std::vector<double> periods = frameToDatagram(events, unmatched);
        const size_t sends = std::count_if(events.begin(), events.end(), [](const FrameTrace::Event& event) {
            return event.kind == FrameTrace::Event::kDatagram;
        });
        figure("counted camtrack-tuio: frame complete (vb2_buf_done) to its datagram's sendto, camera periods "
               "(median / worst of " + std::to_string(periods.size()) + " frames; " + std::to_string(unmatched) +
                   " without; " + std::to_string(sends) + " sendto calls)",
               periods.empty() ? "not measured" + errTail() : medianAndWorst(periods, 4));
    } else {
        figure("counted camtrack-tuio: frame complete to sendto", "not measured: sendto cannot be traced");
    }
    tuio->sendSignal(SIGTERM);
    tuio->waitExit(kExitTimeout);
    tuio->status() == 0 ? pass("counted SIGTERM ends camtrack-tuio with status 0")
                        : fail("counted camtrack-tuio SIGTERM", describeEnd(*tuio));
    close(receiver);
}

}  // namespace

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
        FrameTrace trace;
        if (!trace.ok()) fail("counted frame trace", "the kernel's v4l2_dqbuf and vb2_buf_done events could not be enabled");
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
            if (!scene.next.empty()) {
                const int restarts = alignOutput(scene, camera);
                figure("counted " + scene.name + ": restarts of the camera's output until every frame showed",
                       restarts < 0 ? "none of them did" : std::to_string(restarts));
            }
            measureScene(scene, *camtrack, camera, trace);
        }
        measureCountedLatency(*camtrack, camera, trace);
        problems.empty() ? pass("counted pictures of the " + std::to_string(still) + " still scenes exact")
                         : fail("counted pictures", problems);
        camtrack->sendSignal(SIGTERM);
        camtrack->waitExit(kExitTimeout);
        camtrack->status() == 0 ? pass("counted SIGTERM ends camtrack with status 0")
                                : fail("counted SIGTERM", describeEnd(*camtrack));
        measureView(all.front(), camera, trace);
        measureTuio(all, camera, trace);
    }
    printf("board: DONE %d failed\n", failureCount());
    return failureCount() == 0 ? 0 : 1;
}

}  // namespace board
