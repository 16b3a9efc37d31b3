"""Scanning many models: each through `meshmark extract --json` in a child of
its own, on a local pool of processes or on a Dask cluster."""

import functools
import itertools
import json
import os
import sys
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from typing import IO, Iterable, Iterator, List, Optional

from .command import DEFAULT_TIMEOUT, extract_records, find_program, no_result

MODEL_SUFFIXES = ("OBJ", "obj", "STL", "stl", "PLY", "ply")

# Starting the command costs about as much as reading a small model, so a task
# reads several small models and a large one alone.
BATCH_BYTES = 32 << 20
BATCH_MODELS = 64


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
        submitted[future.key] = batch
        futures.add(future)

    for batch in itertools.islice(batches, 2 * workers):
        submit(batch)
    for future in futures:
        batch = submitted.pop(future.key)
        try:
            records = future.result()
        except Exception as error:  # for instance KilledWorker: the task took several workers down
            records = [no_result(path, f"the cluster gave no result: {type(error).__name__}: {error}")
                       for path in batch]
        future.release()
        yield from records
        for batch in itertools.islice(batches, 1):
            submit(batch)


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
        task = functools.partial(extract_records, program=found, timeout=timeout, cwd=cwd)
        jobs = jobs or os.cpu_count() or 1
        records = _local_pool(_batches(paths, jobs), task, jobs)
    else:
        client.run(find_program, program)  # every worker has the command, or this raises
        task = functools.partial(extract_records, program=program, timeout=timeout, cwd=cwd)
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
