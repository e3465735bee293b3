// The tools beside camtrack on the board: camtrack-record on vivid's loop replayed by camtrack-replay, and camtrack-view's screen.
#pragma once

namespace board {

// camtrack-record takes the scenes the loop shows, each frame exactly, and
// camtrack-replay of the recording gives camtrack's frame step's pictures.
void recordReplayRun();
// camtrack-view shows the tracker's sight of two bright regions exactly, the
// larger one marked, and ends in order on SIGTERM.
void viewRun();

}  // namespace board
