#!/usr/bin/env python3
"""Models per second of meshmark.scan on a Dask LocalCluster of N workers and
on the local pool of N jobs, against `meshmark extract -j N` on the same
folder, side by side in one run. Not a test: prints a table.

    /usr/bin/python3 bench/scan_throughput.py [--build build] [--workers 4] [--models 128]
        [--points 44100 ...] [--runs 3]

The catalogue is one model written by `meshmark embed --sample POINTS` and
hard links to it (MODELS names, one file's cost each). The cluster is started
before the clock runs: its start (a few seconds) is paid once per session.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "python"))
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(SOURCE, "python"),
                                                         os.environ.get("PYTHONPATH")]))

import meshmark  # noqa: E402


def catalogue(program, folder, points, models):
    first = os.path.join(folder, "model0000.ply")
    subprocess.run([program, "embed", "-q", "--sample", str(points), "--text", "bench", first], check=True)
    for n in range(1, models):
        os.link(first, os.path.join(folder, f"model{n:04}.ply"))


def timed(run, models):
    started = time.perf_counter()
    count = run()
    elapsed = time.perf_counter() - started
    if count != models:
        sys.exit(f"expected {models} records, got {count}")
    return models / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--models", type=int, default=128)
    parser.add_argument("--points", type=int, nargs="+", default=[44100])
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    program = os.path.abspath(os.path.join(arguments.build, "tools", "meshmark"))
    os.environ["MESHMARK_PROGRAM"] = program
    n = arguments.workers

    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=n, threads_per_worker=1, dashboard_address=":0")
    client = Client(cluster)
    print(f"{n} workers, {arguments.models} models per size, median of {arguments.runs} runs, "
          f"{os.cpu_count()} cores on this machine")
    print(f"{'points':>9} | {'extract -j':>10} | {'scan, Dask':>17} | {'scan, pool':>17} | per core (extract)")
    print(f"{'':->9}-|-{'':->10}-|-{'':->17}-|-{'':->17}-|-{'':->18}")
    worst = float("inf")
    try:
        for points in arguments.points:
            with tempfile.TemporaryDirectory(prefix="meshmark-scan-bench-") as folder:
                catalogue(program, folder, points, arguments.models)
                runs = {
                    "extract": lambda: subprocess.run(
                        [program, "--json", "extract", "-j", str(n), folder], stdout=subprocess.PIPE,
                        check=False).stdout.count(b'{"path":'),
                    "dask": lambda: sum(1 for _ in meshmark.scan([folder], client, progress=False)),
                    "pool": lambda: sum(1 for _ in meshmark.scan([folder], jobs=n, progress=False)),
                }
                rates = {name: [] for name in runs}
                for _ in range(arguments.runs):  # interleaved, so that the machine's load falls on all alike
                    for name, run in runs.items():
                        rates[name].append(timed(run, arguments.models))
                rate = {name: statistics.median(values) for name, values in rates.items()}
                dask, pool = rate["dask"] / rate["extract"], rate["pool"] / rate["extract"]
                worst = min(worst, dask)
                print(f"{points:>9} | {rate['extract']:>6.2f}/s | {rate['dask']:>6.2f}/s ({dask:.2f}x) | "
                      f"{rate['pool']:>6.2f}/s ({pool:.2f}x) | {rate['extract'] / n:.2f} models/s")
                # On a shared machine the spread says how far to trust the medians.
                print(" " * 9 + " | " + " | ".join(f"{min(rates[name]):.2f}-{max(rates[name]):.2f}".rjust(width)
                                                   for name, width in [("extract", 10), ("dask", 17), ("pool", 17)]))
    finally:
        client.close()
        cluster.close()
    print(f"scan on the cluster: {worst:.2f}x of extract -j {n} at worst (target: within 10%, 0.90x or more)")


if __name__ == "__main__":
    main()
