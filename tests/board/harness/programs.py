"""What the guests need from the host: camtrack and the agent built for the board."""
import os
from pathlib import Path

from . import shell

# The tools beside camtrack that the board checks too (build/tools/).
TOOLS = ("camtrack-record", "camtrack-replay", "camtrack-view", "camtrack-tuio")


def build_programs(board, top: Path) -> Path:
    """camtrack, the TOOLS and the agent from the board's build, on the minimal OpenCV the package ships,
    configured as test.sh and cross-test.sh configure it; the build tree."""
    build, sysroot = board.build(top), board.sysroot(top)
    scripts = top / "scripts"
    if board.arch == "amd64":
        shell.run("bash", scripts / "install-deps.sh", "--tests")
    else:
        shell.run("bash", scripts / "install-deps.sh", f"--cross={board.arch}")
        if not sysroot.is_dir():
            shell.run("bash", scripts / "cross-sysroot.sh", board.arch, f"build-debian-{board.arch}", cwd=top)
    # The scripts' own configure (scripts/lib/configure.sh); its output is CMake's.
    shell.library("configure.sh", "configureBuild", build, board.arch, sysroot, "-DBUILD_TESTING=ON")
    shell.run("cmake", "--build", build, "-j", str(len(os.sched_getaffinity(0))),
              "--target", "camtrack", "camtrack_board_agent", "camtrack-console-reset", *TOOLS)
    return build
