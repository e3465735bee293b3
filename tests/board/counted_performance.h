// The board agent's counted mode: camtrack's frame rate, CPU share and start-up per scene, and its latency, in the guest's own time.
#pragma once

#include <string>

namespace board {

// Whether the guest was booted for counting (camtrack_board.counted=1 on the kernel's command line).
bool countedBoot();
// Runs camtrack on each scene, then times scene changes; prints the figures and "board: DONE"; the agent's exit status.
int countedMain(const std::string& kind);

}  // namespace board
