"""camtrack-console-return's choices on the host, with stand-ins for the console reset and systemctl."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

kScript = Path(__file__).resolve().parent.parent / "camtrack-console-return"

# A stand-in records its arguments in calls.log and answers from its environment.
kStandIn = """#!/bin/sh
echo "$(basename "$0") $*" >> "$CALLS"
case "$1" in
list-jobs) printf '%s' "$JOBS" ;;
/dev/tty1) exit "${RESET_STATUS:-0}" ;;
--no-block) [ -n "$START_ERROR" ] && { echo "$START_ERROR" >&2; exit 1; } ;;
esac
exit 0
"""

kPromptStart = "systemctl --no-block --job-mode=fail start getty@tty1.service"


class ConsoleReturn(unittest.TestCase):
    def run_step(self, jobs="", reset_status=0, start_error=""):
        with tempfile.TemporaryDirectory() as scratch:
            libexec = Path(scratch) / "libexec"
            bindir = Path(scratch) / "bin"
            libexec.mkdir()
            bindir.mkdir()
            (libexec / kScript.name).write_bytes(kScript.read_bytes())
            for stand_in in (libexec / "camtrack-console-reset", bindir / "systemctl"):
                stand_in.write_text(kStandIn)
            for program in (libexec / kScript.name, libexec / "camtrack-console-reset", bindir / "systemctl"):
                program.chmod(0o755)
            calls = Path(scratch) / "calls.log"
            calls.touch()
            environment = dict(os.environ, PATH=f"{bindir}:/usr/bin:/bin", CALLS=str(calls), JOBS=jobs,
                               RESET_STATUS=str(reset_status), START_ERROR=start_error)
            done = subprocess.run([str(libexec / kScript.name)], env=environment, capture_output=True, text=True)
            return done.returncode, calls.read_text().splitlines(), done.stderr

    def testThePromptComesBackAfterTheResetUnlessARestartOrAShutdownIsPending(self):
        # systemctl list-jobs --no-legend: JOB UNIT TYPE STATE
        cases = [
            ("", True),
            ("12 camtrack.service stop running\n", True),
            ("12 camtrack.service restart running\n", False),
            ("40 shutdown.target start waiting\n12 camtrack.service stop running\n", False),
            ("7 getty@tty2.service restart running\n", True),
        ]
        for jobs, prompt in cases:
            with self.subTest(jobs=jobs):
                status, calls, _ = self.run_step(jobs=jobs)
                self.assertEqual(status, 0)
                self.assertEqual(calls[:2], ["camtrack-console-reset /dev/tty1", "systemctl list-jobs --no-legend"])
                self.assertEqual(calls[2:], [kPromptStart] if prompt else [])

    def testAFailedResetIsTheStepsFailureAndStartsNoPrompt(self):
        status, calls, _ = self.run_step(reset_status=1)
        self.assertEqual(status, 1)
        self.assertEqual(calls, ["camtrack-console-reset /dev/tty1"])

    def testAPromptThatCannotStartIsSaidButEndsTheStepWithZero(self):
        error = "Failed to start getty@tty1.service: Transaction is destructive."
        status, calls, stderr = self.run_step(start_error=error)
        self.assertEqual(status, 0)
        self.assertEqual(calls[-1], kPromptStart)
        self.assertEqual(stderr, error + "\n")


if __name__ == "__main__":
    unittest.main()
