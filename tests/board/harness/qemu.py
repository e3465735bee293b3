"""One qemu guest: started in a process group of its own, driven through QMP, ended on every path."""
import ctypes
import json
import os
import signal
import socket
import subprocess
import time
from pathlib import Path

CONNECT_TIMEOUT = 10  # s for qemu to open its QMP socket
REPLY_TIMEOUT = 60    # s for one QMP command (a screen dump of a busy guest included)
QUIT_TIMEOUT = 5      # s for qemu to end after "quit" before it is killed
PR_SET_PDEATHSIG = 1


def die_with_parent():
    """In the child: the kernel kills qemu if the harness itself dies without its clean-up."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class QmpError(Exception):
    pass


class Qmp:
    """qemu's machine protocol on a unix socket: one command at a time, events skipped."""

    def __init__(self, path: Path):
        deadline = time.monotonic() + CONNECT_TIMEOUT
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.socket.connect(str(path))
                break
            except OSError as error:
                self.socket.close()
                if time.monotonic() > deadline:
                    raise QmpError(f"no QMP socket: {error}") from error
                time.sleep(0.1)
        self.socket.settimeout(REPLY_TIMEOUT)
        self.reader = self.socket.makefile("rb")
        self.receive()  # the greeting
        self.command("qmp_capabilities")

    def receive(self) -> dict:
        line = self.reader.readline()
        if not line:
            raise QmpError("qemu closed the QMP socket")
        return json.loads(line)

    def command(self, name: str, **arguments):
        message = {"execute": name, "arguments": arguments} if arguments else {"execute": name}
        self.socket.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self.receive()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise QmpError(reply["error"].get("desc", str(reply["error"])))

    def close(self):
        self.reader.close()
        self.socket.close()


class Guest:
    """qemu running COMMAND with its QMP socket at QMP; its own output appended to OUT."""

    def __init__(self, command: list, qmp: Path, out: Path):
        self.qmp_path = qmp
        self.qmp = None
        qmp.unlink(missing_ok=True)
        with open(out, "ab") as log:
            self.process = subprocess.Popen(command + ["-qmp", f"unix:{qmp},server=on,wait=off"],
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True, preexec_fn=die_with_parent)

    def running(self) -> bool:
        return self.process.poll() is None

    def monitor(self) -> Qmp:
        if self.qmp is None:
            self.qmp = Qmp(self.qmp_path)
        return self.qmp

    def screen_dump(self, path: Path):
        """qemu's own picture of the display (what a monitor would show), written whole when the reply comes."""
        self.monitor().command("screendump", filename=str(path))

    def stop(self):
        """Asks qemu to quit, then kills its process group; safe to call more than once."""
        if self.running():
            try:
                self.monitor().command("quit")
                self.process.wait(QUIT_TIMEOUT)
            except (QmpError, OSError, subprocess.TimeoutExpired):
                pass
        self.kill()
        if self.qmp is not None:
            self.qmp.close()
            self.qmp = None

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
