"""Debian's kernel for the board: its package unpacked once, vfb built for it, its modules copied into a guest root."""
import re
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

from . import debian, shell


@dataclass
class Kernel:
    tree: Path              # the kernel package unpacked, with depmod's index
    version: str            # the kernel's release (uname -r)
    package_version: str    # its Debian package's version
    modules_dir: str

    @property
    def image(self) -> Path:
        return self.tree / "boot" / f"vmlinuz-{self.version}"

    @property
    def modules(self) -> Path:
        return self.tree / self.modules_dir / self.version


def fetch_kernel(board, apt: debian.PrivateApt, work: Path) -> Kernel:
    """The newest kernel behind the board's kernel package, unpacked once per version."""
    depends = apt.cache("depends", board.kernel_package)
    found = re.search(r"^ *Depends: linux-image-(6\S*)$", depends, re.MULTILINE)
    if found is None:
        raise shell.HarnessError(f"no kernel behind {board.kernel_package}")
    version = found.group(1)
    package = f"linux-image-{version}"
    chosen = apt.chosen(package)
    kernel = Kernel(work / f"kernel-{version}", version, chosen[package], board.release.modules_dir)
    if not (kernel.modules / "modules.dep").exists():
        shutil.rmtree(kernel.tree, ignore_errors=True)
        debian.extract(apt.download(package, kernel.package_version), kernel.tree)
        if kernel.modules_dir != "lib/modules":
            # depmod -b and modprobe -d look under TREE/lib/modules, as on a system with merged /usr.
            (kernel.tree / "lib").symlink_to(Path(kernel.modules_dir).parent)
        depmod(kernel.tree, version)  # the package ships no modules.dep
    return kernel


def depmod(root: Path, version: str):
    shell.run("depmod", "-b", root, version)


def module_files(kernel: Kernel, module: str) -> list:
    """The files of MODULE and of the modules it needs, relative to the tree (none for a built-in one)."""
    lines = shell.output("modprobe", "-d", kernel.tree, "-S", kernel.version, "--show-depends", module)
    return [Path(line.split()[1]).relative_to(kernel.tree) for line in lines.splitlines()
            if line.startswith("insmod ")]


def install_modules(kernel: Kernel, root: Path, modules, decompress=False):
    """MODULES and what they need into ROOT under lib/modules (a link into usr/ on a root with merged /usr), with
    depmod's index for ROOT's modprobe; DECOMPRESS: as plain .ko files, for a modprobe that reads no .ko.xz."""
    target = root / "lib/modules" / kernel.version
    target.mkdir(parents=True, exist_ok=True)
    for index in ("modules.order", "modules.builtin", "modules.builtin.modinfo"):
        shutil.copy(kernel.modules / index, target)
    for module in modules:
        for path in module_files(kernel, module):
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            if decompress and path.suffix == ".xz":
                with open(root / path.with_suffix(""), "wb") as plain:
                    subprocess.run(["xz", "-dc", kernel.tree / path], stdout=plain, check=True)
            else:
                shutil.copy(kernel.tree / path, root / path)
    depmod(root, kernel.version)


def build_vfb(board, kernel: Kernel, apt: debian.PrivateApt, work: Path):
    """Debian's ARM kernels carry no vfb: it is built out of tree from Debian's source of the same kernel,
    its headers and kbuild, with the cross compiler, once per kernel, and put where depmod finds it."""
    module = kernel.modules / "updates" / f"vfb{board.release.module_suffix}"
    shipped = kernel.modules / "kernel/drivers/video/fbdev" / f"vfb{board.release.module_suffix}"
    if shipped.exists() or module.exists():
        return
    tree = work / "vfb-build"
    shutil.rmtree(tree, ignore_errors=True)
    (tree / "module").mkdir(parents=True)
    unpack_kernel_source(kernel, apt, tree)
    headers = tree / "root/usr/src" / f"linux-headers-{kernel.version}"
    makefile = headers / "Makefile"
    makefile.write_text(makefile.read_text().replace("include /usr/src/", f"include {tree}/root/usr/src/"))
    result = shell.output("make", "-s", "-C", headers, f"M={tree}/module", f"ARCH={board.make_arch}",
                          f"CROSS_COMPILE={board.triplet}-", "modules", check=False, stderr=subprocess.STDOUT)
    # No vmlinux here, and BTF is not needed.
    shell.pass_on(result, "Skipping BTF generation")
    built = tree / "module" / "vfb.ko"
    if not built.exists():
        raise shell.HarnessError("vfb.ko was not built")
    module.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(built, module)
    depmod(kernel.tree, kernel.version)
    shutil.rmtree(tree)


def unpack_kernel_source(kernel: Kernel, apt: debian.PrivateApt, tree: Path):
    """The kernel's headers, kbuild (the host's) and vfb.c from its source, into TREE."""
    abi = "-".join(kernel.version.split("-")[:2])
    flavour = kernel.version[len(abi) + 1:]
    series = abi.rsplit(".", 1)[0]
    version = kernel.package_version
    for name, host in ((f"linux-headers-{abi}-common", False), (f"linux-headers-{abi}-{flavour}", False),
                       (f"linux-kbuild-{series}", True), (f"linux-source-{series}", False)):
        debian.extract(apt.download(name, version, host=host), tree / "root")
    source = tree / "root/usr/src" / f"linux-source-{series}.tar.xz"
    shell.run("tar", "-xJf", source, "-C", tree / "module", "--strip-components=4",
              f"linux-source-{series}/drivers/video/fbdev/vfb.c")
    (tree / "module" / "Kbuild").write_text("obj-m := vfb.o\n")
