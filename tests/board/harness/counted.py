"""The counted board: the initramfs board on qemu's instruction-counted clock, where the agent measures instead of checking.

  board-test.sh ARCH --counted [KIND ...]     KIND: vfb, drm (default: both)
The guest's time advances one nanosecond per instruction (-icount shift=0): one core of one
instruction a cycle at 1 GHz that never waits for memory, a floor under a real in-order core.
With sleep=off an idle guest's time jumps to its next timer, so idle time costs no host time."""
import dataclasses
import sys
from pathlib import Path

from . import boards, boot, debian, image, kernel as kernels, shell

kOption = "--counted"
kAppend = "camtrack_board.counted=1"  # the agent's cue (/proc/cmdline)
# One core: on the counted clock every vCPU's instructions advance the same time, so a second
# vCPU would not add a core, only take turns with the first.
kCpus = 1


def splitArguments(arguments: list):
    """Whether ARGUMENTS ask for the counted board, and the command line without the option."""
    if arguments[1:2] != [kOption]:
        return False, arguments
    if "--installed" in arguments:
        print("board-test.sh: --counted runs the initramfs board, not --installed", file=sys.stderr)
        sys.exit(2)
    return True, arguments[:1] + arguments[2:]


def countedBoard(board: boards.Board) -> boards.Board:
    return dataclasses.replace(board, clock=boards.kCountedClock)


def countedCommand(board: boards.Board, kind: boards.Kind, kernel_image: Path, initrd: Path) -> list:
    return boot.qemuCommand(countedBoard(board), kernel_image, initrd, kAppend, *kind.display, cpus=kCpus)


def countedBoards(board, kinds, build: Path, packages, work: Path) -> boot.Tally:
    """One counted boot per kind, from the same image as the initramfs board's (without its shared folder)."""
    apt, kernel, debs = packages
    if any(kind.needs_vfb for kind in kinds):
        kernels.buildVfb(board, kernel, apt, work)
    total = boot.Tally()
    for kind in kinds:
        initrd = image.boardImage(board, kind, build, board.sysroot(shell.kTop), kernel, debs, work, False)
        shell.say(f"board {board.arch} (counted, {kind.name}): kernel {kernel.version}, "
                  f"image {debian.megabytes(initrd)} MB")
        boot.runInto(total, boot.Boot(f"counted-{kind.name}", countedCommand(board, kind, kernel.image, initrd)),
                     work, f"  [{board.arch} counted {kind.name}]")
    return total
