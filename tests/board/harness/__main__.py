"""board-test.sh's program: boots the virtual board once per framebuffer kind and sums up the agent's results.

  board-test.sh ARCH [KIND ...]               the initramfs board (KIND: vfb, drm)
  board-test.sh ARCH --installed [--suite=SUITE] [KIND ...]
                                              Debian with camtrack's package installed by apt
                                              (KIND also drm-800x600 and nocamera; SUITE: bookworm,
                                              the default, or trixie, which has no vfb)
  board-test.sh ARCH --counted [KIND ...]     the initramfs board on an instruction-counted clock:
                                              figures in the guest's time (counted.py)
Downloads and images are kept in build-board-ARCH/ for the next run. Full emulation (TCG) only:
KVM guests hang on this kind of machine."""
import dataclasses
import os
import signal
import sys
from pathlib import Path

from . import boards, boot, counted, debian, image, installed, kernel as kernels, programs, shell

kUsage = ("usage: board-test.sh arm64|armhf|amd64 [--installed [--suite=bookworm|trixie] | --counted] "
          "[drm|vfb|drm-800x600|nocamera ...]")
kSuiteOption = "--suite="


def parseArguments(arguments: list):
    """The board (with the Debian release it runs), whether it is the installed one, and its kinds; exits with
    status 2 on a wrong command line."""
    if not arguments:
        usage(kUsage)
    if arguments[0] not in boards.kBoards:
        usage(f"board-test.sh: unknown architecture {arguments[0]}")
    board = boards.kBoards[arguments[0]]
    is_installed = arguments[1:2] == ["--installed"]
    names = arguments[2:] if is_installed else arguments[1:]
    suite = boards.kDefaultRelease
    if names and names[0].startswith(kSuiteOption) and is_installed:
        suite = names.pop(0)[len(kSuiteOption):]
        if suite not in boards.kReleases:
            usage(f"board-test.sh: unknown suite {suite} (bookworm or trixie)")
    release = boards.kReleases[suite]
    if not names:
        names = boards.defaultInstalledKinds(release) if is_installed else boards.kDefaultKinds
    for name in names:
        if name.startswith(kSuiteOption):
            usage("board-test.sh: --suite= comes right after --installed")
        if name not in boards.kKinds:
            usage(f"board-test.sh: unknown framebuffer kind {name}")
        if boards.kKinds[name].installed_only and not is_installed:
            usage(f"board-test.sh: {name} is a kind of --installed")
        if boards.kKinds[name].needs_vfb and not release.has_vfb:
            usage(f"board-test.sh: {name} needs vfb, which the {suite} board has not")
    return dataclasses.replace(board, release=release), is_installed, [boards.kKinds[name] for name in names]


def usage(message: str):
    print(message, file=sys.stderr)
    sys.exit(2)


def guestPackages(board, work: Path):
    """The kernel (unpacked), busybox and fbset for the board, downloaded once; the private apt."""
    apt = debian.PrivateApt(board.arch, work, board.release.suite)
    kernel = kernels.fetchKernel(board, apt, work)
    chosen = apt.chosen("busybox-static", "fbset")
    debs = {name: apt.download(name, chosen[name]) for name in ("busybox-static", "fbset")}
    return apt, kernel, debs


def initramfsBoards(board, kinds, work: Path) -> boot.Tally:
    build = programs.buildPrograms(board, shell.kTop)
    apt, kernel, debs = guestPackages(board, work)
    if any(kind.needs_vfb for kind in kinds):
        kernels.buildVfb(board, kernel, apt, work)
    total = boot.Tally()
    for kind in kinds:
        share = kind.name == "drm"  # qemu's screen dumps reach the agent here (vfb has no display to dump)
        initrd = image.boardImage(board, kind, build, board.sysroot(shell.kTop), kernel, debs, work, share)
        shell.say(f"board {board.arch} ({kind.name}): kernel {kernel.version}, image {debian.megabytes(initrd)} MB")
        devices = list(kind.display)
        folder = None
        if share:
            folder = work / f"share-{kind.name}"
            folder.mkdir(exist_ok=True)
            devices += ["-virtfs", f"local,path={folder},mount_tag=board,security_model=none"]
        command = boot.qemuCommand(board, kernel.image, initrd, "", *devices)
        boot.runInto(total, boot.Boot(kind.name, command, folder), work, f"  [{board.arch} {kind.name}]")
    return total


def installedBoards(board, kinds, work: Path) -> boot.Tally:
    installed.registerEmulation(board)
    build = programs.buildPrograms(board, shell.kTop)
    apt, kernel, debs = guestPackages(board, work)
    vfb = any(kind.needs_vfb for kind in kinds)
    if vfb:
        kernels.buildVfb(board, kernel, apt, work)
    deb = installed.packageFile(board, build, work)
    tarball = debian.baseRoot(board, work)
    root = installed.installedRoot(board, tarball, deb, kernel, build, work, vfb)
    initrd = image.installedInitramfs(kernel, debs, work)
    pristine = installed.diskImage(board, root, work)
    total = boot.Tally()
    for kind in kinds:
        disk = work / f"installed-{kind.name}.img"
        shell.run("cp", "--sparse=always", pristine, disk)
        devices = ["-drive", f"file={disk},format=raw,if=none,id=disk", "-device", "virtio-blk-pci,drive=disk",
                   *kind.display]
        append = f"camtrack_board.kind={kind.name}"
        if not board.release.has_vfb:
            append += " camtrack_board.restart=yes"  # systemctl restart, which vfb covers elsewhere
        command = boot.qemuCommand(board, kernel.image, initrd, append, *devices)
        shell.say(f"board {board.arch} (installed {board.release.suite}, {kind.name}): kernel {kernel.version}, "
                  f"{deb.name}")
        boot.runInto(total, boot.Boot(kind.name, command), work, f"  [{board.arch} {kind.name}]")
    return total


def stopOnTerm(number, frame):
    raise KeyboardInterrupt


def main(arguments: list) -> int:
    is_counted, arguments = counted.splitArguments(arguments)
    board, is_installed, kinds = parseArguments(arguments)
    signal.signal(signal.SIGTERM, stopOnTerm)  # clean-up on every path, as for Ctrl-C
    os.environ["PATH"] += ":/usr/sbin:/sbin"  # depmod, modprobe, mke2fs
    work = shell.kTop / f"build-board-{board.arch}"
    (work / "debs").mkdir(parents=True, exist_ok=True)
    try:
        shell.run("bash", shell.kTop / "scripts" / "install-deps.sh", f"--boards={board.arch}")
        if is_counted:
            build = programs.buildPrograms(board, shell.kTop)
            total = counted.countedBoards(board, kinds, build, guestPackages(board, work), work)
            shell.say(f"board-{board.arch} counted: {total.passed} passed, {total.failed} failed")
        elif is_installed:
            total = installedBoards(board, kinds, work)
            shell.say(f"board-{board.arch} installed {board.release.suite}: {total.passed} passed, "
                      f"{total.failed} failed")
        else:
            total = initramfsBoards(board, kinds, work)
            shell.say(f"board-{board.arch}: {total.passed} passed, {total.failed} failed")
    except shell.HarnessError as error:
        shell.warn(str(error))
        return 1
    except KeyboardInterrupt:
        shell.warn("interrupted")
        return 130
    return 0 if total.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
