// The board agent on the installed system: camtrack started by its unit, the package installed by apt.
#pragma once

namespace board {

// Runs the installed system's scenarios for the kind on the kernel's command line.
int installedMain();

}  // namespace board
