"""The installed board's disk: Debian's base root, camtrack's package installed into it by apt, the agent, the drivers.

camtrack's .deb goes in with apt-get without recommended packages, so that its declared Depends
decide what comes in and a package that forgot a program its unit runs fails here. The unit is
enabled as the README says; the agent runs as a service of its own (not part of the package).
No network in the guest: what it installs again comes from the .deb copied into the image."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from . import debian, image, kernel as kernels, shell

IMAGE_SIZE = "1500M"
AGENT_UNIT = "camtrack-board-agent.service"
MODULES = ("vivid", "uinput", "joydev", "evdev", "virtio_gpu", "virtio_blk", "virtio_pci", "ext4", "crc32c_generic")
SOURCES = ("src", "tools", "packaging", "CMakeLists.txt")


def register_emulation(board):
    """Foreign roots run their maintainer scripts through qemu's user-mode emulation (scripts/lib/debian-root.sh)."""
    shell.library("debian-root.sh", "registerEmulation", board.arch)


def package_file(board, build: Path, work: Path) -> Path:
    """camtrack's .deb for the board as package.sh (or cross-test.sh: the same bytes) leaves it, made again
    when the sources are newer."""
    deb = current_package(board)
    if deb is None or newer_sources(deb):
        log = work / "package.log"
        print(f"board {board.arch} (installed): the package is made first (log: {log})", file=sys.stderr, flush=True)
        with open(log, "w") as out:
            try:
                shell.run("bash", shell.TOP / "scripts" / "package.sh", board.arch, cwd=shell.TOP, log=out)
            except shell.HarnessError:
                shell.show_tail(log)
                raise
        deb = current_package(board)
    if deb is None:
        raise shell.HarnessError(f"no camtrack package in {build}")
    return deb


def current_package(board):
    found = shell.library("package-file.sh", "packageFiles", board.arch).split()
    return shell.TOP / found[0] if found else None


def newer_sources(deb: Path) -> bool:
    made = deb.stat().st_mtime
    for name in SOURCES:
        top = shell.TOP / name
        for folder, _, files in os.walk(top) if top.is_dir() else [(top.parent, [], [top.name])]:
            if any((Path(folder) / file).stat().st_mtime > made for file in files):
                return True
    return False


def in_root(root: Path, *command, log=None):
    """Runs COMMAND in ROOT under chroot (emulated for a foreign architecture)."""
    shell.run("chroot", root, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
              "DEBIAN_FRONTEND=noninteractive", "LC_ALL=C", *command, log=log)


def package_count(root: Path) -> int:
    return len(shell.output("chroot", root, "dpkg-query", "-W").splitlines())


@contextlib.contextmanager
def mounted(root: Path, archives: Path):
    """apt's archive cache kept outside, /proc and a terminal for apt, unmounted again on every path."""
    mounts = []
    try:
        for source, target, options in ((archives, "var/cache/apt/archives", ("--bind",)),
                                        ("proc", "proc", ("-t", "proc")),
                                        ("devpts", "dev/pts", ("-t", "devpts", "-o", "newinstance"))):
            (root / target).mkdir(parents=True, exist_ok=True)
            shell.run("mount", *options, source, root / target)
            mounts.append(root / target)
        yield
    finally:
        for target in reversed(mounts):
            if not shell.succeeds("umount", target):
                shell.succeeds("umount", "-l", target)


def unmount_below(root: Path):
    with open("/proc/mounts") as mounts:
        targets = [line.split()[1] for line in mounts if line.split()[1].startswith(f"{root}/")]
    for target in reversed(targets):
        shell.succeeds("umount", "-l", target)


def install_package(root: Path, deb: Path, work: Path):
    """apt-get install ./DEB in ROOT."""
    shutil.copy(deb, root / "root")
    apt_install(root, work, work / "installed-apt.log", f"/root/{deb.name}")


def apt_install(root: Path, work: Path, log_path: Path, *packages):
    """apt-get install PACKAGES in ROOT, once more with new lists if the base's are older than the mirror's files."""
    shutil.copy("/etc/resolv.conf", root / "etc/resolv.conf")
    install = ("apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "--no-install-recommends",
               *packages)
    (work / "apt-archives/partial").mkdir(parents=True, exist_ok=True)
    with mounted(root, work / "apt-archives"), open(log_path, "w") as log:
        try:
            in_root(root, *install, log=log)
        except shell.HarnessError:
            in_root(root, "apt-get", "update", "-q", log=log)
            try:
                in_root(root, *install, log=log)
            except shell.HarnessError:
                shell.show_tail(log_path)
                raise
    (root / "etc/resolv.conf").unlink()


def apt_space(log: Path) -> str:
    """What apt said the install adds on disk, the last time in LOG."""
    said = re.findall(r"After this operation, (.*) of additional disk space will be used", log.read_text())
    return said[-1] if said else "not said"


def installed_root(board, tarball: Path, deb: Path, kernel, build: Path, work: Path, vfb: bool) -> Path:
    """The base root with camtrack's package installed by apt, its unit enabled, the agent and the kernel's modules."""
    root = work / "installed-root"
    unmount_below(root)  # what a run that was killed left mounted
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir()
    started = time.monotonic()
    shell.run("tar", "-xf", tarball, "-C", root)
    base_count, base_size = package_count(root), debian.megabytes(root)
    install_package(root, deb, work)
    count, size = package_count(root), debian.megabytes(root)
    recommends = shell.output("dpkg-deb", "-f", deb, "Recommends").strip()
    shell.say(f"board {board.arch} (installed): FIGURE package installed by apt in "
              f"{round(time.monotonic() - started)} s: {count - base_count} packages added to the base's "
              f"{base_count}, {size - base_size} MB added to {base_size} MB (apt's caches included; "
              f"the packages themselves: {apt_space(work / 'installed-apt.log')})")
    shell.say(f"board {board.arch} (installed): installed without recommended packages "
              f"(the package recommends: {recommends or 'nothing'})")
    # The camera's controls, which the README has a user set from a drop-in for camtrack's unit.
    apt_install(root, work, work / "installed-apt-tools.log", "v4l-utils")
    (root / "etc/hostname").write_text("board\n")
    enable(root, "camtrack.service")  # as the README tells a user
    # The agent logs in on tty1 as a person would: root without a password, on this test disk only.
    in_root(root, "passwd", "--quiet", "--delete", "root")
    install_agent(board, root, build)
    image.guest_file("camtrack-board.conf", root, image.MODULE_OPTIONS)
    kernels.install_modules(kernel, root, MODULES + (("vfb",) if vfb else ()))  # vfb only when built
    return root


def enable(root: Path, unit: str):
    lines = shell.output("chroot", root, "systemctl", "enable", unit, stderr=subprocess.STDOUT)
    shell.pass_on(lines, "Created symlink")


def install_agent(board, root: Path, build: Path):
    """The agent where its unit (tests/board/guest/) starts it, the unit enabled, no login prompt on the serial
    console."""
    image.guest_file(AGENT_UNIT, root, f"etc/systemd/system/{AGENT_UNIT}")
    agent = agent_path(image.GUEST_FILES / AGENT_UNIT)
    image.guest_binary(build / "tests/board/camtrack_board_agent", root, agent.lstrip("/"))
    (root / "var/lib/camtrack-board").mkdir(parents=True, exist_ok=True)
    enable(root, AGENT_UNIT)
    # A login prompt on the serial console would hang the line up under the agent's output.
    getty = root / f"etc/systemd/system/serial-getty@{board.console}.service"
    getty.unlink(missing_ok=True)
    getty.symlink_to("/dev/null")


def agent_path(unit: Path) -> str:
    """The program the unit's ExecStart= runs."""
    for line in unit.read_text().splitlines():
        if line.startswith("ExecStart="):
            return line[len("ExecStart="):].split()[0]
    raise shell.HarnessError(f"{unit.name} starts no program")


def disk_image(board, root: Path, work: Path) -> Path:
    """The ext4 disk made from the root: the pristine image each boot kind starts from."""
    started = time.monotonic()
    disk = work / "installed.img"
    disk.unlink(missing_ok=True)
    shell.run("truncate", "-s", IMAGE_SIZE, disk)
    shell.run("mke2fs", "-q", "-F", "-t", "ext4", "-L", "board", "-d", root, disk)
    shell.say(f"board {board.arch} (installed): FIGURE disk image made in {round(time.monotonic() - started)} s, "
              f"{debian.megabytes(root)} MB of files")
    return disk
