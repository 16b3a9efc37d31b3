"""python3 -m meshmark scan [--scheduler ADDRESS] [-j N] MODEL... > results.jsonl
python3 -m meshmark serve [--host HOST] [--port PORT] ...  (the page; `meshmark serve` runs it)"""

import argparse
import collections
import os
import sys

from .command import DEFAULT_TIMEOUT, ProgramNotFoundError
from .scan import scan, write_json_lines


def _arguments(argv):
    parser = argparse.ArgumentParser(prog="python3 -m meshmark")
    commands = parser.add_subparsers(dest="command", required=True, metavar="{scan,serve}")
    # Listed for --help only: main() hands `serve` to its own parser.
    commands.add_parser("serve", help="a web page for checking models (python3 -m meshmark serve --help)")
    command = commands.add_parser(
        "scan", help="extract the watermark of many models; one JSON line per model on stdout",
        description="Extracts the watermark of every model (folders stand for the OBJ, STL and PLY files "
                    "under them) with `meshmark extract --json`, each in a child process of its own, and "
                    "prints one JSON object per model as it finishes, with the host that read it.")
    command.add_argument("models", nargs="+", metavar="MODEL", help="model files or folders")
    command.add_argument("--scheduler", metavar="ADDRESS",
                         help="a Dask scheduler (tcp://host:8786) to send the models to, or 'local' "
                              "for a cluster of -j workers on this machine")
    command.add_argument("-j", "--jobs", type=int, metavar="N",
                         help="extractions at a time on this machine (default: one per core)")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                         help="stop a model's extraction after this long (default: %(default)g; 0: never)")
    command.add_argument("--program", metavar="PATH", help="the meshmark command to run")
    arguments = parser.parse_args(argv)
    if arguments.jobs is not None and arguments.jobs < 1:
        parser.error("-j takes a number of jobs of 1 or more")
    if arguments.jobs is not None and arguments.scheduler not in (None, "local"):
        parser.error("-j sets the local pool or the workers of --scheduler local, not those of a scheduler")
    if arguments.timeout < 0:
        parser.error("--timeout takes 0 (never) or a number of seconds")
    return arguments


def _client(arguments):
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
    cluster = LocalCluster(n_workers=arguments.jobs or os.cpu_count() or 1, threads_per_worker=1,
                           dashboard_address=":0")
    return Client(cluster), cluster


def _summary(counts: collections.Counter) -> str:
    refused = sum(n for code, n in counts.items() if code not in (1, 0, None))
    return (f"{sum(counts.values())} models: {counts[1]} marked (1), {counts[0]} rejected (0), "
            f"{refused} unreadable or refused (-1, -2, -4, -5), {counts[None]} no result")


def main(argv=None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["serve"]:
        from .serve.cli import main as serve  # its server libraries only when asked for
        return serve(argv[1:])
    arguments = _arguments(argv)
    client, cluster = _client(arguments)
    counts = collections.Counter()

    def counted(records):
        for record in records:
            counts[record.get("code")] += 1
            yield record

    try:
        write_json_lines(counted(scan(arguments.models, client, arguments.jobs, program=arguments.program,
                                      timeout=arguments.timeout or None)), sys.stdout)
    except ProgramNotFoundError as error:
        print(f"python3 -m meshmark: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    print(_summary(counts), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
