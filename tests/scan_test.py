"""meshmark.scan on a folder of marked, unmarked and broken models, on the local
pool and on a Dask LocalCluster of two workers: every model is reported once,
with the record `meshmark extract --json` gives for the same file."""

import collections
import contextlib
import gzip
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import meshmark

PROGRAM = os.environ["MESHMARK_PROGRAM"]
# A folder, a file that folders skip (extraction refuses its type) and a
# mistyped folder.
CATALOGUE = ["models", "models/readme.txt", "modles"]
BITS = "101100111000111100001111100000111111000000111111100000001111111100000000111111111000000000110101"


def run(*arguments):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)


def split(lines):
    """The records of models by path, and the other objects (skipped files,
    paths that name nothing) in their order."""
    objects = [json.loads(line) for line in lines]
    return ({record["path"]: record for record in objects if "code" in record},
            [other for other in objects if "code" not in other])


def extract_json(*models):
    return split(subprocess.run([PROGRAM, "--json", "extract", "-j", "4", *models],
                                capture_output=True, text=True).stdout.splitlines())[0]


def extract_text(*models):
    """What `meshmark extract` says of the models: its exit status, and its
    summary line (the last line of its output)."""
    ran = subprocess.run([PROGRAM, "extract", "-j", "4", *models], capture_output=True, text=True)
    return ran.returncode, ran.stdout.splitlines()[-1]


def make_catalogue():
    os.makedirs("models/sub")
    run(PROGRAM, "embed", "-q", "--sample", "44100", "--bits", BITS, "models/marked.ply")
    run(PROGRAM, "embed", "-q", "--sample", "44100", "--text", "hi", "models/sub/marked \u6a21\u578b.obj")
    generator = os.environ["MESHMARK_GEN"]
    # Every group undecided, as on a model nobody marked; and a word two checks reject.
    run(generator, "--points", "44100", "--coded", "X" * 103, "--format", "stl", "models/sub/unmarked.stl")
    run(generator, "--points", "44100", "--coded", "11" + "0" * 101, "models/damaged.ply")
    with open("models/marked.ply", "rb") as whole, open("models/truncated.ply", "wb") as part:
        part.write(whole.read(4000))
    open("models/empty.stl", "wb").close()
    with open("models/notes.obj", "w") as text:
        text.write("not a model\n")
    with open("models/readme.txt", "w") as text:
        text.write("skipped: not a model's name\n")
    shutil.copy("models/marked.ply", "models/upper2.Ply")  # the reader is chosen case-sensitively
    # Everything else a folder may hold, each passed over with its reason.
    for name in ("NOTES", "x.ply.xz", "x.txt.gz", ".gz"):
        open(os.path.join("models", name), "w").close()
    os.mkfifo("models/pipe.ply")
    os.symlink("nowhere.ply", "models/dangling.ply")
    os.symlink("sub", "models/loop")
    with open("models/marked.ply", "rb") as whole, gzip.open("models/sub/packed.ply.gz", "wb") as packed:
        packed.write(whole.read())
    # Enough models to keep two workers busy for a while.
    os.makedirs("many")
    for n in range(16):
        os.symlink(os.path.abspath("models/marked.ply"), f"many/copy{n:02}.ply")


_folder = None
_previous = None


def setUpModule():
    global _folder, _previous
    _folder = tempfile.TemporaryDirectory()
    _previous = os.getcwd()
    os.chdir(_folder.name)  # the models are named relative to it, as a user names them
    make_catalogue()
    Catalogue.expected, Catalogue.others = split(subprocess.run(
        [PROGRAM, "--json", "extract", "-j", "4", *CATALOGUE], capture_output=True, text=True).stdout.splitlines())
    Catalogue.status, Catalogue.summary = extract_text(*CATALOGUE)
    Catalogue.expected_many = extract_json("many")


def tearDownModule():
    os.chdir(_previous)
    _folder.cleanup()


class Catalogue(unittest.TestCase):
    def assertSameRecords(self, records, expected):
        self.assertEqual(collections.Counter(record["path"] for record in records), collections.Counter(list(expected)))
        for record in records:
            want = expected[record["path"]]
            self.assertEqual({field: record.get(field) for field in want}, want)
            self.assertEqual(record["host"], socket.gethostname())


    def assertSameScan(self, scanned):
        """A scan, as (records, other objects), reports what extract does."""
        records, others = scanned
        self.assertSameRecords(records, self.expected)
        self.assertEqual(others, self.others)


def api_scan(*arguments, **options):
    others = []
    records = list(meshmark.scan(*arguments, on_skip=others.append, **options))
    return records, others


def command_scan(*arguments):
    ran = subprocess.run([sys.executable, "-m", "meshmark", "scan", *arguments], capture_output=True, text=True)
    records, others = split(ran.stdout.splitlines())
    return list(records.values()), others, ran.returncode, ran.stderr.splitlines()[-1]


class LocalPoolTest(Catalogue):
    def test_records_equal_extract(self):
        self.assertEqual({record["code"] for record in self.expected.values()}, {1, 0, -1, -2})
        self.assertEqual({tuple(sorted(other)) for other in self.others},
                         {("path", "skipped"), ("error", "path", "status")})
        scans = {
            "one job": lambda: api_scan(CATALOGUE, jobs=1),
            "three jobs": lambda: api_scan(CATALOGUE, jobs=3),
            "command line": lambda: command_scan("-j", "2", *CATALOGUE)[:2],
        }
        for name, scanned in scans.items():
            with self.subTest(name):
                self.assertSameScan(scanned())

    def test_the_command_line_counts_and_exits_as_extract(self):
        for models in (CATALOGUE, ["models/marked.ply", "models/sub"], ["models/damaged.ply", "models/marked.ply"],
                       ["modles", "models/marked.ply"]):
            with self.subTest(models=models):
                _, _, status, summary = command_scan("-j", "2", *models)
                self.assertEqual((status, summary), extract_text(*models))

    def test_the_progress_bar_counts_every_model_and_is_cleared(self):
        drawn = io.StringIO()
        with contextlib.redirect_stderr(drawn):
            records = list(meshmark.scan(CATALOGUE, jobs=2, progress=True, on_skip=lambda entry: None))
        frames = drawn.getvalue().split("\r")
        total = len(self.expected)
        self.assertEqual(len(records), total)
        self.assertEqual([frame.split()[-2] for frame in frames if "models" in frame],
                         [f"{n}/{total}" for n in range(1, total + 1)])
        self.assertEqual(frames[-1], "")  # the line is left blank for what follows

    def test_a_hung_model_is_stopped_and_the_rest_still_read(self):
        # The command, model by model, except that it hangs on one, and the
        # child it waits for would outlive it.
        hanging = os.path.abspath("hanging")
        with open(hanging, "w") as script:
            script.write('#!/bin/sh\nshift 3\nfor model; do\n'
                         '  case $model in *hang*) sleep 60 & echo $! > "$0.pid"; wait;; esac\n'
                         '  "$MESHMARK_PROGRAM" --json extract -- "$model"\n'
                         'done\n')
        os.chmod(hanging, 0o755)
        models = ["models/marked.ply", "hang.ply", "models/damaged.ply"]
        started = time.monotonic()
        records = meshmark.extract_records(models, program=hanging, timeout=2)
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual([record["path"] for record in records], models)
        self.assertIsNone(records[1]["code"])
        self.assertIn("no result within 2 s", records[1]["error"])
        self.assertSameRecords([records[0], records[2]], {model: self.expected[model] for model in models[::2]})
        with open(hanging + ".pid") as pid_file:
            sleeper = int(pid_file.read())
        for _ in range(100):  # reaped by whoever inherits it
            try:
                os.kill(sleeper, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        else:
            self.fail("the hung command's child is still running")

    def test_a_missing_command_is_reported_before_scanning(self):
        with self.assertRaisesRegex(meshmark.ProgramNotFoundError, "/nonexistent/meshmark .*no such file"):
            list(meshmark.scan(["models"], program="/nonexistent/meshmark", on_skip=lambda entry: None))


try:
    from distributed import Client, LocalCluster
except ImportError:
    Client = None


@unittest.skipIf(Client is None, "Dask is not installed (Debian: python3-distributed)")
class DaskClusterTest(Catalogue):
    @classmethod
    def setUpClass(cls):
        # A killed worker leaves its temporary folder behind: the workers keep
        # theirs in the test's folder.
        saved = os.environ.get("TMPDIR")
        os.makedirs("worker-temp")
        os.environ["TMPDIR"] = os.path.abspath("worker-temp")
        try:
            cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=":0")
        finally:
            if saved is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = saved
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def test_records_equal_extract(self):
        scans = {
            "client": lambda: api_scan(CATALOGUE, self.client),
            "command line": lambda: command_scan("--scheduler", self.cluster.scheduler_address, *CATALOGUE)[:2],
        }
        for name, scanned in scans.items():
            with self.subTest(name):
                self.assertSameScan(scanned())

    def test_a_worker_without_the_command_says_where_it_looked(self):
        with self.assertRaisesRegex(meshmark.ProgramNotFoundError, "Looked for:\n  /nonexistent/meshmark .*no such file"):
            list(meshmark.scan(["models"], self.client, program="/nonexistent/meshmark", on_skip=lambda entry: None))

    def test_a_local_cluster_closes_quietly(self):
        # Its own log, and the closing of its connections, stay off stderr:
        # the summary is all there is.
        ran = subprocess.run([sys.executable, "-m", "meshmark", "scan", "--scheduler", "local", "-j", "2",
                              "models/marked.ply", "models/damaged.ply"], capture_output=True, text=True)
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stderr.splitlines(), [extract_text("models/marked.ply", "models/damaged.ply")[1]])

    def test_ctrl_c_closes_a_local_cluster_quietly(self):
        child = subprocess.Popen([sys.executable, "-m", "meshmark", "scan", "--scheduler", "local", "-j", "2",
                                  *["many"] * 8], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 start_new_session=True)
        self.assertTrue(child.stdout.readline(), "the scan gave no record")
        os.killpg(child.pid, signal.SIGINT)  # as Ctrl-C on a terminal reaches every process of its group
        _, err = child.communicate(timeout=120)
        self.assertEqual(child.returncode, 130, err)
        self.assertNotIn("Traceback", err)

    def test_a_killed_worker_is_replaced_and_its_models_reported_once(self):
        records, victim = [], None
        for record in meshmark.scan(["many"], self.client):
            records.append(record)
            if victim is None:
                busy = [worker for worker, keys in self.client.processing().items() if keys]
                self.assertTrue(busy, "the scan ended before a worker could be killed")
                victim = busy[0]
                os.kill(self.client.run(os.getpid, workers=[victim])[victim], signal.SIGKILL)
        self.assertSameRecords(records, self.expected_many)
        self.client.wait_for_workers(2, timeout=60)
        self.assertNotIn(victim, self.client.scheduler_info()["workers"])


if __name__ == "__main__":
    unittest.main()
