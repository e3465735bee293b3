"""Running the host's commands and the project's shell libraries from the harness."""
import os
import subprocess
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parents[3]
SCRIPT_LIBRARIES = TOP / "scripts" / "lib"


class HarnessError(Exception):
    """A step of the harness that cannot go on; its message is printed as board-test.sh's."""


def run(*command, cwd=None, quiet=False, log=None, **options):
    """Runs a command to its end; fails the harness on a non-zero status."""
    output = subprocess.DEVNULL if quiet else None
    if log is not None:
        output = log
    result = subprocess.run([str(part) for part in command], cwd=cwd, stdout=output,
                            stderr=subprocess.STDOUT if log is not None else None, **options)
    if result.returncode != 0:
        raise HarnessError(f"{Path(str(command[0])).name} failed with status {result.returncode}")


def output(*command, cwd=None, check=True, **options) -> str:
    """A command's standard output, its errors passed on."""
    result = subprocess.run([str(part) for part in command], cwd=cwd, stdout=subprocess.PIPE, text=True,
                            **options)
    if check and result.returncode != 0:
        raise HarnessError(f"{Path(str(command[0])).name} failed with status {result.returncode}")
    return result.stdout


def succeeds(*command, cwd=None) -> bool:
    return subprocess.run([str(part) for part in command], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def library(name: str, function: str, *arguments, private_apt_dir: Path = None) -> str:
    """Standard output of FUNCTION of the scripts' shell library NAME (scripts/lib/)."""
    environment = dict(os.environ)
    if private_apt_dir is not None:
        environment["private_apt_dir"] = str(private_apt_dir)
    return output("bash", "-c", 'source "$0" && "$@"', SCRIPT_LIBRARIES / name, function, *arguments,
                  cwd=TOP, env=environment)


def say(line: str):
    print(line, flush=True)


def warn(line: str):
    print(f"board-test.sh: {line}", file=sys.stderr, flush=True)


def show_tail(log, lines=20):
    """The last LINES of LOG on standard error, for a step that failed there."""
    print("".join(open(log).read().splitlines(keepends=True)[-lines:]), end="", file=sys.stderr, flush=True)


def pass_on(text: str, unwanted: str):
    """TEXT on standard output but for its lines holding UNWANTED."""
    print("".join(line + "\n" for line in text.splitlines() if unwanted not in line), end="", flush=True)
