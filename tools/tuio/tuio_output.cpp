// The TUIO sender: the light's geometry on the display, its sessions and frame numbers, and when a bundle goes.
#include "tuio_output.h"

#include <sys/random.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "screen_map.h"
#include "tool_command_line.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// While nothing is tracked, an empty alive goes at least this often, so that
// a client that missed the light's removal drops it soon.
constexpr double kIdleAliveSeconds = 0.5;
// Frame sequence numbers: 40 a second, above the loop's 30.
constexpr int64_t kSequencePerSecond = 40;
constexpr int64_t kSequenceEpoch = 1767225600;  // 2026-01-01T00:00:00Z
constexpr int64_t kSequenceModulus = INT32_MAX;  // numbers 1 to INT32_MAX

double monotonicSeconds(const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; }

struct Vector {
    double x;
    double y;
};

// The display vector from camera point a to b, or nothing where either has
// no finite image.
std::optional<Vector> mappedSpan(CameraPoint a, CameraPoint b) {
    const std::optional<DisplayPoint> from = cameraToDisplay(a);
    const std::optional<DisplayPoint> to = cameraToDisplay(b);
    if (!from || !to) {
        return std::nullopt;
    }
    const Vector span{double(to->x) - from->x, double(to->y) - from->y};
    if (!std::isfinite(span.x) || !std::isfinite(span.y)) {
        return std::nullopt;
    }
    return span;
}

// The display vector of the camera axis (ux, uy), half-length h, through c.
std::optional<Vector> mappedAxis(CameraPoint c, double ux, double uy, double h) {
    return mappedSpan({static_cast<float>(c.x - ux * h), static_cast<float>(c.y - uy * h)},
                      {static_cast<float>(c.x + ux * h), static_cast<float>(c.y + uy * h)});
}

}  // namespace

std::optional<TuioLight> lightOnDisplay(const Detection& detection,
                                        const std::optional<DisplayPoint>& mapped) {
    if (!detection.found || !mapped || !(mapped->x >= 0.0f && mapped->x < kDisplayWidth) ||
        !(mapped->y >= 0.0f && mapped->y < kDisplayHeight)) {
        return std::nullopt;
    }
    TuioLight light{};
    light.x = mapped->x / kDisplayWidth;
    light.y = mapped->y / kDisplayHeight;
    const double radians = detection.angle * kPi / 180.0;
    const double ux = std::cos(radians), uy = std::sin(radians);
    const CameraPoint c = detection.centroid;
    // Directions from a span of one camera pixel each way; lengths from the
    // whole axes, which the homography stretches unevenly.
    const std::optional<Vector> along = mappedAxis(c, ux, uy, 1.0);
    const std::optional<Vector> across = mappedAxis(c, -uy, ux, 1.0);
    const std::optional<Vector> width = mappedAxis(c, ux, uy, detection.width / 2.0);
    const std::optional<Vector> height = mappedAxis(c, -uy, ux, detection.height / 2.0);
    if (along && across && width && height) {
        double angle = std::atan2(along->y, along->x);  // y down: clockwise on the display
        angle = std::fmod(angle + 2.0 * kPi, kPi);
        light.angle = static_cast<float>(angle);
        light.width = static_cast<float>(std::hypot(width->x, width->y) / kDisplayWidth);
        light.height = static_cast<float>(std::hypot(height->x, height->y) / kDisplayHeight);
        // Two spans of two camera pixels each: their cross product over 4
        // is the display area of one square camera pixel there.
        const double scale = std::fabs(along->x * across->y - along->y * across->x) / 4.0;
        light.area = static_cast<float>(detection.area * scale / (double(kDisplayWidth) * kDisplayHeight));
    }
    return light;
}

int32_t FrameSequence::next() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ticks =
        (now.tv_sec - kSequenceEpoch) * kSequencePerSecond + now.tv_nsec / (1'000'000'000 / kSequencePerSecond);
    const int32_t clock = static_cast<int32_t>(ticks > 0 ? ticks % kSequenceModulus + 1 : 1);
    // The clock, unless it is not past the last number (two bundles within a
    // 40th, a clock set back a little); a clock far behind is its wrap.
    const int32_t counted = last_ == INT32_MAX ? 1 : last_ + 1;
    last_ = clock > last_ || last_ - clock > INT32_MAX / 2 ? clock : counted;
    return last_;
}

int32_t newSessionId(int32_t before) {
    uint32_t bits = static_cast<uint32_t>(before);
    // GRND_NONBLOCK: this early in a boot the kernel's pool may not yet be
    // ready; the clock's nanoseconds then stand in.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        bits = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec * 2654435761u);
    }
    int32_t id = static_cast<int32_t>(bits & 0x7fffffff);
    if (id == before || id == 0) {
        id = before == INT32_MAX ? 1 : before + 1;
    }
    return id;
}

TuioOutput::TuioOutput(Receivers& receivers, TuioProfile profile, std::string source)
    : receivers_(receivers), profile_(profile), source_(std::move(source)) {
    sendNothingTracked();
}

bool TuioOutput::take(const TakenFrame& frame) {
    light_ = lightOnDisplay(frame.tracking.detection, frame.mapped);
    if (light_) {
        if (!tracked_) {
            session_ = newSessionId(session_);
        }
        light_->session = session_;
    }
    return true;
}

bool TuioOutput::show() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (light_ || tracked_ || monotonicSeconds(now) - monotonicSeconds(lastSent_) >= kIdleAliveSeconds) {
        send(light_);
    }
    return true;
}

void TuioOutput::sendNothingTracked() { send(std::nullopt); }

void TuioOutput::send(const std::optional<TuioLight>& light) {
    Datagram datagram;
    const size_t size = writeBundle(profile_, source_, light, sequence_.next(), datagram);
    for (const SendNews& news : receivers_.send(datagram.data(), size)) {
        if (news.kind == SendNews::Kind::kFailing) {
            say("sending to " + news.receiver->name + ": " + std::strerror(news.error) +
                " (the bundles to it are dropped until it works)");
        } else {
            say("sending to " + news.receiver->name + " works again");
        }
    }
    tracked_ = light.has_value();
    clock_gettime(CLOCK_MONOTONIC, &lastSent_);
}
