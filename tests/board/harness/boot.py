"""Boots one guest and follows the agent's lines to the end: its figures, its failures, its reboots, the time limit."""
import re
import time
from dataclasses import dataclass
from pathlib import Path

from . import console as consoles, qemu, shell

BOOT_TIMEOUT = 1500  # s for one kind, every boot of it together: a whole run stays bounded when a guest hangs
POLL = 0.2          # s between looks at the console
DUMP_NAME = re.compile(r"^[a-z0-9-]+$")


@dataclass
class Tally:
    passed: int = 0
    failed: int = 0
    done: bool = False
    reboots: int = 0

    def count(self, line: str):
        self.passed += line.startswith("PASS")
        self.failed += line.startswith("FAIL")
        self.done = self.done or line.startswith("DONE")
        self.reboots += line.startswith("REBOOT")


@dataclass
class Boot:
    """How one kind's guest is started: qemu's whole command but for the console and QMP."""
    name: str
    command: list
    share: Path = None  # the folder shared with the guest, where screen dumps go


def qemu_command(board, kernel_image: Path, initrd: Path, append: str, *devices, cpus: int = 2) -> list:
    return [*board.qemu, "-smp", str(cpus), "-m", "2048", *board.clock,
            "-nodefaults", "-no-reboot", "-display", "none", *devices,
            "-kernel", str(kernel_image), "-initrd", str(initrd),
            "-append", f"console={board.console} quiet loglevel=1 panic=-1 rdinit=/init {append}".strip()]


def screen_dump(guest: qemu.Guest, share: Path, name: str):
    """The display as SHARE/NAME.ppm, renamed into place once whole so the agent never reads half a file."""
    if share is None or not DUMP_NAME.match(name):
        return
    part = share / f"{name}.part"
    try:
        guest.screen_dump(part)
        part.rename(share / f"{name}.ppm")
    except (qemu.QmpError, OSError) as error:
        shell.warn(f"screen dump {name}: {error}")


def follow(boot: Boot, work: Path, prefix: str, tally: Tally):
    """Runs the guest to its end and counts the agent's lines into TALLY. A guest that reboots ("board:
    REBOOT") ends qemu (-no-reboot) and is started again on the same disk, so that a reboot is seen as one."""
    log = work / f"console-{boot.name}.log"
    out = work / f"qemu-{boot.name}.out"
    out.write_bytes(b"")
    console = consoles.Console(log)
    command = boot.command + ["-chardev", f"file,id=serial,path={log},append=on", "-serial", "chardev:serial"]
    started = time.monotonic()
    boots = 1
    guest = qemu.Guest(command, work / f"qmp-{boot.name}", out)
    try:
        while True:
            ended = not guest.running()  # looked at before the console, so that no last line is missed
            for line in console.new_lines():
                show_line(guest, boot, prefix, tally, line)
            if ended:
                guest.stop()
                if tally.reboots < boots:
                    break
                shell.say(f"{prefix} FIGURE boot {boots}, host seconds: {seconds(started)}")
                boots += 1
                guest = qemu.Guest(command, work / f"qmp-{boot.name}", out)
            elif time.monotonic() - started > BOOT_TIMEOUT:
                shell.say(f"{prefix} FAIL time limit: the guest ran over {BOOT_TIMEOUT} s")
                tally.failed += 1
                break
            time.sleep(POLL)
    finally:
        guest.stop()
        console.close()
    shell.say(f"{prefix} FIGURE whole boot, host seconds: {seconds(started)}")
    if not tally.done:
        shell.say(f"{prefix} FAIL the agent did not finish (console: {log})")
        tally.failed += 1


def run_into(total: Tally, one: Boot, work: Path, prefix: str):
    """Boots ONE with its shared folder emptied and adds its passes and failures to TOTAL."""
    tally = Tally()
    if one.share is not None:
        for stale in one.share.iterdir():
            stale.unlink()
    follow(one, work, prefix, tally)
    total.passed += tally.passed
    total.failed += tally.failed


def show_line(guest: qemu.Guest, boot: Boot, prefix: str, tally: Tally, line: str):
    if line.startswith("SCREENDUMP "):
        screen_dump(guest, boot.share, line[len("SCREENDUMP "):])
    else:
        shell.say(f"{prefix} {line}")
        tally.count(line)


def seconds(since: float) -> int:
    return int(time.monotonic() - since)
