"""The shared libraries a program loads, as the target's own dynamic loader finds them in the sysroot."""
import re
import shutil
from pathlib import Path

from . import shell


def interpreter(program: Path) -> str:
    """The loader PROGRAM asks for (its PT_INTERP)."""
    headers = shell.output("readelf", "-l", program)
    found = re.search(r"Requesting program interpreter: (\S+)\]", headers)
    if found is None:
        raise shell.HarnessError(f"{program} has no program interpreter")
    return found.group(1)


def list_libraries(board, sysroot: Path, program: Path) -> list:
    """The paths of every library PROGRAM loads, the loader included, as seen from the target's root.

    The loader runs as on the board (under qemu-user for a foreign architecture, every path taken
    from the sysroot first) and without a cache, as the guest has none."""
    loader = interpreter(program)
    command = [str(sysroot / loader.lstrip("/")), "--inhibit-cache", "--list", str(program)]
    if board.qemu_user:
        command = [board.qemu_user, "-L", str(sysroot)] + command
    return parse_listing(shell.output(*command, check=False), sysroot, program.name)


def parse_listing(listing: str, sysroot: Path, name: str) -> list:
    """The library paths in the loader's --list output, as seen from the target's root."""
    if "not found" in listing:
        raise shell.HarnessError(f"the loader does not find every library of {name}:\n{listing}")
    paths = []
    for line in listing.splitlines():
        found = re.match(r"\s*(?:\S+ => )?(/\S+) \(0x", line)
        if found:
            path = Path(found.group(1))
            # The loader names itself by the path it was started from.
            paths.append(f"/{path.relative_to(sysroot)}" if path.is_relative_to(sysroot) else str(path))
    if not paths:
        raise shell.HarnessError(f"the loader lists no library of {name}:\n{listing}")
    return paths


def guest_path(board, library: str) -> str:
    """Where LIBRARY goes in the guest: its own path in one of the system's library directories, or else
    (camtrack's own SDL as the test agent finds it, through the build's RUNPATH into this machine's
    cache) the system's multiarch directory, where the guest's loader looks when that RUNPATH leads
    nowhere."""
    system = {"/lib", "/lib64", "/usr/lib", f"/lib/{board.triplet}", f"/usr/lib/{board.triplet}"}
    path = Path(library)
    return library if str(path.parent) in system else f"/usr/lib/{board.triplet}/{path.name}"


def copy_libraries(board, sysroot: Path, root: Path, programs) -> int:
    """Copies what the programs of ROOT load into ROOT where the guest's loader finds them (links
    followed); their number."""
    libraries = set()
    for program in programs:
        libraries.update(list_libraries(board, sysroot, program))
    for library in libraries:
        if Path(library).is_relative_to(root):
            continue  # in place already: camtrack's own SDL
        source = sysroot / library.lstrip("/")
        target = root / guest_path(board, library).lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source if source.exists() else library, target)
    return len({Path(library).name for library in libraries})
