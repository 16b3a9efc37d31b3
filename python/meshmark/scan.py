"""Scanning many models: each through `meshmark extract --json` in a child of
its own, on a local pool of processes or on a Dask cluster."""

import functools
import itertools
import json
import os
import sys
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from typing import IO, Iterable, Iterator, Optional

from .command import DEFAULT_TIMEOUT, extract_record, find_program, no_result

MODEL_SUFFIXES = ("OBJ", "obj", "STL", "stl", "PLY", "ply")


def expand_models(models: Iterable) -> Iterator[str]:
    """The models named by `models`, as `meshmark extract` takes them: a folder
    stands for the files under it whose names end in OBJ/obj, STL/stl or
    PLY/ply, in name order; anything else is passed on as it is."""
    for model in models:
        model = os.fspath(model)
        if not os.path.isdir(model):
            yield model
            continue
        found = []
        for folder, _, names in os.walk(model):
            found.extend(os.path.join(folder, name) for name in names
                         if name[-3:] in MODEL_SUFFIXES and os.path.isfile(os.path.join(folder, name)))
        # The command sorts UTF-8 bytes; code points sort the same way.
        yield from sorted(found)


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


def _local_pool(paths: Iterator[str], task, jobs: int) -> Iterator[dict]:
    # The work is in the children; a thread waits for each. Only a few tasks
    # are queued ahead, so a catalogue of millions is never held at once.
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = {pool.submit(task, path) for path in itertools.islice(paths, 2 * jobs)}
        try:
            while pending:
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    yield future.result()
                    pending.update(pool.submit(task, path) for path in itertools.islice(paths, 1))
        finally:
            for future in pending:
                future.cancel()


def _dask(paths: Iterator[str], task, client) -> Iterator[dict]:
    from distributed import as_completed

    ahead = 2 * max(1, sum(client.nthreads().values())) + 8
    models = {}
    futures = as_completed()

    def submit(path):
        # pure=False: the same file scanned twice is read twice (it may have changed).
        future = client.submit(task, path, pure=False)
        models[future.key] = path
        futures.add(future)

    for path in itertools.islice(paths, ahead):
        submit(path)
    for future in futures:
        path = models.pop(future.key)
        try:
            record = future.result()
        except Exception as error:  # for instance KilledWorker: the model took several workers down
            record = no_result(path, f"the cluster gave no result: {type(error).__name__}: {error}")
        future.release()
        yield record
        for path in itertools.islice(paths, 1):
            submit(path)


def scan(models: Iterable, client=None, jobs: Optional[int] = None, *, program: Optional[str] = None,
         timeout: Optional[float] = DEFAULT_TIMEOUT, progress: Optional[bool] = None) -> Iterator[dict]:
    """Extracts every model of `models` (paths or folders, expanded as
    `meshmark extract` expands them) and yields one record per model in the
    order they finish: the fields of `meshmark extract --json`, plus `host`,
    the machine that read it.

    With a dask.distributed `client`, the models go to its cluster; each
    worker needs the `meshmark` command and this module, and must see the
    files under the same paths. Without one, `jobs` extractions run here at a
    time (all cores by default). A model that hangs for `timeout` seconds is
    stopped and reported with `code` null, as is one whose extraction crashed.
    A progress bar is drawn on stderr when it is a terminal (`progress`
    overrides that)."""
    paths = list(expand_models(models))
    cwd = os.getcwd()  # relative paths are the caller's
    if client is None:
        found = find_program(program)  # fails at once, not once per model
        task = functools.partial(extract_record, program=found, timeout=timeout, cwd=cwd)
        records = _local_pool(iter(paths), task, jobs or os.cpu_count() or 1)
    else:
        client.run(find_program, program)  # every worker has the command, or this raises
        task = functools.partial(extract_record, program=program, timeout=timeout, cwd=cwd)
        records = _dask(iter(paths), task, client)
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
