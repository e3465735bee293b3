#!/bin/bash
# Boots a virtual board under qemu and runs the unmodified camtrack there against the kernel's own drivers.
#   board-test.sh ARCH [KIND ...]     ARCH: arm64, armhf or amd64; KIND: drm, vfb (default: all the board has)
#   board-test.sh ARCH --installed [--suite=bookworm|trixie] [KIND ...]
#                                     Debian 12 (bookworm, the default) or 13 (trixie) with camtrack's
#                                     package installed by apt, started by its unit; KIND also
#                                     drm-800x600, a fixed framebuffer the unit cannot set, and nocamera,
#                                     vfb on a board without a camera (default: vfb drm drm-800x600
#                                     nocamera; on trixie, whose ARM kernels have no vfb, drm drm-800x600)
#   board-test.sh ARCH --counted [KIND ...]
#                                     the initramfs board on qemu's instruction-counted clock, its
#                                     figures in guest time (tests/board/harness/counted.py)
# The guest is Debian 12's kernel for ARCH with a busybox initramfs holding
# camtrack, the libraries it needs and the test agent (tests/board/), all
# from ARCH's build (build-ARCH/, or build/ for amd64). The camera is vivid
# (its output looped to its input), the joystick a uinput game pad, the
# screen /dev/fb0: vfb at 24 bits (built here from Debian's kernel source for
# the ARM kernels, which do not carry it) or a DRM framebuffer (qemu's
# virtio-gpu, 32 bits, fixed at 854x480). One boot per KIND; each prints its
# scenarios' lines and figures, then a summary; the status is non-zero on any
# failure. The harness itself is tests/board/harness/, the guest's scripts
# tests/board/guest/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The harness's own needs; it adds the board's emulators (--boards=ARCH).
bash scripts/install-deps.sh --boards
# No bytecode caches in the source tree.
PYTHONPATH=$PWD/tests/board PYTHONDONTWRITEBYTECODE=1 exec python3 -m harness "$@"
