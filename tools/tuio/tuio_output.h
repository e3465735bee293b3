// camtrack-tuio's sender as an output of the capture loop: the tracked light as TUIO 1.1, to every receiver.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "capture_loop.h"
#include "receivers.h"
#include "tracking_types.h"
#include "tuio_bundle.h"

// The light as TUIO gives it, from a detection and its mapped centroid, with
// session 0; nothing unless the centroid lies on the display (0 <= x < 854,
// 0 <= y < 480 in unrounded display pixels): a light off the display is not
// tracked. The angle is the fitted ellipse's axis mapped to the display, 0 to
// pi (an axis has no head); width is that axis's length, height the other's,
// over 854 and 480; the area is the outline's, scaled as the mapping scales
// it at the centroid.
std::optional<TuioLight> lightOnDisplay(const Detection& detection,
                                        const std::optional<DisplayPoint>& mapped);

// Frame sequence numbers that only grow, also across a restart: each is the
// wall clock in 40ths of a second since 2026 unless that is not past the
// last one. The loop takes at most 31 frames a second, so the count keeps to
// the clock, and a new run goes on above the last one's. After 621 days the
// number wraps round to 1, which clients take as a sender that started again.
class FrameSequence {
public:
    int32_t next();

private:
    int32_t last_ = 0;
};

// A new session id: 31 random bits from the kernel, never the one before. A
// restart, or another board, draws its own, so that no client takes two
// lights for one (they meet the same id about once in 2^31 sessions).
int32_t newSessionId(int32_t before);

class TuioOutput {
public:
    // Sends the empty alive that tells every receiver that nothing is tracked.
    TuioOutput(Receivers& receivers, TuioProfile profile, std::string source);

    // Takes the frame's light; a light found after none gets a new session.
    bool take(const TakenFrame& frame);
    // Sends the frame's bundle: every frame while tracked, at once when the
    // light is lost, then every half second while nothing is tracked.
    bool show();
    // An empty alive: for every end the tool makes, so that no client keeps
    // a light that is gone.
    void sendNothingTracked();

private:
    void send(const std::optional<TuioLight>& light);

    Receivers& receivers_;
    TuioProfile profile_;
    std::string source_;
    FrameSequence sequence_;
    std::optional<TuioLight> light_;  // this frame's
    bool tracked_ = false;            // the last bundle sent carried a light
    int32_t session_ = 0;
    timespec lastSent_{};  // CLOCK_MONOTONIC
};
