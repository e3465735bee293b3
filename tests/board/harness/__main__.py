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

USAGE = ("usage: board-test.sh arm64|armhf|amd64 [--installed [--suite=bookworm|trixie] | --counted] "
         "[drm|vfb|drm-800x600|nocamera ...]")
SUITE_OPTION = "--suite="
# The boards a command line asks for: the initramfs one, the installed one, the counted one.
INITRAMFS, INSTALLED, COUNTED = "initramfs", "installed", "counted"


def parse_arguments(arguments: list):
    """The board (with the Debian release it runs), which of the boards (INITRAMFS, INSTALLED, COUNTED) and its
    kinds; exits with status 2 on a wrong command line."""
    if not arguments:
        usage(USAGE)
    if arguments[0] not in boards.BOARDS:
        usage(f"board-test.sh: unknown architecture {arguments[0]}")
    board = boards.BOARDS[arguments[0]]
    mode = {"--installed": INSTALLED, counted.OPTION: COUNTED}.get(arguments[1] if len(arguments) > 1 else "",
                                                                   INITRAMFS)
    names = arguments[1:] if mode == INITRAMFS else arguments[2:]
    if mode == COUNTED and "--installed" in names:
        usage("board-test.sh: --counted runs the initramfs board, not --installed")
    suite = boards.DEFAULT_RELEASE
    if names and names[0].startswith(SUITE_OPTION) and mode == INSTALLED:
        suite = names.pop(0)[len(SUITE_OPTION):]
        if suite not in boards.RELEASES:
            usage(f"board-test.sh: unknown suite {suite} (bookworm or trixie)")
    release = boards.RELEASES[suite]
    if not names:
        names = boards.default_installed_kinds(release) if mode == INSTALLED else boards.DEFAULT_KINDS
    for name in names:
        if name.startswith(SUITE_OPTION):
            usage("board-test.sh: --suite= comes right after --installed")
        if name not in boards.KINDS:
            usage(f"board-test.sh: unknown framebuffer kind {name}")
        if boards.KINDS[name].installed_only and mode != INSTALLED:
            usage(f"board-test.sh: {name} is a kind of --installed")
        if boards.KINDS[name].needs_vfb and not release.has_vfb:
            usage(f"board-test.sh: {name} needs vfb, which the {suite} board has not")
    return dataclasses.replace(board, release=release), mode, [boards.KINDS[name] for name in names]


def usage(message: str):
    print(message, file=sys.stderr)
    sys.exit(2)


def guest_packages(board, work: Path):
    """The kernel (unpacked), busybox and fbset for the board, downloaded once; the private apt."""
    apt = debian.PrivateApt(board.arch, work, board.release.suite)
    kernel = kernels.fetch_kernel(board, apt, work)
    chosen = apt.chosen("busybox-static", "fbset")
    debs = {name: apt.download(name, chosen[name]) for name in ("busybox-static", "fbset")}
    return apt, kernel, debs


def initramfs_boards(board, kinds, work: Path) -> boot.Tally:
    build = programs.build_programs(board, shell.TOP)
    apt, kernel, debs = guest_packages(board, work)
    if any(kind.needs_vfb for kind in kinds):
        kernels.build_vfb(board, kernel, apt, work)
    total = boot.Tally()
    for kind in kinds:
        share = kind.name == "drm"  # qemu's screen dumps reach the agent here (vfb has no display to dump)
        initrd = image.board_image(board, kind, build, board.sysroot(shell.TOP), kernel, debs, work, share)
        shell.say(f"board {board.arch} ({kind.name}): kernel {kernel.version}, image {debian.megabytes(initrd)} MB")
        devices = list(kind.display)
        folder = None
        if share:
            folder = work / f"share-{kind.name}"
            folder.mkdir(exist_ok=True)
            devices += ["-virtfs", f"local,path={folder},mount_tag=board,security_model=none"]
        command = boot.qemu_command(board, kernel.image, initrd, "", *devices)
        boot.run_into(total, boot.Boot(kind.name, command, folder), work, f"  [{board.arch} {kind.name}]")
    return total


def installed_boards(board, kinds, work: Path) -> boot.Tally:
    installed.register_emulation(board)
    build = programs.build_programs(board, shell.TOP)
    apt, kernel, debs = guest_packages(board, work)
    vfb = any(kind.needs_vfb for kind in kinds)
    if vfb:
        kernels.build_vfb(board, kernel, apt, work)
    deb = installed.package_file(board, build, work)
    tarball = debian.base_root(board, work)
    root = installed.installed_root(board, tarball, deb, kernel, build, work, vfb)
    initrd = image.installed_initramfs(kernel, debs, work)
    pristine = installed.disk_image(board, root, work)
    total = boot.Tally()
    for kind in kinds:
        disk = work / f"installed-{kind.name}.img"
        shell.run("cp", "--sparse=always", pristine, disk)
        devices = ["-drive", f"file={disk},format=raw,if=none,id=disk", "-device", "virtio-blk-pci,drive=disk",
                   *kind.display]
        append = f"camtrack_board.kind={kind.name}"
        if not board.release.has_vfb:
            append += " camtrack_board.restart=yes"  # systemctl restart, which vfb covers elsewhere
        command = boot.qemu_command(board, kernel.image, initrd, append, *devices)
        shell.say(f"board {board.arch} (installed {board.release.suite}, {kind.name}): kernel {kernel.version}, "
                  f"{deb.name}")
        boot.run_into(total, boot.Boot(kind.name, command), work, f"  [{board.arch} {kind.name}]")
    return total


def stop_on_term(number, frame):
    raise KeyboardInterrupt


def main(arguments: list) -> int:
    board, mode, kinds = parse_arguments(arguments)
    signal.signal(signal.SIGTERM, stop_on_term)  # clean-up on every path, as for Ctrl-C
    os.environ["PATH"] += ":/usr/sbin:/sbin"  # depmod, modprobe, mke2fs
    work = shell.TOP / f"build-board-{board.arch}"
    (work / "debs").mkdir(parents=True, exist_ok=True)
    try:
        shell.run("bash", shell.TOP / "scripts" / "install-deps.sh", f"--boards={board.arch}")
        if mode == COUNTED:
            build = programs.build_programs(board, shell.TOP)
            total = counted.counted_boards(board, kinds, build, guest_packages(board, work), work)
            shell.say(f"board-{board.arch} counted: {total.passed} passed, {total.failed} failed")
        elif mode == INSTALLED:
            total = installed_boards(board, kinds, work)
            shell.say(f"board-{board.arch} installed {board.release.suite}: {total.passed} passed, "
                      f"{total.failed} failed")
        else:
            total = initramfs_boards(board, kinds, work)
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
