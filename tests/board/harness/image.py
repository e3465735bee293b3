"""The guests' initramfs images: busybox, the programs under test and their libraries, the drivers, the scripts."""
import shutil
import subprocess
from pathlib import Path

from . import debian, kernel as kernels, loader, programs as built, shell

GUEST_FILES = Path(__file__).resolve().parent.parent / "guest"
MODULE_OPTIONS = "etc/modprobe.d/camtrack-board.conf"
DEVICES = ("vivid", "uinput", "joydev")  # the camera, the game pad's uinput and its joystick node
SHARE_MODULES = ("9pnet_virtio", "9p")


def guest_file(name: str, root: Path, path: str):
    """Copies the guest file NAME (tests/board/guest/) into ROOT at PATH, its mode kept."""
    target = root / path
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(GUEST_FILES / name, target)


def busybox(debs: dict, work: Path, root: Path, with_fbset=False):
    """busybox (and fbset) from Debian's packages into ROOT."""
    unpacked = work / "unpacked"
    shutil.rmtree(unpacked, ignore_errors=True)
    for name in ("busybox-static", "fbset") if with_fbset else ("busybox-static",):
        debian.extract(debs[name], unpacked)
    guest_binary(packaged(unpacked, "busybox"), root, "bin/busybox")
    if with_fbset:
        guest_binary(packaged(unpacked, "fbset"), root, "usr/sbin/fbset")


def packaged(unpacked: Path, program: str) -> Path:
    """PROGRAM in unpacked packages: in /bin up to Debian 12, in /usr/bin from Debian 13 on."""
    for folder in ("bin", "usr/bin"):
        if (unpacked / folder / program).exists():
            return unpacked / folder / program
    raise shell.HarnessError(f"no {program} in bin or usr/bin of its package")


def guest_binary(source: Path, root: Path, path: str) -> Path:
    target = root / path
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(source, target)
    return target


def cpio(root: Path, image: Path):
    """ROOT as a newc archive, the form the kernel unpacks as its initramfs."""
    with open(image, "wb") as archive:
        files = subprocess.run(["find", "."], cwd=root, stdout=subprocess.PIPE, check=True).stdout
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files, stdout=archive, check=True)


def fresh_root(path: Path, *folders) -> Path:
    shutil.rmtree(path, ignore_errors=True)
    for folder in folders:
        (path / folder).mkdir(parents=True)
    return path


def install_modules(kernel, root: Path, modules):
    """MODULES with what they need, uncompressed for busybox's modprobe, and /etc/modules naming them in the
    order the init loads them."""
    kernels.install_modules(kernel, root, modules, decompress=True)
    (root / "etc").mkdir(exist_ok=True)
    (root / "etc/modules").write_text("".join(module + "\n" for module in modules))


def board_image(board, kind, build: Path, sysroot: Path, kernel, debs: dict, work: Path, share: bool) -> Path:
    """The initramfs for one framebuffer KIND: busybox, fbset, camtrack, its tools, the agent, their libraries, the
    drivers."""
    root = fresh_root(work / f"root-{kind.name}", "bin", "dev", "proc", "sys", "tmp", "board", "usr/bin")
    busybox(debs, work, root, with_fbset=True)
    programs = [guest_binary(build / "src/camtrack", root, "usr/bin/camtrack"),
                *(guest_binary(build / "tools" / tool, root, "usr/bin/" + tool) for tool in built.TOOLS),
                guest_binary(build / "tests/board/camtrack_board_agent", root, "board/camtrack_board_agent"),
                # The package's console repair, which the agent uses after a SIGKILL.
                guest_binary(build / "packaging/unit/camtrack-console-reset", root,
                             "usr/libexec/camtrack/camtrack-console-reset"),
                root / "usr/sbin/fbset"]
    # camtrack's own SDL where the package puts it, which camtrack's run path names.
    (root / "usr/lib/camtrack").mkdir(parents=True)
    for library in (build / "lib/camtrack").iterdir():
        shutil.copy(library, root / "usr/lib/camtrack" / library.name)
    libraries = loader.copy_libraries(board, sysroot, root, programs)
    modules = kind.framebuffer_modules + DEVICES + (SHARE_MODULES if share else ())
    install_modules(kernel, root, modules)
    guest_file("camtrack-board.conf", root, MODULE_OPTIONS)
    for name in ("init", "board/vivid", "board/fbmode"):
        guest_file(Path(name).name, root, name)
    (root / "board/image.env").write_text(
        f"arch={board.arch}\nkind={kind.name}\nlibraries={libraries}\nshare={'yes' if share else 'no'}\n")
    image = work / f"board-{kind.name}.cpio"
    cpio(root, image)
    return image


def installed_initramfs(kernel, debs: dict, work: Path) -> Path:
    """The installed board's initramfs: busybox and the drivers the disk needs, then systemd on the disk."""
    root = fresh_root(work / "initramfs-root", "bin", "dev", "proc", "sys", "newroot")
    busybox(debs, work, root)
    install_modules(kernel, root, ("virtio_pci", "virtio_blk", "crc32c_generic", "ext4"))
    guest_file("installed-init", root, "init")
    image = work / "installed-initramfs.cpio"
    cpio(root, image)
    return image
