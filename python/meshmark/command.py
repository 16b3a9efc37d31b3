"""The `meshmark` command, run as a child process: its JSON output as dicts.

A child per model keeps a crash or a hang of one extraction away from the
caller; the command itself extracts in a further child with a private working
directory, so the library's report files never land in the caller's.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
from typing import List, Optional

from . import installed_tree

PROGRAM_NAME = "meshmark.exe" if os.name == "nt" else "meshmark"

# Long enough for the largest models seen (about 1.4 s per million points),
# short enough that a hung reader does not hold a worker for long.
DEFAULT_TIMEOUT = 600.0


class ProgramNotFoundError(OSError):
    """No `meshmark` command could be found; `searched` lists where it was looked for."""

    def __init__(self, searched: List[str]):
        self.searched = searched
        super().__init__(
            "the meshmark command was not found on " + socket.gethostname() + ". Looked for:\n  " +
            "\n  ".join(searched) + "\nPass program=PATH or set MESHMARK_PROGRAM.")


class CommandError(RuntimeError):
    """The command ended without printing the JSON it was asked for."""


def find_program(program: Optional[str] = None) -> str:
    """The path of the `meshmark` command: `program`, else $MESHMARK_PROGRAM,
    else the one installed beside this module, else the first on PATH."""
    if program is not None:
        candidates = [(os.fspath(program), "program argument")]
    else:
        candidates = [(os.environ.get("MESHMARK_PROGRAM"), "$MESHMARK_PROGRAM"),
                      (installed_tree.program_path(PROGRAM_NAME), "installed beside this module")]
    searched = []
    for path, origin in candidates:
        if not path:
            if origin.startswith("$"):
                searched.append(origin + ": not set")
            continue
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        searched.append(f"{path} ({origin}): " + ("not executable" if os.path.exists(path) else "no such file"))
    if program is None:
        on_path = shutil.which(PROGRAM_NAME)
        if on_path:
            return on_path
        searched.append(PROGRAM_NAME + " on PATH: not found")
    raise ProgramNotFoundError(searched)


def _json_objects(text: str) -> List[dict]:
    # One object per model, on one line (extract) or spread over several (inspect).
    decoder = json.JSONDecoder()
    objects, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return objects
        value, at = decoder.raw_decode(text, at)
        objects.append(value)


def _stop(child: subprocess.Popen) -> None:
    # The command's own extraction child shares its process group: both go.
    try:
        if os.name == "posix":
            os.killpg(child.pid, signal.SIGKILL)
        else:
            child.kill()
    except (ProcessLookupError, PermissionError):
        pass


def _run(program: str, arguments: List[str], timeout: Optional[float], cwd: Optional[str] = None):
    """Runs the command with `arguments`; returns (exit status, stdout, stderr),
    or None when it ran out of time and was killed."""
    with tempfile.TemporaryDirectory(prefix="meshmark-child-") as scratch:
        # The command's temporary folders go into `scratch`, so nothing is left
        # behind even when it is killed before it can clean up.
        environment = dict(os.environ, TMPDIR=scratch, TMP=scratch, TEMP=scratch)
        child = subprocess.Popen([program, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=cwd, env=environment,
                                 start_new_session=os.name == "posix")
        try:
            out, err = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            _stop(child)
            child.communicate()
            return None
        finally:
            # A command that died may leave its extraction child running.
            _stop(child)
    return child.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def _readable(path: str) -> str:
    # As the command prints a name that is not UTF-8.
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def no_result(model: str, error: str) -> dict:
    """The record of a model that gave no result code, as `extract --json` writes one."""
    return {"path": _readable(model), "code": None, "meaning": None, "bits": None, "hamwatermark": None,
            "failedChecks": [], "error": error}


def extract_record(model: str, program: Optional[str] = None, timeout: Optional[float] = DEFAULT_TIMEOUT,
                   cwd: Optional[str] = None) -> dict:
    """`meshmark extract --json MODEL` as a dict, plus `host`, the machine that
    read it. Never raises for a model's sake: a model that hangs past `timeout`
    seconds, or a command that fails, gives a record with `code` null and `error`.
    A relative `model` is taken from `cwd` when that folder exists here."""
    host = socket.gethostname()
    try:
        found = find_program(program)
    except ProgramNotFoundError as error:
        return dict(no_result(model, str(error)), host=host)
    if cwd is not None and not os.path.isdir(cwd):
        cwd = None
    ran = _run(found, ["--json", "extract", "--", os.fspath(model)], timeout, cwd)
    if ran is None:
        return dict(no_result(model, f"no result within {timeout:g} s: the extraction was stopped"), host=host)
    status, out, err = ran
    try:
        records = _json_objects(out)
    except ValueError:
        records = []
    if len(records) != 1 or not isinstance(records[0], dict):
        reason = err.strip().splitlines()[-1] if err.strip() else "no output"
        return dict(no_result(model, f"meshmark extract gave no record (exit status {status}): {reason}"),
                    host=host)
    return dict(records[0], host=host)


def inspect(model, program: Optional[str] = None, timeout: Optional[float] = DEFAULT_TIMEOUT) -> dict:
    """`meshmark inspect --json MODEL` as a dict: every stage of the model's
    extraction. Raises CommandError when the command prints no such object."""
    found = find_program(program)
    ran = _run(found, ["--json", "inspect", "--", os.fspath(model)], timeout)
    if ran is None:
        raise CommandError(f"meshmark inspect {model}: no result within {timeout:g} s")
    status, out, err = ran
    try:
        objects = _json_objects(out)
    except ValueError:
        objects = []
    if not objects or not isinstance(objects[0], dict):
        raise CommandError(f"meshmark inspect {model} printed no JSON (exit status {status}): {err.strip()}")
    return objects[0]
