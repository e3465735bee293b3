"""The guest's serial console, read as it grows: the agent's "board: " lines, each once."""
from pathlib import Path

PREFIX = "board: "


class Console:
    """Follows the console log at PATH from its start, across the guest's reboots (qemu appends to it)."""

    def __init__(self, path: Path):
        path.write_bytes(b"")
        self.file = open(path, "rb")
        self.partial = b""

    def new_lines(self) -> list:
        """The agent's lines written since the last call, without their prefix; a line still being written waits."""
        data = self.partial + self.file.read()
        *whole, self.partial = data.split(b"\n")
        lines = (line.decode("utf-8", "replace").replace("\r", "") for line in whole)
        return [line[len(PREFIX):] for line in lines if line.startswith(PREFIX)]

    def close(self):
        self.file.close()
