// The board's timings of a running camtrack: the steady loop's pace, frame age and CPU time, the camera-to-screen latency.
#pragma once

#include "camtrack_process.h"
#include "vivid_loop.h"

namespace board {

void measureSteadyLoop(CamtrackProcess& camtrack, CaptureWatch& watch);
void measureLatency(CamtrackProcess& camtrack, VividLoop& camera);

}  // namespace board
