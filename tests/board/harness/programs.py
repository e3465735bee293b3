"""What the guests need from the host: its packages, and camtrack and the agent built for the board."""
import os
import subprocess
from pathlib import Path

from . import shell


def installHostPackages(board, installed: bool):
    packages = [board.qemu_package, "cpio", "kmod"]
    if board.qemu_user:
        packages.append("qemu-user-static")  # the target's loader lists the libraries
    if installed:
        packages += ["mmdebstrap", "arch-test", "e2fsprogs"]
    missing = [name for name in dict.fromkeys(packages) if not hostHas(name)]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        shell.run(*sudo, "apt-get", "update", "-q")
        shell.run(*sudo, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
                  "-o", "DPkg::Lock::Timeout=600", "--no-install-recommends", *missing)


def hostHas(package: str) -> bool:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    return "ok installed" in status


def buildPrograms(board, top: Path) -> Path:
    """camtrack and the agent from the board's build, on the minimal OpenCV the package ships,
    configured as test.sh and cross-test.sh configure it; the build tree."""
    build, sysroot = board.build(top), board.sysroot(top)
    scripts = top / "scripts"
    if board.arch == "amd64":
        shell.run("bash", scripts / "install-deps.sh", "--tests")
        target = []
    else:
        shell.run("bash", scripts / "install-deps.sh", f"--cross={board.arch}")
        if not sysroot.is_dir():
            shell.run("bash", scripts / "cross-sysroot.sh", board.arch, f"build-debian-{board.arch}", cwd=top)
        target = [f"-DCMAKE_TOOLCHAIN_FILE={top}/cmake/toolchains/{board.arch}.cmake", f"-DCMAKE_SYSROOT={sysroot}"]
    opencv = shell.output("bash", scripts / "build-opencv.sh", board.arch).strip()
    sdl = shell.output("bash", scripts / "build-sdl.sh", board.arch).strip()
    shell.run("cmake", "-S", top, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=ON",
              *target, f"-DOpenCV_DIR={opencv}", f"-DSDL_DIR={sdl}", quiet=True)
    shell.run("cmake", "--build", build, "-j", str(len(os.sched_getaffinity(0))),
              "--target", "camtrack", "camtrack_board_agent", "camtrack-console-reset")
    return build
