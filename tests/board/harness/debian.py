"""Debian's packages for the guests: a private apt of the board's architecture, the downloads cache, the base root."""
import glob
import time
from pathlib import Path

from . import shell

LISTS_DAYS = 1  # the private lists are renewed after this long


class PrivateApt:
    """apt for the board's architecture with a state of its own (scripts/lib/private-apt.sh), downloads kept in DEBS.
    A SUITE other than the host's own has a state and sources of its own: the host's suites with its name."""

    def __init__(self, arch: str, work: Path, suite: str = None):
        own = suite is not None and suite != host_suite()
        self.dir = work / (f"apt-{suite}" if own else "apt")
        self.debs = work / "debs"
        self.debs.mkdir(parents=True, exist_ok=True)
        shell.library("private-apt.sh", "privateAptSetUp", arch, self.dir)
        if own:
            (self.dir / "sources.list.d").mkdir(exist_ok=True)
            (self.dir / "sources.list").write_text("".join(line + "\n" for line in mirrors(suite)))
            with open(self.dir / "apt.conf", "a") as conf:
                conf.write(f'Dir::Etc::sourcelist "{self.dir}/sources.list";\n'
                           f'Dir::Etc::sourceparts "{self.dir}/sources.list.d";\n')
        if not self.lists_fresh():
            shell.run("apt-get", "-c", self.dir / "apt.conf", "update", "-q", quiet=True)

    def lists_fresh(self) -> bool:
        lists = self.dir / "lists"
        cutoff = time.time() - LISTS_DAYS * 86400
        return any(path.stat().st_mtime > cutoff for path in lists.glob("*Packages*"))

    def apt(self, *arguments, cwd=None) -> str:
        return shell.output("apt-get", "-c", self.dir / "apt.conf", *arguments, cwd=cwd)

    def cache(self, *arguments) -> str:
        return shell.output("apt-cache", "-c", self.dir / "apt.conf", *arguments)

    def chosen(self, *packages) -> dict:
        """name: version of each package that installing PACKAGES would bring."""
        lines = shell.library("private-apt.sh", "privateAptChosen", *packages, private_apt_dir=self.dir)
        return dict(line.split() for line in lines.splitlines())

    def download(self, name: str, version: str, host=False) -> Path:
        """NAME=VERSION's .deb in the cache, downloaded unless it is there; HOST: through the host's own apt."""
        found = cached_deb(self.debs, name, version)
        if found is None:
            if host:
                if not shell.succeeds("apt-get", "download", "-q", f"{name}={version}", cwd=self.debs):
                    shell.run("apt-get", "update", "-q", quiet=True)
                    shell.succeeds("apt-get", "download", "-q", f"{name}={version}", cwd=self.debs)
            else:
                shell.succeeds("apt-get", "-c", self.dir / "apt.conf", "download", "-q", f"{name}={version}",
                               cwd=self.debs)
            found = cached_deb(self.debs, name, version)
        if found is None:
            raise shell.HarnessError(f"could not download {name}={version}")
        return found


def cached_deb(folder: Path, name: str, version: str):
    """The downloaded .deb of NAME at VERSION in FOLDER, or None (apt writes an epoch's colon as %3a)."""
    found = glob.glob(str(folder / f"{name}_{version.replace(':', '%3a')}_*.deb"))
    return Path(found[0]) if found else None


def extract(deb: Path, root: Path):
    shell.run("dpkg", "-x", deb, root)


def host_mirrors() -> list:
    """The suites of main the host's apt uses, as sources lines."""
    return shell.library("private-apt.sh", "debianSuites", "deb").splitlines()


def host_suite() -> str:
    """The release the host's apt follows (the suite its updates and security suites are named after)."""
    suites = {line.split()[2].split("-")[0] for line in host_mirrors()}
    if len(suites) != 1:
        raise shell.HarnessError(f"the host's apt follows {len(suites)} Debian releases, not one: {sorted(suites)}")
    return suites.pop()


def mirrors(suite: str) -> list:
    """The host's suites of main through its own mirror, named for SUITE (bookworm-security: SUITE-security)."""
    return [swap_suite(line, suite) for line in host_mirrors()]


def swap_suite(line: str, suite: str) -> str:
    kind, uri, release, *components = line.split()
    return " ".join([kind, uri, suite + release[len(release.split("-")[0]):], *components])


def base_root(board, work: Path) -> Path:
    """The installed board's minimal system as a tarball (scripts/lib/debian-root.sh); apt's lists stay in it."""
    tarball = work / f"base-{board.release.suite}-{board.arch}.tar"
    before = tarball.stat().st_mtime_ns if tarball.exists() else None
    started = time.monotonic()
    shell.library("debian-root.sh", "debianRoot", tarball, board.release.suite, board.arch,
                  "--include=systemd,systemd-sysv,udev,kmod")
    if tarball.stat().st_mtime_ns == before:
        shell.say(f"board {board.arch} (installed): base root cached ({megabytes(tarball)} MB)")
    else:
        shell.say(f"board {board.arch} (installed): FIGURE base root made in {round(time.monotonic() - started)} s, "
                  f"{megabytes(tarball)} MB")
    return tarball


def megabytes(path: Path) -> int:
    """What du -m says: the space PATH takes, in MiB rounded up."""
    return int(shell.output("du", "-sm", path).split()[0])
