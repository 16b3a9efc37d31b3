"""The `meshmark` command, run as a child process: its JSON output as dicts.

A child per model keeps a crash or a hang of one extraction away from the
caller; the command itself extracts in a further child with a private working
directory, so the library's report files never land in the caller's.
"""

import json
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from typing import List, Optional

from . import installed_tree

PROGRAM_NAME = "meshmark.exe" if os.name == "nt" else "meshmark"

# A process group of its own, so that the command is killed with its child;
# not a session of its own, which Linux would schedule as a separate task
# group (autogroup), with a share of the CPU an `extract -j` child never gets.
if os.name != "posix":
    _OWN_GROUP = {}
elif sys.version_info >= (3, 11):
    _OWN_GROUP = {"process_group": 0}
else:
    _OWN_GROUP = {"start_new_session": True}

# Long enough for the largest models seen (well under a second per million
# points), short enough that a hung reader does not hold a worker for long.
DEFAULT_TIMEOUT = 600.0


class ProgramNotFoundError(OSError):
    """No `meshmark` command could be found; `searched` lists where it was looked for."""

    def __init__(self, searched: List[str], host: Optional[str] = None):
        self.searched = searched
        self.host = host or socket.gethostname()  # where it was looked for
        super().__init__(
            "the meshmark command was not found on " + self.host + ". Looked for:\n  " +
            "\n  ".join(searched) + "\nPass program=PATH (--program PATH on the command line) or set MESHMARK_PROGRAM.")

    def __reduce__(self):
        # As a Dask worker sends it back: rebuilt from what was searched, not from its message.
        return type(self), (self.searched, self.host)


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
            return os.path.abspath(path)  # the same command from any working directory
        searched.append(f"{path} ({origin}): " + ("not executable" if os.path.exists(path) else "no such file"))
    if program is None:
        on_path = shutil.which(PROGRAM_NAME)
        if on_path:
            return on_path
        searched.append(PROGRAM_NAME + " on PATH: not found")
    raise ProgramNotFoundError(searched)


def _json_objects(text: str) -> List[dict]:
    # The JSON objects a command printed, each on one line or spread over several.
    decoder = json.JSONDecoder()
    objects, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return objects
        value, at = decoder.raw_decode(text, at)
        objects.append(value)


def start_child(arguments: List[str], **popen) -> subprocess.Popen:
    """Starts `arguments` as a child in a process group of its own, so that
    stop_child ends it with every process it starts."""
    return subprocess.Popen(arguments, **popen, **_OWN_GROUP)


def stop_child(child: subprocess.Popen) -> None:
    """Kills a child of start_child with its process group. Call it before the
    child is reaped, while the group's id cannot be anyone else's."""
    # The command's own extraction child shares its process group: both go.
    try:
        if os.name == "posix":
            os.killpg(child.pid, signal.SIGKILL)
        else:
            child.kill()
    except (ProcessLookupError, PermissionError):
        pass


def _scratch_environment(scratch: str) -> dict:
    # The command's temporary folders go into `scratch`, so nothing is left
    # behind even when it is killed before it can clean up.
    return dict(os.environ, TMPDIR=scratch, TMP=scratch, TEMP=scratch)


def _run(program: str, arguments: List[str], timeout: Optional[float]):
    """Runs the command with `arguments`; returns (exit status, stdout, stderr),
    or None when it ran out of time and was killed."""
    with tempfile.TemporaryDirectory(prefix="meshmark-child-") as scratch:
        child = start_child([program, *arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=_scratch_environment(scratch))
        try:
            out, err = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_child(child)  # before it is reaped: its group's id cannot be anyone else's yet
            child.communicate()
            return None
    return child.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def _readable(path: str) -> str:
    # As the command prints a name that is not UTF-8.
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def no_result(model: str, error: str) -> dict:
    """The record of a model that gave no result code, as `extract --json` writes one."""
    return {"path": _readable(model), "code": None, "meaning": None, "bits": None, "hamwatermark": None,
            "failedChecks": [], "error": error}


def _extract_in_order(program: str, models: List[str], timeout: Optional[float], cwd: Optional[str]):
    """Runs one `meshmark extract --json` over `models` and collects its records
    as they come, in input order. Returns them with None, or, when the command
    stopped short, with why the next model gave none: it took longer than
    `timeout` seconds (the command is killed) or the command ended early."""
    records: List[dict] = []
    with tempfile.TemporaryDirectory(prefix="meshmark-child-") as scratch, \
            open(os.path.join(scratch, "stderr.txt"), "w+b") as errors:
        child = start_child([program, "--json", "extract", "--", *models], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=errors, cwd=cwd, env=_scratch_environment(scratch))
        failure = None
        try:
            pending = b""
            with selectors.DefaultSelector() as selector:
                selector.register(child.stdout, selectors.EVENT_READ)
                deadline = None if timeout is None else time.monotonic() + timeout
                while True:
                    wait = None if deadline is None else max(0.0, deadline - time.monotonic())
                    if not selector.select(wait):
                        failure = f"no result within {timeout:g} s: the extraction was stopped"
                        break
                    chunk = os.read(child.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    pending += chunk
                    *lines, pending = pending.split(b"\n")
                    for line in lines:
                        if len(records) == len(models):
                            continue  # whatever the command adds after its records
                        try:
                            record = json.loads(line)
                        except ValueError:
                            record = None
                        if not isinstance(record, dict):
                            failure = "meshmark extract printed something other than its record: " + \
                                line.decode("utf-8", "replace")[:200]
                            break
                        records.append(record)
                        if deadline is not None:
                            deadline = time.monotonic() + timeout
                    if failure:
                        break
        finally:
            # The command's own extraction child shares its group: a killed
            # command, or one that died, leaves nothing running. Stopped before
            # it is reaped, while the group's id cannot be anyone else's.
            stop_child(child)
            child.wait()
            child.stdout.close()
        if failure is None and len(records) < len(models):
            errors.seek(0)
            said = errors.read().decode("utf-8", "replace").strip().splitlines()
            failure = (f"meshmark extract gave no record (exit status {child.returncode}): "
                       + (said[-1] if said else "it printed no reason"))
    return records, failure


def extract_records(models: List[str], program: Optional[str] = None,
                    timeout: Optional[float] = DEFAULT_TIMEOUT, cwd: Optional[str] = None) -> List[dict]:
    """The records of `meshmark extract --json` for `models`, in their order,
    each with `host`, the machine that read it. One command reads them all (each
    model in an isolated child of its own), which spares a start per model.
    Never raises for a model's sake: a model that hangs past `timeout` seconds,
    or a command that fails on it, gives a record with `code` null and `error`,
    and the models after it are read by a new command. Relative paths are taken
    from `cwd` when that folder exists here."""
    if os.name != "posix":
        # Waiting on the command's pipe and stopping it with its child need POSIX.
        raise OSError("meshmark.scan and extract_records run on Linux and other POSIX systems; "
                      "on Windows run `meshmark extract -j N --json` instead")
    host = socket.gethostname()
    models = [os.fspath(model) for model in models]
    try:
        found = find_program(program)
    except ProgramNotFoundError as error:
        return [dict(no_result(model, str(error)), host=host) for model in models]
    if cwd is not None and not os.path.isdir(cwd):
        cwd = None
    records: List[dict] = []
    while len(records) < len(models):  # each round settles one model at least
        done, failure = _extract_in_order(found, models[len(records):], timeout, cwd)
        records.extend(done)
        if failure is not None and len(records) < len(models):
            records.append(no_result(models[len(records)], failure))
    return [dict(record, host=host) for record in records]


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
