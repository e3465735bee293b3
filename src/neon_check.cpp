// Stops camtrack's ARM build with one line, instead of an illegal instruction, on a core without NEON.
//
// OpenCV is built with NEON in its baseline on armhf, and its own static
// initialisers already use it, so the check must run before them: a
// constructor with a priority is sorted by the linker ahead of every
// unprioritised one, those of the static OpenCV archives included. This file
// is compiled with Debian's flags, without NEON, and uses only the C library.
// Each program links its own copy, which sets CAMTRACK_NO_NEON_PREFIX,
// CAMTRACK_NO_NEON_FD and CAMTRACK_NO_NEON_STATUS to its own way of failing.
#if defined(__arm__)

#include <sys/auxv.h>
#include <unistd.h>

namespace {

__attribute__((constructor(101))) void requireNeon() {
    if (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) {
        return;
    }
    static const char kLine[] =
        CAMTRACK_NO_NEON_PREFIX "this processor has no NEON, which camtrack's ARM build needs\n";
    ssize_t written = write(CAMTRACK_NO_NEON_FD, kLine, sizeof kLine - 1);
    (void)written;
    // Nothing of the program has started yet, so there is nothing to undo.
    _exit(CAMTRACK_NO_NEON_STATUS);
}

}  // namespace

#endif
