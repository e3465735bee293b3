// The board's timings of a running camtrack: the steady loop's pace, frame age and CPU time, the camera-to-screen latency.
#include "latency.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framebuffer.h"
#include "report.h"
#include "screens.h"

namespace board {
namespace {

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// Frames per second, the age of each frame when taken and CPU time, over a steady tracked scene.
// At least kWindow seconds and kFrames frames, at most kLongest seconds:
// on a loaded machine under emulation camtrack may take a frame in several seconds.
void measureSteadyLoop(CamtrackProcess& camtrack, CaptureWatch& watch) {
    constexpr double kWindow = 10;
    constexpr double kLongest = 90;
    constexpr size_t kFrames = 10;
    watch.poll();
    const CamtrackProcess::CpuTime cpuBefore = camtrack.cpuSeconds();
    const double start = monotonicSeconds();
    std::vector<TakenFrame> taken;
    while (monotonicSeconds() - start < kLongest &&
           (monotonicSeconds() - start < kWindow || taken.size() < kFrames)) {
        for (const TakenFrame& frame : watch.poll()) taken.push_back(frame);
        usleep(1000);
    }
    const double elapsed = monotonicSeconds() - start;
    const CamtrackProcess::CpuTime cpuAfter = camtrack.cpuSeconds();
    if (taken.size() < 2) {
        figure("steady loop", "not measured: camtrack took " + std::to_string(taken.size()) + " frames in " +
                                  fixed(elapsed) + " s");
        return;
    }
    // vivid stamps a frame with its place on the camera's schedule, not with when it filled it:
    // stream start + sequence x period, plus 90 % of a period for the end of exposure (its
    // default). It fills frame n from (n - 1/2) periods on, so a frame taken as soon as it is
    // filled reads 30 to 47 ms below zero at 30 frames/s; a negative age is no fault.
    std::vector<double> ages;
    for (const TakenFrame& frame : taken) ages.push_back((frame.seen - frame.stamp) * 1000);
    const double cameraRate = (taken.back().sequence - taken.front().sequence) /
                              (taken.back().stamp - taken.front().stamp);
    figure("camera frames per second (sequence numbers over time stamps)", fixed(cameraRate));
    figure("frames per second camtrack takes at a 30 frames/s camera", fixed(taken.size() / elapsed));
    figure("frame age when taken, ms after vivid's stamp (median / worst, " + std::to_string(ages.size()) + " frames)",
           fixed(median(ages), 1) + " / " + fixed(*std::max_element(ages.begin(), ages.end()), 1));
    const double perFrame = 1000.0 / taken.size();
    figure("camtrack CPU time per frame, ms (user + system)",
           fixed((cpuAfter.user - cpuBefore.user) * perFrame, 1) + " + " +
               fixed((cpuAfter.system - cpuBefore.system) * perFrame, 1));
}

// Alternates a level and an upright region and times the background's flip
// from the moment the camera's output switched.
void measureLatency(CamtrackProcess& camtrack, VividLoop& camera) {
    constexpr int kChanges = 20;
    constexpr double kLatencyTimeout = 90;  // four stale frames at a frame in several seconds
    const Shot level = ellipseShot({160, 120}, 0), upright = ellipseShot({160, 120}, 90);
    std::vector<double> periods;
    for (int i = 0; i < kChanges && camtrack.running(); ++i) {
        const Shot& shot = i % 2 == 0 ? upright : level;
        camera.show(shot.frame);
        const double deadline = monotonicSeconds() + kLatencyTimeout;
        double since = 0;
        Framebuffer fb;
        while (fb.ok() && monotonicSeconds() < deadline) {
            if (since == 0) since = camera.shownSince();
            if (fb.pixel(kBackgroundProbe.x, kBackgroundProbe.y)[0] == shot.grey) break;
            usleep(500);
        }
        const double flipped = monotonicSeconds();
        if (since == 0 || flipped >= deadline) {
            figure("camera-to-screen latency", "not measured: the background did not flip to " +
                                                   std::to_string(shot.grey) + " within " +
                                                   fixed(kLatencyTimeout, 0) + " s");
            return;
        }
        periods.push_back((flipped - since) / kCameraPeriod);
        usleep(300000);  // let the loop take a few frames of the scene
    }
    if (periods.empty()) return;
    figure("camera-to-screen latency, camera periods (median / worst of " + std::to_string(periods.size()) + ")",
           fixed(median(periods), 1) + " / " + fixed(*std::max_element(periods.begin(), periods.end()), 1));
}

}  // namespace board
