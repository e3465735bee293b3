"""The units' shell steps on the host, with stand-ins for systemctl, the console reset and the login records."""
import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

UNIT_FOLDER = Path(__file__).resolve().parent.parent
# The facts the steps are configured with, as the build hands them over.
FACTS = ("CAMTRACK_CONSOLE", "CAMTRACK_CONSOLE_NR", "CAMTRACK_CAMERA", "CAMTRACK_MARK")

# The stand-ins record their arguments in calls.log and answer from their
# environment. systemctl's `show` answers from properties.txt ("UNIT PROPERTY
# VALUE" lines); camtrack.service's ActiveState, SubState and Result come from
# $STATES, one "ACTIVE:SUB:RESULT" word per call, the last one kept. Every
# unit is enabled but those in $DISABLED; a mark's (re)start and stop make
# and remove its folder in $MARKS (with what is in it), as systemd does.
SYSTEMCTL = r"""#!/bin/sh
echo "systemctl $*" >> "$CALLS"
case "$1" in
list-jobs) printf '%s' "$JOBS" ;;
is-enabled) case " $DISABLED " in *" $3 "*) exit 1 ;; esac ;;
show)
    shift
    properties= value=
    while [ $# -gt 1 ]; do
        case $1 in -p) properties="$properties $2"; shift 2 ;; --value) value=yes; shift ;; *) shift ;; esac
    done
    unit=$1
    case $properties in
    " ActiveState SubState Result")
        count=$(cat "$SCRATCH/shown" 2>/dev/null || echo 0)
        echo $((count + 1)) > "$SCRATCH/shown"
        set -- $STATES
        shift $(( count < $# ? count : $# - 1 ))
        IFS=: read -r active sub result <<STATE
$1
STATE
        printf 'ActiveState=%s\nSubState=%s\nResult=%s\n' "$active" "$sub" "$result"
        ;;
    *)
        for property in $properties; do
            found=$(awk -v u="$unit" -v p="$property" '$1 == u && $2 == p { $1 = $2 = ""; print substr($0, 3) }' \
                "$SCRATCH/properties.txt")
            [ -n "$value" ] && echo "$found" || echo "$property=$found"
        done
        ;;
    esac
    ;;
--no-block)
    case " $* " in *" start "*) [ -n "$START_ERROR" ] && { echo "$START_ERROR" >&2; exit 1; } ;; esac
    name=${3#camtrack-awaits-camera@}
    case $2:$3 in
    restart:camtrack-awaits-camera@*) rm -rf "$MARKS/${name%.service}"; mkdir "$MARKS/${name%.service}" ;;
    stop:camtrack-awaits-camera@*) rm -r "$MARKS/${name%.service}" ;;
    esac
    ;;
restart)
    case $2 in
    camtrack-awaits-camera@*)
        name=${2#camtrack-awaits-camera@}
        rm -rf "$MARKS/${name%.service}"
        mkdir "$MARKS/${name%.service}"
        ;;
    *) exit "${RESET_STATUS_START:-0}" ;;
    esac
    ;;
esac
exit 0
"""
RESET = '#!/bin/sh\necho "camtrack-console-reset $*" >> "$CALLS"\nexit "${RESET_STATUS:-0}"\n'
LOGGER = ('#!/bin/sh\necho "logger $*" >> "$CALLS"\n[ -n "$LOGGER_FAILS" ] && exit 1\n'
          'cat >> "$SCRATCH/journal"\n')
SLEEP = '#!/bin/sh\necho "sleep $*" >> "$CALLS"\n'
# This run's journal is $RUN_JOURNAL; --sync is recorded.
JOURNALCTL = '#!/bin/sh\necho "journalctl $*" >> "$CALLS"\n[ "$1" = --sync ] || printf "%s" "$RUN_JOURNAL"\n'

PROMPT_START = "systemctl --no-block --job-mode=fail start getty@tty1.service"
CAMTRACK_START = "systemctl --no-block start camtrack.service"
AWAIT = "systemctl --no-block restart camtrack-awaits-camera@camtrack.service"
HOLD = "systemctl --no-block stop camtrack.service"  # holds the prompt until camtrack's end is done


def configure(template, root):
    """TEMPLATE configured as the build does, its system paths under ROOT."""
    functions = (UNIT_FOLDER / "step-functions.sh").read_text().split("\n\n", 1)[1].strip()  # past its heading
    text = template.replace("@CAMTRACK_STEP_FUNCTIONS@", functions)
    for fact in FACTS:
        text = text.replace(f"@{fact}@", os.environ[fact])
    text = text.replace("@CAMTRACK_ROOT@", str(root))
    if "@CAMTRACK_" in text:
        raise ValueError(f"a fact the tests do not know: {text[text.index('@CAMTRACK_'):].split()[0]}")
    return text


class Steps:
    """A scratch board: the steps, configured into libexec/, find the marks, the camera, /proc, /sys and the units'
    links in the scratch folder."""

    def __init__(self, test, scratch):
        self.assertIn = test.assertIn
        self.assertGreater = test.assertGreater
        self.scratch = Path(scratch)
        self.libexec = self.scratch / "libexec"
        self.bindir = self.scratch / "bin"
        self.marks = self.scratch / "run" / os.environ["CAMTRACK_MARK"]
        self.awaiting = self.marks / "camtrack"
        self.camera = self.scratch / "dev" / os.environ["CAMTRACK_CAMERA"]
        self.calls = self.scratch / "calls.log"
        self.proc = self.scratch / "proc"
        self.links = self.scratch / "etc/systemd/system"
        self.sysfs = self.scratch / "sys"
        self.libexec.mkdir()
        self.bindir.mkdir()
        self.marks.mkdir(parents=True)
        (self.scratch / "dev").mkdir()
        for step in ("camtrack-console-return", "camtrack-camera-gone", "camtrack-camera-back", "camtrack-gave-up",
                     "camtrack-tuio-return", "camtrack-camera-reset", "camtrack-camera-mark-stop"):
            self.write(self.libexec / step, configure((UNIT_FOLDER / f"{step}.in").read_text(), self.scratch))
        self.write(self.libexec / "camtrack-console-reset", RESET)
        for name, text in (("systemctl", SYSTEMCTL), ("logger", LOGGER), ("sleep", SLEEP), ("journalctl", JOURNALCTL)):
            self.write(self.bindir / name, text)
        self.calls.touch()

    @staticmethod
    def write(path, text):
        path.write_text(text)
        path.chmod(0o755)

    def run(self, step, properties=(), arguments=(), **environment):
        (self.scratch / "properties.txt").write_text("".join(f"{u} {p} {v}\n" for u, p, v in properties))
        env = dict(os.environ, PATH=f"{self.bindir}:/usr/bin:/bin", CALLS=str(self.calls), SCRATCH=str(self.scratch),
                   MARKS=str(self.marks))
        env.update({name: str(value) for name, value in environment.items()})
        done = subprocess.run([str(self.libexec / step), *arguments], env=env, capture_output=True, text=True)
        return done.returncode, self.calls.read_text().splitlines(), done.stdout, done.stderr

    def processes(self, stats):
        """A /proc of these /proc/PID/stat lines."""
        for stat in stats:
            folder = self.proc / stat.split()[0]
            folder.mkdir(parents=True)
            (folder / "stat").write_text(stat + "\n")

    def link(self, unit, after):
        """UNIT enabled (linked into a target's wants) after the marks were made (AFTER > 0) or before."""
        wants = self.links / "multi-user.target.wants"
        wants.mkdir(parents=True, exist_ok=True)
        marked = max(path.lstat().st_ctime_ns for path in [self.marks, *self.marks.iterdir()])
        if after > 0:
            time.sleep(0.05)  # past the kernel's coarse clock
        (wants / unit).symlink_to(f"/usr/lib/systemd/system/{unit}")
        if after > 0:
            self.assertGreater((wants / unit).lstat().st_ctime_ns, marked)
        else:
            for mark in self.marks.iterdir():
                os.utime(mark)  # a change time of now: newer than the link, or as new

    def untaken(self):
        """The marks that no return has taken."""
        return sorted(path.name for path in self.marks.iterdir() if not (path / "taken").exists())

    def started(self):
        return [call for call in self.calls.read_text().splitlines()
                if " start " in call or call.startswith("systemctl restart camtrack-camera-reset")]

    def journal(self):
        path = self.scratch / "journal"
        return path.read_text() if path.exists() else ""


def realtime(offset):
    """A time stamp as `systemctl show --timestamp=us+utc` prints it, OFFSET seconds from now."""
    return time.strftime("%a %Y-%m-%d %H:%M:%S.000000 UTC", time.gmtime(time.time() + offset))


# camtrack started at 100 s (monotonic, microseconds). The camera it had was
# there before it started; one that came back since has a newer device node,
# or was seen by systemd later.
CAMERA_BEFORE = (("camtrack.service", "ExecMainStartTimestamp", realtime(3600)),
                 ("camtrack.service", "ExecMainStartTimestampMonotonic", "100000000"),
                 ("dev-video0.device", "ActiveEnterTimestampMonotonic", "90000000"))
CAMERA_AGAIN = (("camtrack.service", "ExecMainStartTimestamp", realtime(-3600)),
                ("camtrack.service", "ExecMainStartTimestampMonotonic", "100000000"),
                ("dev-video0.device", "ActiveEnterTimestampMonotonic", "90000000"))
CAMERA_SEEN_AGAIN = (("camtrack.service", "ExecMainStartTimestamp", realtime(3600)),
                     ("camtrack.service", "ExecMainStartTimestampMonotonic", "100000000"),
                     ("dev-video0.device", "ActiveEnterTimestampMonotonic", "130000000"))


class ConsoleReturn(unittest.TestCase):
    def test_decides_what_comes_after_each_kind_of_end(self):
        # (what, job list, $SERVICE_RESULT, $EXIT_CODE, camera: None absent, else the device's properties,
        #  what is started, whether the board then awaits its camera)
        # systemctl list-jobs --no-legend: JOB UNIT TYPE STATE
        cases = [
            ("a joystick quit", "", "success", "exited", CAMERA_BEFORE, [PROMPT_START], False),
            ("systemctl stop", "12 camtrack.service stop running\n", "success", "exited", CAMERA_BEFORE,
             [PROMPT_START], False),
            ("systemctl stop while the camera is gone", "12 camtrack.service stop running\n", "success", "exited",
             None, [PROMPT_START], False),
            ("systemctl restart", "12 camtrack.service restart running\n", "success", "exited", CAMERA_BEFORE,
             [], False),
            ("a shutdown", "40 shutdown.target start waiting\n12 camtrack.service stop running\n", "success",
             "exited", None, [], False),
            ("another unit's restart", "7 getty@tty2.service restart running\n", "success", "exited",
             CAMERA_BEFORE, [PROMPT_START], False),
            ("a crash", "", "core-dump", "dumped", CAMERA_BEFORE, [], False),
            ("SIGKILL", "", "signal", "killed", CAMERA_BEFORE, [], False),
            ("a start-up step's time-out", "", "timeout", "killed", CAMERA_BEFORE, [], False),
            ("a crash while stopping", "12 camtrack.service stop running\n", "signal", "killed", CAMERA_BEFORE,
             [PROMPT_START], False),
            ("a start-up step that failed", "", "exit-code", "exited", CAMERA_BEFORE, [PROMPT_START], False),
            ("the camera gone", "", "success", "exited", None, [PROMPT_START], True),
            ("the camera back while camtrack ended", "", "success", "exited", CAMERA_AGAIN, [CAMTRACK_START], False),
            ("the camera back, seen by systemd, while camtrack ended", "", "success", "exited", CAMERA_SEEN_AGAIN,
             [CAMTRACK_START], False),
            ("SIGTERM by hand while the camera is gone", "", "success", "killed", None, [PROMPT_START], False),
        ]
        for what, jobs, result, code, camera, started, awaits in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                if camera is not None:
                    steps.camera.touch()
                status, calls, _, _ = steps.run("camtrack-console-return", camera or CAMERA_BEFORE, JOBS=jobs,
                                                SERVICE_RESULT=result, EXIT_CODE=code)
                self.assertEqual(status, 0)
                self.assertEqual(calls[:2], [f"camtrack-console-reset {scratch}/dev/tty1",
                                             "systemctl list-jobs --no-legend"])
                self.assertEqual(steps.started(), started)
                self.assertEqual(steps.awaiting.exists(), awaits)
                self.assertEqual(AWAIT in calls, awaits)
                if PROMPT_START in calls:  # only once camtrack's end is done
                    self.assertEqual(calls[calls.index(PROMPT_START) - 1], HOLD)

    def test_a_stalled_camera_is_reset_while_the_unit_is_enabled_until_its_limit(self):
        stalled = "Could not initialize capturing...\ncamtrack: the camera stopped delivering frames\n"
        reset = "systemctl restart camtrack-camera-reset.service"
        limit = (("camtrack-camera-reset.service", "Result", "start-limit-hit"),
                 ("camtrack-camera-reset.service", "StartLimitBurst", "3"),
                 ("camtrack-camera-reset.service", "StartLimitIntervalUSec", "10min"))
        line = ("MESSAGE=camtrack's camera kept stopping delivering frames and was reset 3 times within 10min: "
                "it is no longer reset; to try again: systemctl reset-failed camtrack-camera-reset; "
                "systemctl start camtrack\n"
                "PRIORITY=3\nSYSLOG_IDENTIFIER=camtrack-console-return\nOBJECT_SYSTEMD_UNIT=camtrack.service\n")
        # (what, this run's journal, its invocation, disabled units, the reset's start status, started, journal,
        #  whether camtrack then awaits its camera)
        cases = [
            ("a stall", stalled, "4f2a", "", 0, [reset, PROMPT_START], "", True),
            ("a stall, the unit disabled", stalled, "4f2a", "camtrack.service", 0, [PROMPT_START], "", False),
            ("a stall past the reset's start limit", stalled, "4f2a", "", 1, [reset, PROMPT_START], line, False),
            ("a joystick quit", "", "4f2a", "", 0, [PROMPT_START], "", False),
            ("no invocation to look up", stalled, "", "", 0, [PROMPT_START], "", False),
        ]
        for what, run, invocation, disabled, start_status, started, journal, awaits in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                steps.camera.touch()
                status, calls, _, _ = steps.run("camtrack-console-return", CAMERA_BEFORE + limit, RUN_JOURNAL=run,
                                                INVOCATION_ID=invocation, DISABLED=disabled,
                                                RESET_STATUS_START=start_status, SERVICE_RESULT="success",
                                                EXIT_CODE="exited")
                self.assertEqual(status, 0)
                self.assertEqual(steps.started(), started)
                self.assertEqual(steps.journal(), journal)
                self.assertEqual(AWAIT in calls, awaits)
                if invocation and run:
                    self.assertIn("journalctl --sync", calls)

    def test_a_failed_reset_is_the_steps_failure_and_starts_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            status, calls, _, _ = steps.run("camtrack-console-return", RESET_STATUS=1, SERVICE_RESULT="success",
                                            EXIT_CODE="exited")
            self.assertEqual(status, 1)
            self.assertEqual(calls, [f"camtrack-console-reset {scratch}/dev/tty1"])

    def test_a_prompt_that_cannot_start_is_said_but_ends_the_step_with_zero(self):
        error = "Failed to start getty@tty1.service: Transaction is destructive."
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            steps.camera.touch()
            status, calls, _, stderr = steps.run("camtrack-console-return", CAMERA_BEFORE, START_ERROR=error,
                                                 SERVICE_RESULT="success", EXIT_CODE="exited")
            self.assertEqual(status, 0)
            self.assertEqual(calls[-1], PROMPT_START)
            self.assertEqual(stderr, error + "\n")


# /proc/PID/stat: PID (COMMAND) STATE PPID PGRP SESSION TTY_NR ...; tty1 is 1025, pts/0 34816.
PROMPT = "300 (agetty) S 1 300 300 1025 300 4194560 0 0"
LOGIN_SHELL = "301 (bash) S 300 301 301 1025 301 4194304 0 0"
ELSEWHERE = ["400 (sshd) S 1 400 400 0 -1 4194624 0 0", "401 (bash) S 400 401 401 34816 401 4194304 0 0",
             "500 (a) tty1 (x) S 1 500 500 0 -1 4194304 0 0"]
# Anyone may name a process so (prctl(PR_SET_NAME)): its first line looks like a process on tty1.
FAKED_TTY1 = "402 () S 1 1 1 1025\n/*/*) S 1 402 402 0 -1 4194304 0 0"
GETTY = (("getty@tty1.service", "MainPID", "300"),)


TUIO = "camtrack-tuio@192.168.1.20"
# The mark made at 100 s (monotonic, microseconds), camtrack started again at 200 s.
STARTED_SINCE = (("camtrack-awaits-camera@camtrack.service", "InactiveExitTimestampMonotonic", "100000000"),
                 ("camtrack.service", "ExecMainStartTimestampMonotonic", "200000000"))
# The mark made at 150 s, after camtrack's start at 100 s (CAMERA_BEFORE's).
MARKED_SINCE = (("camtrack-awaits-camera@camtrack.service", "InactiveExitTimestampMonotonic", "150000000"),)


class CameraBack(unittest.TestCase):
    def test_starts_camtrack_once_for_the_mark_never_over_a_login(self):
        # (what, marks, camera, processes, disabled units, links: (unit, seconds after the marks),
        #  started, the marks left, status, what is said)
        cases = [
            ("the camera back, the login prompt on tty1", ["camtrack"], True, [PROMPT] + ELSEWHERE, "", (),
             [CAMTRACK_START], [], 0, ""),
            ("no mark: a boot, a quit, a stop", [], True, [PROMPT], "", (), [], [], 1, ""),
            ("a camera that does not open yet", ["camtrack"], False, [PROMPT], "", (), [], ["camtrack"], 1, ""),
            ("a name that fakes a process on tty1", ["camtrack"], True, [PROMPT, FAKED_TTY1] + ELSEWHERE, "", (),
             [CAMTRACK_START], [], 0, ""),
            ("a login on tty1", ["camtrack"], True, [PROMPT, LOGIN_SHELL] + ELSEWHERE, "", (), [], ["camtrack"], 1,
             "camtrack-camera-back: the camera is back, but someone is logged in on tty1: camtrack is not started "
             "over the session (systemctl start camtrack starts it)\n"),
            ("camtrack disabled since", ["camtrack"], True, [PROMPT], "camtrack.service", (), [], [], 1, ""),
            ("camtrack enabled before the mark", ["camtrack"], True, [PROMPT], "",
             (("camtrack.service", -60), ("getty@tty2.service", 60)), [CAMTRACK_START], [], 0, ""),
            ("camtrack disabled and enabled since", ["camtrack"], True, [PROMPT], "", (("camtrack.service", 60),),
             [], [], 1, ""),
            ("camtrack started since", ["camtrack"], True, [PROMPT], "", (), [], [], 1, ""),
            ("the camera camtrack went without, open again", ["camtrack"], True, [PROMPT], "", (), [], ["camtrack"],
             1, ""),
            ("camtrack-tuio, over a login too", [TUIO], True, [PROMPT, LOGIN_SHELL], "", (),
             [f"systemctl --no-block start {TUIO}.service"], [], 0, ""),
            ("both", ["camtrack", TUIO], True, [PROMPT], "", (),
             [CAMTRACK_START, f"systemctl --no-block start {TUIO}.service"], [], 0, ""),
        ]
        for what, marks, camera, processes, disabled, links, started, left, expected, said in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                steps.processes(processes)
                for mark in marks:
                    (steps.marks / mark).mkdir()
                for unit, after in links:
                    steps.link(unit, after)
                if camera:
                    steps.camera.touch()
                properties = GETTY + (STARTED_SINCE if what == "camtrack started since" else ()) + (
                    CAMERA_BEFORE + MARKED_SINCE if what.startswith("the camera camtrack went without") else ())
                status, _, stdout, _ = steps.run("camtrack-camera-back", properties, DISABLED=disabled)
                self.assertEqual(status, expected)
                self.assertEqual(steps.started(), started)
                self.assertEqual(steps.untaken(), left)
                self.assertEqual(stdout, said)

    def test_a_second_return_finds_the_mark_taken_and_starts_nothing(self):
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            steps.awaiting.mkdir()
            steps.camera.touch()
            steps.processes([PROMPT])
            self.assertEqual(steps.run("camtrack-camera-back", GETTY)[0], 0)
            self.assertEqual(steps.run("camtrack-camera-back", GETTY)[0], 1)
            self.assertEqual(steps.started(), [CAMTRACK_START])

    def test_a_mark_being_made_looks_at_that_mark_only(self):
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            steps.awaiting.mkdir()
            (steps.marks / TUIO).mkdir()
            # In the mark's own start its folder is a mount point, which
            # cannot be removed; a file in it cannot be removed either.
            (steps.marks / TUIO / "held").touch()
            steps.camera.touch()
            steps.processes([PROMPT])
            self.assertEqual(steps.run("camtrack-camera-back", GETTY, arguments=[TUIO])[0], 0)
            self.assertEqual(steps.started(), [f"systemctl --no-block start {TUIO}.service"])
            self.assertEqual(steps.untaken(), ["camtrack"])


class CameraReset(unittest.TestCase):
    """The stalled camera's reset, in a sysfs of its devices: a USB camera, vivid's platform device, none."""

    def camera(self, sysfs, device):
        video = sysfs / "class/video4linux/video0"
        video.mkdir(parents=True)
        (video / "device").symlink_to(device)

    def test_resets_the_camera_as_a_replug_would(self):
        for what in ("a USB camera", "a platform camera", "a platform camera without its driver", "no camera"):
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                usb = steps.sysfs / "devices/pci0000:00/usb1/1-1"
                platform = steps.sysfs / "devices/platform/vivid.0"
                driver = steps.sysfs / "bus/platform/drivers/vivid"
                if what == "a USB camera":
                    (usb / "1-1:1.0").mkdir(parents=True)
                    (usb / "1-1:1.0/bInterfaceNumber").write_text("00\n")
                    (usb / "authorized").write_text("1\n")
                    self.camera(steps.sysfs, usb / "1-1:1.0")
                elif what.startswith("a platform camera"):
                    platform.mkdir(parents=True)
                    driver.mkdir(parents=True)
                    if "without" not in what:
                        (platform / "driver").symlink_to(driver)
                    self.camera(steps.sysfs, platform)
                status, calls, stdout, _ = steps.run("camtrack-camera-reset")
                reset = what in ("a USB camera", "a platform camera")
                self.assertEqual(status, 0 if reset else 1)
                self.assertEqual(any(call.startswith("systemctl") for call in calls), False)
                if what == "a USB camera":
                    self.assertEqual((usb / "authorized").read_text(), "1\n")
                if what == "a platform camera":
                    self.assertEqual([(driver / name).read_text() for name in ("unbind", "bind")],
                                     ["vivid.0\n", "vivid.0\n"])
                self.assertEqual(stdout != "", not reset)


class CameraMarkStop(unittest.TestCase):
    def test_makes_the_mark_again_only_after_the_login_prompts_start(self):
        again = "systemctl --no-block start camtrack-awaits-camera@camtrack.service"
        # (what, the mark's name, job list, whether it is made again)
        cases = [
            ("systemctl stop camtrack", "camtrack", "9 camtrack.service stop running\n", False),
            ("the prompt's start", "camtrack", "8 getty@tty1.service start waiting\n9 camtrack.service stop running\n",
             True),
            ("the prompt's restart after a logout", "camtrack",
             "8 getty@tty1.service restart waiting\n9 camtrack.service stop running\n", True),
            ("the prompt's stop", "camtrack", "8 getty@tty1.service stop running\n", False),
            ("camtrack-tuio's mark", TUIO, "8 getty@tty1.service start waiting\n", False),
        ]
        for what, name, jobs, made in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                status, calls, _, _ = steps.run("camtrack-camera-mark-stop", arguments=[name], JOBS=jobs)
                self.assertEqual(status, 0)
                self.assertEqual(again in calls, made)


class TuioReturn(unittest.TestCase):
    def test_awaits_the_camera_only_after_an_end_for_want_of_it(self):
        unit = f"{TUIO}.service"
        before = tuple((unit if u == "camtrack.service" else u, p, v) for u, p, v in CAMERA_BEFORE)
        again = tuple((unit if u == "camtrack.service" else u, p, v) for u, p, v in CAMERA_AGAIN)
        # (what, $SERVICE_RESULT:$EXIT_CODE:$EXIT_STATUS, job list, camera, started, whether it awaits its camera)
        cases = [
            ("the camera gone", "exit-code:exited:1", "", None, [], True),
            ("the camera back while it ended", "exit-code:exited:1", "", again, [f"systemctl --no-block start {unit}"],
             False),
            ("a device that failed, the camera there all along", "exit-code:exited:1", "", before, [], False),
            ("a button or a stop signal", "success:exited:0", "", None, [], False),
            ("a crash", "signal:killed:SEGV", "", None, [], False),
            ("systemctl stop of a failing instance", "exit-code:exited:1", f"9 {unit} stop running\n", None, [], False),
            ("a shutdown", "exit-code:exited:1", "40 shutdown.target start waiting\n", None, [], False),
        ]
        for what, ending, jobs, camera, started, awaits in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                if camera is not None:
                    steps.camera.touch()
                result, code, exit_status = ending.split(":")
                status, _, _, _ = steps.run("camtrack-tuio-return", camera or before, arguments=[unit], JOBS=jobs,
                                            SERVICE_RESULT=result, EXIT_CODE=code, EXIT_STATUS=exit_status)
                self.assertEqual(status, 0)
                self.assertEqual(steps.started(), started)
                self.assertEqual((steps.marks / TUIO).exists(), awaits)


LIMIT = (("camtrack.service", "StartLimitBurst", "5"), ("camtrack.service", "StartLimitIntervalUSec", "2min"))
GAVE_UP_LINE = ("camtrack kept crashing and was started 5 times within 2min: it is no longer started; "
                "to try again: systemctl reset-failed camtrack; systemctl start camtrack")


NO_PROMPT = (("getty@tty1.service", "ActiveState", "inactive"),)
PROMPT_UP = (("getty@tty1.service", "ActiveState", "active"),)


class GaveUp(unittest.TestCase):
    def test_says_so_and_brings_the_prompt_only_when_a_restart_never_came(self):
        journal = (f"MESSAGE={GAVE_UP_LINE}\nPRIORITY=3\nSYSLOG_IDENTIFIER=camtrack-gave-up\n"
                   "OBJECT_SYSTEMD_UNIT=camtrack.service\n")
        # (what, camtrack.service's states as the step reads them, the prompt, the job list, whether it gives up)
        # The start limit keeps the crash that asked for the refused restart as the unit's result.
        cases = [
            ("the start limit, as Debian 12's systemd fires it", "failed:failed:core-dump", NO_PROMPT, "", True),
            ("the start limit after a crash's restart, as systemd 254 on fires it",
             "activating:auto-restart:core-dump activating:auto-restart:core-dump failed:failed:signal", NO_PROMPT,
             "", True),
            ("a crash restarted", "activating:auto-restart:signal activating:start-pre:success active:running:success",
             NO_PROMPT, "", False),
            ("a start-up step that failed", "failed:failed:exit-code", PROMPT_UP, "", False),
            ("a crash during a stop, its prompt up", "failed:failed:signal", PROMPT_UP, "", False),
            ("a crash during a stop, its prompt queued", "failed:failed:signal", NO_PROMPT,
             "31 getty@tty1.service start waiting\n", False),
            ("stopped meanwhile", "activating:auto-restart:signal inactive:dead:success", NO_PROMPT, "", False),
        ]
        for what, states, prompt, jobs, gives_up in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                steps = Steps(self, scratch)
                status, _, stdout, _ = steps.run("camtrack-gave-up", LIMIT + prompt, STATES=states, JOBS=jobs)
                self.assertEqual(status, 0)
                self.assertEqual(steps.journal(), journal if gives_up else "")
                self.assertEqual(steps.started(), [PROMPT_START] if gives_up else [])
                self.assertEqual(stdout, "")

    def test_without_the_journal_the_line_goes_to_standard_output(self):
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            status, _, stdout, _ = steps.run("camtrack-gave-up", LIMIT + NO_PROMPT, STATES="failed:failed:signal",
                                             LOGGER_FAILS=1)
            self.assertEqual(status, 0)
            self.assertEqual(stdout, GAVE_UP_LINE + "\n")
            self.assertEqual(steps.started(), [PROMPT_START])

    def test_waits_a_minute_at_most_for_a_restart_that_never_settles(self):
        with tempfile.TemporaryDirectory() as scratch:
            steps = Steps(self, scratch)
            status, calls, _, _ = steps.run("camtrack-gave-up", LIMIT, STATES="activating:auto-restart:signal")
            self.assertEqual(status, 0)
            self.assertEqual(sum(call.startswith("sleep ") for call in calls), 300)
            self.assertEqual(steps.started(), [])


if __name__ == "__main__":
    unittest.main()
