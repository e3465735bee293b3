"""The virtual boards: each architecture's kernel, qemu machine and console, Debian release, framebuffer kinds."""
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Release:
    """A Debian release an installed board runs, and where its kernel package puts the modules."""
    suite: str
    modules_dir: str = "lib/modules"
    module_suffix: str = ".ko"
    has_vfb: bool = True    # whether vfb can be built for its kernel here (from its source, with the host's kbuild)


RELEASES = {
    "bookworm": Release("bookworm"),
    # Debian 13: merged /usr, xz-compressed modules; vfb's build needs its kbuild, which a Debian 12 host lacks.
    "trixie": Release("trixie", "usr/lib/modules", ".ko.xz", False),
}
DEFAULT_RELEASE = "bookworm"

# qemu's clock: the host's time, the guest's CPUs on threads of their own. A clock counted in
# instructions (-icount) needs a single TCG thread, so the accelerator's options belong to it.
HOST_CLOCK = ("-accel", "tcg,thread=multi")
# Guest time from instructions, 1 ns each, and none while the guest idles (the counted board).
COUNTED_CLOCK = ("-accel", "tcg,thread=single", "-icount", "shift=0,sleep=off")


@dataclass(frozen=True)
class Board:
    arch: str
    triplet: str
    kernel_package: str
    qemu: tuple             # the machine, without the options every board shares (install-deps.sh --boards)
    console: str
    make_arch: str          # the kernel's name for the architecture, for building vfb
    qemu_user: str          # user-mode emulator for the loader and foreign roots ("": the host's own)
    clock: tuple = HOST_CLOCK
    release: Release = RELEASES["bookworm"]

    def build(self, top: Path) -> Path:
        """The build tree of camtrack for this architecture."""
        return top / ("build" if self.arch == "amd64" else f"build-{self.arch}")

    def sysroot(self, top: Path) -> Path:
        """Where the target's libraries are; the host itself for amd64 (Debian 12 amd64)."""
        return Path("/") if self.arch == "amd64" else top / f"build-debian-{self.arch}" / "sysroot"


BOARDS = {
    "arm64": Board("arm64", "aarch64-linux-gnu", "linux-image-arm64",
                   ("qemu-system-aarch64", "-M", "virt", "-cpu", "max,pauth-impdef=on"),
                   "ttyAMA0", "arm64", "qemu-aarch64-static"),
    "armhf": Board("armhf", "arm-linux-gnueabihf", "linux-image-armmp-lpae",
                   ("qemu-system-arm", "-M", "virt", "-cpu", "cortex-a15"),
                   "ttyAMA0", "arm", "qemu-arm-static"),
    "amd64": Board("amd64", "x86_64-linux-gnu", "linux-image-amd64",
                   ("qemu-system-x86_64", "-M", "pc", "-cpu", "max"),
                   "ttyS0", "x86", ""),
}


@dataclass(frozen=True)
class Kind:
    """What /dev/fb0 is on one boot, and whether the board has a camera."""
    name: str
    framebuffer_modules: tuple
    display: tuple = ()     # qemu's display device
    installed_only: bool = False

    @property
    def needs_vfb(self) -> bool:
        return "vfb" in self.framebuffer_modules


def virtio_gpu(width: int, height: int) -> tuple:
    return ("-device", f"virtio-gpu-pci,xres={width},yres={height}")


KINDS = {
    "vfb": Kind("vfb", ("vfb",)),
    "drm": Kind("drm", ("virtio_pci", "virtio_gpu"), virtio_gpu(854, 480)),
    # A fixed framebuffer the unit cannot set.
    "drm-800x600": Kind("drm-800x600", ("virtio_pci", "virtio_gpu"), virtio_gpu(800, 600), True),
    # vfb on a board without a camera.
    "nocamera": Kind("nocamera", ("vfb",), (), True),
}
DEFAULT_KINDS = ("vfb", "drm")
DEFAULT_INSTALLED_KINDS = ("vfb", "drm", "drm-800x600", "nocamera")


def default_installed_kinds(release: Release) -> tuple:
    return tuple(name for name in DEFAULT_INSTALLED_KINDS if release.has_vfb or not KINDS[name].needs_vfb)
