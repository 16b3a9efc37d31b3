#!/usr/bin/env python3
"""How long `meshmark serve` takes to answer for a model, against `meshmark
inspect --json` on the same file, side by side in one run. Not a test: prints
a table (docs/serve.md).

    /usr/bin/python3 bench/serve_latency.py [--build build] [--points 1000000] [--runs 5]

The model is written by `meshmark embed --sample POINTS`. The server's answer
time is its Server-Timing figure: from the end of the upload to the answer
(the upload excluded, as the target says), which runs `inspect --chart` in a
child; the round trip over loopback, upload included, is printed beside it.
"""

import argparse
import http.client
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--points", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    program = os.path.abspath(os.path.join(arguments.build, "tools", "meshmark"))
    os.environ["MESHMARK_PROGRAM"] = program
    from serve_server import Server  # noqa: E402  (needs MESHMARK_PROGRAM)

    with tempfile.TemporaryDirectory() as folder:
        model = os.path.join(folder, f"sample-{arguments.points}.ply")
        subprocess.run([program, "embed", "-q", "--sample", str(arguments.points), "--text", "bench", model],
                       check=True)
        with open(model, "rb") as file:
            body = file.read()

        def inspect():
            started = time.perf_counter()
            subprocess.run([program, "--json", "inspect", model], check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - started

        server = Server("--max-upload", str(len(body) + 1))
        try:
            def answer():
                connection = http.client.HTTPConnection(server.host, timeout=300)
                started = time.perf_counter()
                connection.request("POST", "/api/check?name=" + os.path.basename(model), body)
                response = connection.getresponse()
                response.read()
                trip = time.perf_counter() - started
                connection.close()
                if response.status != 200:
                    sys.exit(f"the server answered {response.status}")
                timing = re.search(r"answer;dur=([0-9.]+)", response.getheader("Server-Timing"))
                return float(timing.group(1)) / 1000, trip

            inspect(), answer()  # both warm: the page cache holds the model
            inspections, answers, trips = [], [], []
            for _ in range(arguments.runs):  # interleaved, so that both see the same machine
                inspections.append(inspect())
                seconds, trip = answer()
                answers.append(seconds)
                trips.append(trip)
        finally:
            server.close()

    base = statistics.median(inspections)
    print(f"{os.path.basename(model)} ({len(body) / 1e6:.1f} MB), medians of {arguments.runs} runs")
    print(f"{'':38} {'seconds':>8} {'ratio':>6}")
    print(f"{'meshmark --json inspect':38} {base:8.3f} {1:6.2f}")
    for label, times in [("serve: answer (upload excluded)", answers), ("serve: round trip (upload included)", trips)]:
        print(f"{label:38} {statistics.median(times):8.3f} {statistics.median(times) / base:6.2f}")


if __name__ == "__main__":
    main()
