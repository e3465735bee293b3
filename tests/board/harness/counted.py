"""The counted board: the initramfs board on qemu's instruction-counted clock, the agent measuring, not checking.

  board-test.sh ARCH --counted [KIND ...]     KIND: vfb, drm (default: both)
The guest's time advances one nanosecond per instruction (-icount shift=0): one core of one
instruction a cycle at 1 GHz that never waits for memory, a floor under a real in-order core.
With sleep=off an idle guest's time jumps to its next timer, so idle time costs no host time."""
import dataclasses
from pathlib import Path

from . import boards, boot, debian, image, kernel as kernels, shell

OPTION = "--counted"  # board-test.sh ARCH --counted, read by __main__.parse_arguments
APPEND = "camtrack_board.counted=1"  # the agent's cue (/proc/cmdline)
# One core: on the counted clock every vCPU's instructions advance the same time, so a second
# vCPU would not add a core, only take turns with the first.
CPUS = 1


def counted_board(board: boards.Board) -> boards.Board:
    return dataclasses.replace(board, clock=boards.COUNTED_CLOCK)


def counted_command(board: boards.Board, kind: boards.Kind, kernel_image: Path, initrd: Path) -> list:
    return boot.qemu_command(counted_board(board), kernel_image, initrd, APPEND, *kind.display, cpus=CPUS)


def counted_boards(board, kinds, build: Path, packages, work: Path) -> boot.Tally:
    """One counted boot per kind, from the same image as the initramfs board's (without its shared folder)."""
    apt, kernel, debs = packages
    if any(kind.needs_vfb for kind in kinds):
        kernels.build_vfb(board, kernel, apt, work)
    total = boot.Tally()
    for kind in kinds:
        initrd = image.board_image(board, kind, build, board.sysroot(shell.TOP), kernel, debs, work, False)
        shell.say(f"board {board.arch} (counted, {kind.name}): kernel {kernel.version}, "
                  f"image {debian.megabytes(initrd)} MB")
        boot.run_into(total, boot.Boot(f"counted-{kind.name}", counted_command(board, kind, kernel.image, initrd)),
                      work, f"  [{board.arch} counted {kind.name}]")
    return total
