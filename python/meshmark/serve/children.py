"""The `meshmark` command run as a child for a request: in a process group of
its own, with a time limit, and stopped with its children when the server
stops."""

import os
import subprocess
import threading
from dataclasses import dataclass
from typing import List, Optional, Set

from ..command import start_child, stop_child


class Stopping(RuntimeError):
    """The server is stopping: no further child is started."""


@dataclass(frozen=True)
class Ran:
    status: Optional[int]  # None when the child was killed for running too long
    out: str
    err: str

    @property
    def timed_out(self) -> bool:
        return self.status is None


class Children:
    def __init__(self, program: str, timeout: Optional[float]):
        self.program = program
        self.timeout = timeout
        self._running: Set[subprocess.Popen] = set()
        self._lock = threading.Lock()
        self._stopping = False

    def run(self, arguments: List[str], folder: str, timeout: Optional[float] = None) -> Ran:
        """Runs the command with `arguments` in `folder`, which also takes its
        temporary files, so that removing the folder leaves nothing behind."""
        environment = dict(os.environ, TMPDIR=folder, TMP=folder, TEMP=folder)
        with self._lock:
            if self._stopping:
                raise Stopping("the server is stopping")
            child = start_child([self.program, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=folder, env=environment)
            self._running.add(child)
        try:
            try:
                out, err = child.communicate(timeout=timeout or self.timeout)
                status = child.returncode
            except subprocess.TimeoutExpired:
                stop_child(child)  # before it is reaped, as stop_child needs
                out, err = child.communicate()
                status = None
        finally:
            with self._lock:
                self._running.discard(child)
        if self._stopping and status is not None and status < 0:
            raise Stopping("the server is stopping")
        return Ran(status, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"))

    def stop(self) -> None:
        """Starts no further child and kills the running ones."""
        with self._lock:
            self._stopping = True
            for child in self._running:
                if child.returncode is None:
                    stop_child(child)
