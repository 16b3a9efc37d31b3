"""Scanning many models: each through `meshmark extract --json` in a child of
its own, on a local pool of processes or on a Dask cluster."""

import functools
import itertools
import json
import os
import sys
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from typing import IO, Callable, Iterable, Iterator, List, Optional

from .command import DEFAULT_TIMEOUT, CommandError, ProgramNotFoundError, _readable, extract_records, find_program, \
    no_result
from .tracing import trace_records

MODEL_SUFFIXES = ("OBJ", "obj", "STL", "stl", "PLY", "ply")
COMPRESSED_SUFFIXES = (".gz", ".GZ")
_MODEL_NAMES = "extraction reads names ending in OBJ/obj, STL/stl or PLY/ply"
_ARCHIVES = ("zip", "bz2", "xz", "zst", "7z", "rar", "tgz", "tar")

# Starting the command costs about as much as reading a small model, so a task
# reads several small models and a large one alone.
BATCH_BYTES = 32 << 20
BATCH_MODELS = 64


def _compressed(name: str) -> bool:
    return len(name) > 3 and name.endswith(COMPRESSED_SUFFIXES)


def _is_model_name(name: str) -> bool:
    # As the command takes them: the library's last three bytes, or a .gz of such a name.
    if _compressed(name):
        name = name[:-3]
    return name[-3:] in MODEL_SUFFIXES


def skip_reason(name: str) -> Optional[str]:
    """Why `meshmark extract` passes over a regular file of this name in a
    folder, in its words, or None for a model."""
    if _is_model_name(name):
        return None
    if _compressed(name):
        return f"compressed, and the name inside, {name[:-3]}, is no model's: {_MODEL_NAMES}"
    dot = name.rfind(".")
    extension = name[dot + 1:] if dot > 0 else ""
    if not extension:
        return "no extension: " + _MODEL_NAMES
    if extension.lower() in ("obj", "stl", "ply"):
        return (f"the name ends in '.{extension}': {_MODEL_NAMES}, case-sensitively "
                f"(rename it to .{extension.lower()})")
    if extension.lower() in _ARCHIVES:
        return f"compressed or archived (.{extension}): only .gz models are unpacked"
    return "not a model file name: " + _MODEL_NAMES


def _walk(folder: str, found: list, skipped: list) -> None:
    # As the command walks a folder: links to folders are not followed, and
    # every other entry is a model or is reported.
    def unreadable(error):
        skipped.append((error.filename or folder, f"the folder cannot be read: {error.strerror}"))

    for top, folders, names in os.walk(folder, onerror=unreadable):
        linked = [name for name in folders if os.path.islink(os.path.join(top, name))]
        for name in linked + names:
            path = os.path.join(top, name)
            if os.path.islink(path) and not os.path.exists(path):
                reason = "a link to nothing"
            elif os.path.isdir(path):
                reason = "a link to a folder: links to folders are not followed"
            elif not os.path.isfile(path):
                reason = "not a regular file (a device, FIFO or socket)"
            else:
                reason = skip_reason(name)
            if reason is None:
                found.append(path)
            else:
                skipped.append((path, reason))


def _exists(path: str) -> bool:
    # False only when nothing is there (a link is followed): a file that
    # cannot be examined is left to the command, which says why.
    try:
        os.stat(path)
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        pass
    return True


def _byte_order(path: str) -> bytes:
    # The command sorts UTF-8 bytes; a name that is not UTF-8 keeps its own.
    return os.fsencode(path)


def expand(models: Iterable) -> Iterator[dict]:
    """What `meshmark extract` makes of `models`, in its order: {"path": P}
    for each model (a folder stands for the models under it, in name order;
    a file is taken as it is), {"path": P, "skipped": REASON} for every other
    file a folder holds, {"path": P, "error": "no such file or folder",
    "status": 3} for an argument that names nothing and no model, and
    {"path": P, "error": "the folder holds no model files", "status": 2} for
    a folder without models. Paths are as given or as the folder lists them."""
    for model in models:
        model = os.fspath(model)
        if not os.path.isdir(model):
            if not _exists(model) and not _is_model_name(model):
                yield {"path": model, "error": "no such file or folder", "status": 3}
            else:
                yield {"path": model}
            continue
        found, skipped = [], []
        _walk(model, found, skipped)
        for path, reason in sorted(skipped, key=lambda item: _byte_order(item[0])):
            yield {"path": path, "skipped": reason}
        if not found:
            yield {"path": model, "error": "the folder holds no model files", "status": 2}
        yield from ({"path": path} for path in sorted(found, key=_byte_order))


def expand_models(models: Iterable) -> Iterator[str]:
    """The models named by `models`, as `meshmark extract` takes them: a folder
    stands for the files under it whose names end in OBJ/obj, STL/stl or
    PLY/ply (or one of those and .gz), in name order; anything else that
    exists, or has such a name, is passed on as it is. `expand` also says
    what is passed over."""
    return (entry["path"] for entry in expand(models) if len(entry) == 1)


class _Progress:
    """A one-line bar on a terminal: finished models of all, redrawn in place."""

    def __init__(self, total: int, stream: IO):
        self.total, self.done, self.stream, self.line = total, 0, stream, ""

    def advance(self) -> None:
        self.done += 1
        width = 30
        filled = width * self.done // self.total
        self.line = f"[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} models"
        self.stream.write("\r" + self.line)
        self.stream.flush()

    def close(self) -> None:
        self.stream.write("\r" + " " * len(self.line) + "\r")
        self.stream.flush()


def _batches(paths: List[str], workers: int) -> Iterator[List[str]]:
    # Each batch takes a worker's share of what is left, so the batches
    # shrink towards the end and the workers finish together, about as they
    # do when every model is a task of its own, while each command still
    # reads as many models as it can: its start costs about what reading a
    # small model costs.
    at = 0
    while at < len(paths):
        most = max(1, min(BATCH_MODELS, (len(paths) - at) // workers))
        batch, size = [], 0
        while at < len(paths) and len(batch) < most and size < BATCH_BYTES:
            try:
                size += os.stat(paths[at]).st_size
            except OSError:
                pass  # the command says what is wrong with it
            batch.append(paths[at])
            at += 1
        yield batch


def traced_records(models: List[str], program: Optional[str] = None, timeout: Optional[float] = DEFAULT_TIMEOUT,
                   cwd: Optional[str] = None, registry=None) -> List[dict]:
    """`extract_records`, each record with whom the model was marked for:
    `recipient` (the copy it is traced to, or None), `verdict` in words and
    `traced`, the outcome of `meshmark trace` ("identical", "copy", "mix",
    ..., or "failed" when the trace gave none)."""
    records = extract_records(models, program=program, timeout=timeout, cwd=cwd)
    base = cwd if cwd is not None and os.path.isdir(cwd) else os.getcwd()
    absolute = [os.path.join(base, os.fspath(model)) for model in models]
    found, failure = {}, None
    try:
        for entry in trace_records(absolute, registry=registry, program=program, timeout=timeout):
            if "outcome" in entry:
                found.setdefault(entry["path"], entry)
            elif entry.get("path") is None:
                failure = entry.get("error")  # the registry, or the command: the same for every model
    except (CommandError, ProgramNotFoundError) as error:
        failure = str(error)
    for record, path in zip(records, absolute):
        entry = found.get(path)
        if entry is None:
            record.update(recipient=None, verdict=failure or "not traced", traced="failed")
            continue
        best = entry["identical"] or (entry["mix"] or {}).get("first") or \
            (entry["candidates"][0] if entry["candidates"] else None)
        record.update(recipient=best["recipient"] if best is not None and entry["status"] == 0 else None,
                      verdict=entry["verdict"], traced=entry["outcome"])
    return records


def _local_pool(batches: Iterator[List[str]], task, jobs: int) -> Iterator[dict]:
    # The work is in the children; a thread waits for each. Only a few tasks
    # are queued ahead, so a catalogue of millions is never held at once.
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = {pool.submit(task, batch) for batch in itertools.islice(batches, 2 * jobs)}
        try:
            while pending:
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    yield from future.result()
                    pending.update(pool.submit(task, batch) for batch in itertools.islice(batches, 1))
        finally:
            for future in pending:
                future.cancel()


def _dask(batches: Iterator[List[str]], task, client, workers: int) -> Iterator[dict]:
    from distributed import as_completed

    submitted = {}
    futures = as_completed()

    def submit(batch):
        # pure=False: a file scanned twice is read twice (it may have changed).
        future = client.submit(task, batch, pure=False)
        submitted[future.key] = (future, batch)
        futures.add(future)

    try:
        for batch in itertools.islice(batches, 2 * workers):
            submit(batch)
        for future in futures:
            batch = submitted.pop(future.key)[1]
            try:
                records = future.result()
            except Exception as error:  # for instance KilledWorker: the task took several workers down
                records = [no_result(path, f"the cluster gave no result: {type(error).__name__}: {error}")
                           for path in batch]
            future.release()
            yield from records
            for batch in itertools.islice(batches, 1):
                submit(batch)
    finally:
        # A scan given up (an error, Ctrl-C) leaves no task behind on the cluster.
        if submitted:
            client.cancel([future for future, _ in submitted.values()])


def _report_to_stderr(entry: dict) -> None:
    said = entry.get("skipped")
    print(f"python3 -m meshmark: {_readable(entry['path'])}: " +
          (f"skipped: {said}" if said is not None else entry["error"]), file=sys.stderr)


def _task(trace: bool, program, timeout, cwd, registry):
    if trace:
        return functools.partial(traced_records, program=program, timeout=timeout, cwd=cwd, registry=registry)
    return functools.partial(extract_records, program=program, timeout=timeout, cwd=cwd)


def scan(models: Iterable, client=None, jobs: Optional[int] = None, *, program: Optional[str] = None,
         timeout: Optional[float] = DEFAULT_TIMEOUT, progress: Optional[bool] = None,
         on_skip: Optional[Callable[[dict], None]] = None, trace: bool = False, registry=None) -> Iterator[dict]:
    """Extracts every model of `models` (paths or folders, expanded as
    `meshmark extract` expands them) and yields one record per model in the
    order they finish: the fields of `meshmark extract --json`, plus `host`,
    the machine that read it.

    What is not read is never passed over in silence: before the first model,
    every file a folder holds that is no model, every argument that names
    nothing, and every folder without models is given to `on_skip`, as the
    objects `expand` makes (by default, a line each on stderr).

    With a dask.distributed `client`, the models go to its cluster; each
    worker needs the `meshmark` command and this module, and must see the
    files under the same paths. Without one, `jobs` extractions run here at a
    time (all cores by default). A model that hangs for `timeout` seconds is
    stopped and reported with `code` null, as is one whose extraction crashed.
    A progress bar is drawn on stderr when it is a terminal (`progress`
    overrides that).

    With `trace`, each record also says whom the model was marked for
    (`traced_records`: `recipient`, `verdict`, `traced`), from the registry
    `registry` (else $MESHMARK_REGISTRY, else the per-user file), which
    every worker must reach."""
    paths = []
    for entry in expand(models):
        if len(entry) == 1:
            paths.append(entry["path"])
        else:
            (on_skip or _report_to_stderr)(entry)
    cwd = os.getcwd()  # relative paths are the caller's
    if client is None:
        found = find_program(program)  # fails at once, not once per model
        task = _task(trace, found, timeout, cwd, registry)
        jobs = jobs or os.cpu_count() or 1
        records = _local_pool(_batches(paths, jobs), task, jobs)
    else:
        client.run(find_program, program)  # every worker has the command, or this raises
        task = _task(trace, program, timeout, cwd, registry)
        workers = max(1, sum(client.nthreads().values()))
        records = _dask(_batches(paths, workers), task, client, workers)
    show = sys.stderr.isatty() and len(paths) > 4 if progress is None else progress
    bar = _Progress(len(paths), sys.stderr) if show and paths else None
    try:
        for record in records:
            if bar:
                bar.advance()
            yield record
    finally:
        if bar:
            bar.close()
        records.close()


def write_json_lines(records: Iterable[dict], stream: IO) -> int:
    """Writes each record as one line of JSON, as it comes, so that an
    interrupted scan keeps what it found; returns how many were written."""
    count = 0
    for record in records:
        stream.write(json.dumps(record, ensure_ascii=False) + "\n")
        stream.flush()
        count += 1
    return count
