"""python3 -m meshmark scan [--scheduler ADDRESS] [-j N] MODEL... > results.jsonl
python3 -m meshmark serve [--host HOST] [--port PORT] ...  (the page; `meshmark serve` runs it)"""

import argparse
import contextlib
import json
import logging
import os
import signal
import sys
import threading

from .command import DEFAULT_TIMEOUT, ProgramNotFoundError, _readable
from .scan import expand, scan, write_json_lines


def _arguments(argv):
    parser = argparse.ArgumentParser(prog="python3 -m meshmark")
    commands = parser.add_subparsers(dest="command", required=True, metavar="{scan,serve}")
    # Listed for --help only: main() hands `serve` to its own parser.
    commands.add_parser("serve", help="a web page for checking models (python3 -m meshmark serve --help)")
    command = commands.add_parser(
        "scan", help="extract the watermark of many models; one JSON line per model on stdout",
        description="Extracts the watermark of every model (folders stand for the OBJ, STL and PLY files, "
                    "and .gz files of them, under them) with `meshmark extract --json`, each in a child "
                    "process of its own, and prints one JSON object per model as it finishes, with the host "
                    "that read it; first one for every file a folder holds that is no model. The summary "
                    "and the exit status are those of `meshmark extract`.")
    command.add_argument("models", nargs="+", metavar="MODEL", help="model files or folders")
    command.add_argument("--scheduler", metavar="ADDRESS",
                         help="a Dask scheduler (tcp://host:8786) to send the models to, or 'local' "
                              "for a cluster of -j workers on this machine")
    command.add_argument("-j", "--jobs", type=int, metavar="N",
                         help="extractions at a time on this machine (default: one per core)")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                         help="stop a model's extraction after this long (default: %(default)g; 0: never)")
    command.add_argument("--program", metavar="PATH", help="the meshmark command to run")
    command.add_argument("--trace", action="store_true",
                         help="also tell whom each model was marked for (`meshmark trace`): adds recipient, "
                              "verdict and traced to each record")
    command.add_argument("--registry", metavar="PATH|URL",
                         help="the registry --trace matches against (default: $MESHMARK_REGISTRY, else the "
                              "per-user file)")
    arguments = parser.parse_args(argv)
    if arguments.jobs is not None and arguments.jobs < 1:
        parser.error("-j takes a number of jobs of 1 or more")
    if arguments.jobs is not None and arguments.scheduler not in (None, "local"):
        parser.error("-j sets the local pool or the workers of --scheduler local, not those of a scheduler")
    if arguments.registry is not None and not arguments.trace:
        parser.error("--registry goes with --trace")
    if arguments.timeout < 0:
        parser.error("--timeout takes 0 (never) or a number of seconds")
    return arguments


def _client(arguments):
    """A client of the scheduler asked for, and the local cluster it started
    (to close after the client), or two Nones."""
    if arguments.scheduler is None:
        return None, None
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        sys.exit(f"python3 -m meshmark: --scheduler needs dask.distributed, which {sys.executable} cannot import "
                 "(Debian: apt-get install python3-distributed, for /usr/bin/python3)")
    if arguments.scheduler != "local":
        try:
            return Client(arguments.scheduler, timeout=30), None
        except (OSError, TimeoutError) as error:
            sys.exit(f"python3 -m meshmark: cannot reach the Dask scheduler {arguments.scheduler}: {error}")
    # One single-threaded worker per job, as `extract -j` runs one child per job.
    # Its own log stays quiet but for errors: the scan says what it does.
    # Ctrl-C reaches the whole terminal's process group: the workers are born
    # ignoring it (as they inherit that), so that only this process hears it
    # and closes them in order, without a traceback from each of them.
    with _interrupts_ignored():
        cluster = LocalCluster(n_workers=arguments.jobs or os.cpu_count() or 1, threads_per_worker=1,
                               dashboard_address=":0", silence_logs=logging.ERROR)
    try:
        return Client(cluster), cluster
    except BaseException:
        cluster.close()
        raise


@contextlib.contextmanager
def _interrupts_ignored():
    """SIGINT ignored while this lasts (by the processes started meanwhile
    too, which inherit that); a no-op outside the main thread."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


# The exit statuses of `meshmark extract` (docs/cli.md), by result code; no
# code at all is a failed extraction.
_STATUS = {1: 0, 0: 1, -1: 3, -2: 4, -4: 5}
_FAILED = 6


class _Tally:
    """What a scan found, counted as `meshmark extract` counts it, and the
    exit status it gives: that of the first model in input order that does
    not give 1, arguments that name nothing first."""

    def __init__(self, order):
        self.order = order  # readable path -> its first place among the models
        self.marked = self.edited = self.not_marked = self.unreadable = self.failed = self.skipped = 0
        self.first = None  # (place, status) of the first failure

    def _fail(self, place, status):
        if self.first is None or place < self.first[0]:
            self.first = (place, status)

    def note(self, entry):
        if "skipped" in entry:
            self.skipped += 1
        elif entry.get("status") == 3:  # names nothing: unreadable, as a missing model file is
            self.unreadable += 1
            self._fail(-1, 3)

    def add(self, record):
        code = record.get("code")
        # `marked` is the command's own word on each record: a result of 1
        # whose bits are all '0', or that chance explains, is no mark.
        if code is not None and record.get("marked") is True:
            self.marked += 1
        elif code is not None and record.get("betterReading"):
            self.edited += 1
        elif code in (1, 0):
            self.not_marked += 1
        elif code in (-1, -2):
            self.unreadable += 1
        else:
            self.failed += 1
        status = _STATUS.get(code, _FAILED) if code is not None else _FAILED
        if status != 0:
            self._fail(self.order.get(record.get("path"), len(self.order)), status)

    def status(self):
        return 0 if self.first is None else self.first[1]

    def line(self):
        models = self.marked + self.edited + self.not_marked + self.unreadable + self.failed
        line = (f"{models} models: {self.marked} marked, {self.edited} marked but edited, "
                f"{self.not_marked} not marked, {self.unreadable} unreadable, {self.failed} failed")
        if self.skipped:
            line += f"; {self.skipped} file{'s' if self.skipped != 1 else ''} skipped"
        return line


def main(argv=None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["serve"]:
        from .serve.cli import main as serve  # its server libraries only when asked for
        return serve(argv[1:])
    arguments = _arguments(argv)
    entries = list(expand(arguments.models))
    models = [entry["path"] for entry in entries if len(entry) == 1]
    tally = _Tally({})
    for place, path in enumerate(models):
        tally.order.setdefault(_readable(path), place)
    for entry in entries:
        if len(entry) > 1:
            tally.note(entry)
            sys.stdout.write(json.dumps(dict(entry, path=_readable(entry["path"])), ensure_ascii=False) + "\n")
    sys.stdout.flush()
    if not models:
        if not any(entry.get("status") == 3 for entry in entries):
            print("python3 -m meshmark: no model files found", file=sys.stderr)
            return 2
        print(tally.line(), file=sys.stderr)
        return tally.status()

    def counted(records):
        for record in records:
            tally.add(record)
            yield record

    client, cluster = _client(arguments)
    records = None
    try:
        records = scan(models, client, arguments.jobs, program=arguments.program,
                       timeout=arguments.timeout or None, on_skip=lambda entry: None, trace=arguments.trace,
                       registry=arguments.registry)
        write_json_lines(counted(records), sys.stdout)
    except ProgramNotFoundError as error:
        print(f"python3 -m meshmark: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        # The scan's futures go before the client, the client before its
        # cluster: closed the other way round, Dask logs the connections it
        # loses as errors. A second Ctrl-C does not break off the closing.
        with _interrupts_ignored():
            if records is not None:
                records.close()
            if client is not None:
                client.close()
            if cluster is not None:
                cluster.close()
    print(tally.line(), file=sys.stderr)
    return tally.status()


if __name__ == "__main__":
    sys.exit(main())
