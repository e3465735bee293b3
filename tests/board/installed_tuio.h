// The installed board's camtrack-tuio unit: started by the README's command, it sends the camera's light to the board's own loopback.
#pragma once

#include "installed_recovery.h"

namespace board {

// Expects camtrack.service enabled, and leaves it so (stopped); the
// camtrack-tuio unit is left disabled and stopped.
void checkTuioUnit(PluggableCamera& camera);

}  // namespace board
