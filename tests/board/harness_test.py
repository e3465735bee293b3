"""The board harness' own logic on the host: command lines, console stream, QMP, the loader's list, the time limit."""
import json
import socket
import tempfile
import threading
import time
import unittest
from pathlib import Path
from unittest import mock

from harness import __main__ as entry, boards, boot, console, counted, debian, loader, qemu, shell


class CommandLine(unittest.TestCase):
    def test_kinds_of_each_board(self):
        cases = [
            (["arm64"], False, "bookworm", ["vfb", "drm"]),
            (["armhf", "drm"], False, "bookworm", ["drm"]),
            (["arm64", "--installed"], True, "bookworm", ["vfb", "drm", "drm-800x600", "nocamera"]),
            (["arm64", "--installed", "vfb", "drm-800x600"], True, "bookworm", ["vfb", "drm-800x600"]),
            (["arm64", "--installed", "--suite=bookworm", "vfb"], True, "bookworm", ["vfb"]),
            # Debian 13's board has no vfb: its kinds by default are the DRM ones.
            (["armhf", "--installed", "--suite=trixie"], True, "trixie", ["drm", "drm-800x600"]),
            (["arm64", "--installed", "--suite=trixie", "drm"], True, "trixie", ["drm"]),
        ]
        for arguments, installed, suite, kinds in cases:
            with self.subTest(arguments=arguments):
                board, mode, chosen = entry.parse_arguments(arguments)
                self.assertEqual(board.arch, arguments[0])
                self.assertEqual(mode, entry.INSTALLED if installed else entry.INITRAMFS)
                self.assertEqual(board.release.suite, suite)
                self.assertEqual([kind.name for kind in chosen], kinds)

    def test_wrong_command_lines_end_with_status2(self):
        for arguments in ([], ["sparc"], ["arm64", "nocamera"], ["arm64", "drm-800x600"], ["arm64", "hdmi"],
                          ["arm64", "vfb", "--installed"], ["arm64", "--suite=trixie", "drm"],
                          ["arm64", "--installed", "--suite=sid"], ["arm64", "--installed", "drm", "--suite=trixie"],
                          ["arm64", "--installed", "--suite=trixie", "vfb"],
                          ["arm64", "--installed", "--suite=trixie", "nocamera"]):
            with self.subTest(arguments=arguments), mock.patch("sys.stderr"):
                with self.assertRaises(SystemExit) as ended:
                    entry.parse_arguments(arguments)
                self.assertEqual(ended.exception.code, 2)

    def test_counted_boards_kinds_and_clock(self):
        for arguments, kinds in ((["arm64", "--counted"], ["vfb", "drm"]), (["armhf", "--counted", "drm"], ["drm"])):
            with self.subTest(arguments=arguments):
                board, mode, chosen = entry.parse_arguments(arguments)
                self.assertEqual(mode, entry.COUNTED)
                self.assertEqual([kind.name for kind in chosen], kinds)
        for arguments in (["arm64", "--counted", "nocamera"], ["arm64", "--counted", "--installed"],
                          ["arm64", "vfb", "--counted"]):
            with self.subTest(arguments=arguments), mock.patch("sys.stderr"):
                with self.assertRaises(SystemExit) as ended:
                    entry.parse_arguments(arguments)
                self.assertEqual(ended.exception.code, 2)
        # qemu refuses -icount with a TCG thread per vCPU; the agent's cue reaches the kernel.
        command = counted.counted_command(boards.BOARDS["arm64"], boards.KINDS["drm"], Path("Image"), Path("rd"))
        self.assertEqual(command[command.index("-smp") + 1], "1")
        self.assertIn("tcg,thread=single", command)
        self.assertNotIn("tcg,thread=multi", command)
        self.assertIn(counted.APPEND, command[command.index("-append") + 1].split())


class Mirrors(unittest.TestCase):
    def test_another_release_takes_the_hosts_suites_under_its_name(self):
        cases = [
            ("deb http://deb.debian.org/debian/ bookworm main", "deb http://deb.debian.org/debian/ trixie main"),
            ("deb http://deb.debian.org/debian/ bookworm-updates main",
             "deb http://deb.debian.org/debian/ trixie-updates main"),
            ("deb http://mirror.example/debian-security/ bookworm-security main",
             "deb http://mirror.example/debian-security/ trixie-security main"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(debian.swap_suite(line, "trixie"), expected)


class ConsoleStream(unittest.TestCase):
    def test_lines_come_once_and_whole_as_the_log_grows(self):
        with tempfile.TemporaryDirectory() as folder:
            log = Path(folder) / "console.log"
            stream = console.Console(log)
            with open(log, "ab") as guest:
                guest.write(b"[    1.0] kernel text\r\nboard: NOTE kernel 6.1\r\nboard: PA")
                guest.flush()
                self.assertEqual(stream.new_lines(), ["NOTE kernel 6.1"])
                guest.write(b"SS start-up\r\n")
                guest.flush()
                self.assertEqual(stream.new_lines(), ["PASS start-up"])
                self.assertEqual(stream.new_lines(), [])
                # A second boot appends to the same log.
                guest.write(b"login: board: FAIL not at a line's start\nboard: DONE 0 failed\n")
                guest.flush()
                self.assertEqual(stream.new_lines(), ["DONE 0 failed"])
            stream.close()


class LoaderListing(unittest.TestCase):
    sysroot = Path("/work/build-debian-arm64/sysroot")

    def test_paths_as_the_guest_sees_them(self):
        listing = ("\tlinux-vdso.so.1 (0x0000005502a3e000)\n"
                   "\tlibSDL-1.2.so.0 => /lib/aarch64-linux-gnu/libSDL-1.2.so.0 (0x0000005502a50000)\n"
                   "\tlibc.so.6 => /lib/aarch64-linux-gnu/libc.so.6 (0x0000005502c00000)\n"
                   "\t/work/build-debian-arm64/sysroot/lib/ld-linux-aarch64.so.1 (0x0000005500000000)\n")
        self.assertEqual(loader.parse_listing(listing, self.sysroot, "camtrack"),
                         ["/lib/aarch64-linux-gnu/libSDL-1.2.so.0", "/lib/aarch64-linux-gnu/libc.so.6",
                          "/lib/ld-linux-aarch64.so.1"])

    def test_a_library_outside_the_systems_directories_goes_to_the_multiarch_one(self):
        # The build's RUNPATH names the cache, which may lie where the guest mounts a tmpfs (/tmp).
        board = boards.BOARDS["arm64"]
        cases = [("/lib/aarch64-linux-gnu/libc.so.6", "/lib/aarch64-linux-gnu/libc.so.6"),
                 ("/lib/ld-linux-aarch64.so.1", "/lib/ld-linux-aarch64.so.1"),
                 ("/tmp/cache/camtrack/sdl/1.2.15-arm64-0123/lib/libSDL-1.2.so.0",
                  "/usr/lib/aarch64-linux-gnu/libSDL-1.2.so.0"),
                 ("/root/.cache/camtrack/sdl/1.2.15-arm64-0123/lib/libSDL-1.2.so.0",
                  "/usr/lib/aarch64-linux-gnu/libSDL-1.2.so.0")]
        for library, expected in cases:
            with self.subTest(library=library):
                self.assertEqual(loader.guest_path(board, library), expected)

    def test_a_missing_library_or_an_empty_listing_fails(self):
        for listing in ("\tlibSDL-1.2.so.0 => not found\n\tlibc.so.6 => /lib/libc.so.6 (0x1)\n", "",
                        "not a dynamic executable\n"):
            with self.subTest(listing=listing), self.assertRaises(shell.HarnessError):
                loader.parse_listing(listing, self.sysroot, "camtrack")


class FakeQemu:
    """A QMP server on a unix socket: greets, answers capabilities, then replays REPLIES for each command."""

    def __init__(self, path: Path, replies: list):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(str(path))
        self.server.listen(1)
        self.received = []
        self.thread = threading.Thread(target=self.serve, args=(replies,), daemon=True)
        self.thread.start()

    def serve(self, replies: list):
        connection, _ = self.server.accept()
        with self.server, connection, connection.makefile("rwb") as stream:
            def send(message):
                stream.write(json.dumps(message).encode() + b"\n")
                stream.flush()
            send({"QMP": {"version": {}, "capabilities": []}})
            for reply in [[{"return": {}}]] + replies:
                line = stream.readline()
                if not line:
                    return
                self.received.append(json.loads(line))
                for message in reply:
                    send(message)


class Monitor(unittest.TestCase):
    def test_events_are_skipped_and_errors_raised(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "qmp"
            fake = FakeQemu(path, [[{"event": "RESET", "data": {}}, {"return": {}}],
                                   [{"error": {"class": "GenericError", "desc": "no display"}}]])
            monitor = qemu.Qmp(path)
            self.assertEqual(monitor.command("screendump", filename="/tmp/a.part"), {})
            with self.assertRaisesRegex(qemu.QmpError, "no display"):
                monitor.command("screendump", filename="/tmp/b.part")
            monitor.close()
            fake.thread.join(5)
            self.assertEqual([message["execute"] for message in fake.received],
                             ["qmp_capabilities", "screendump", "screendump"])
            self.assertEqual(fake.received[1]["arguments"], {"filename": "/tmp/a.part"})


class TimeLimit(unittest.TestCase):
    def test_a_hanging_guest_is_killed_with_its_children_and_fails(self):
        with tempfile.TemporaryDirectory() as folder, \
                mock.patch.object(boot, "BOOT_TIMEOUT", 1), mock.patch.object(qemu, "CONNECT_TIMEOUT", 0.2), \
                mock.patch("sys.stdout"):
            work = Path(folder)
            pids = work / "pids"
            # A guest that never ends, nor answers QMP, with a child of its own.
            hang = ["sh", "-c", f'sleep 300 & echo $$ $! > {pids}; wait', "qemu"]
            tally = boot.Tally()
            started = time.monotonic()
            boot.follow(boot.Boot("vfb", hang), work, "  [test vfb]", tally)
            self.assertLess(time.monotonic() - started, 10)
            self.assertEqual(tally.failed, 2)  # the time limit, and no DONE
            for pid in pids.read_text().split():
                self.assertTrue(ends(pid), f"process {pid} of the guest")


def ends(pid: str) -> bool:
    """True once PID has ended (a zombie waiting for its reaper has), given a second for SIGKILL to land."""
    until = time.monotonic() + 1
    while time.monotonic() < until:
        try:
            if Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] == "Z":
                return True
        except FileNotFoundError:
            return True
        time.sleep(0.01)
    return False


if __name__ == "__main__":
    unittest.main()
