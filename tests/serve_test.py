"""`meshmark serve` over real HTTP: each route with good and hostile uploads,
limits, tokens, stopping, and the registry's routes against a stand-in of the
coming registry commands. Every answer is compared with what `meshmark
inspect --json` says of the same file."""

import gzip
import json
import os
import re
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from serve_server import PROGRAM, Server, wait_until

GENERATOR = os.path.abspath(os.environ["MESHMARK_GEN"])
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serve_stand_in.py")
LIMIT = 8 << 20  # the tests' --max-upload: a sample of 44100 points is 1.7 MB
_models = None


def run(*arguments):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)


def inspected(path):
    out = subprocess.run([PROGRAM, "--json", "inspect", path], capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[0])


def reverse_faces(ascii_ply, output):
    # Every face's corners in reverse order, as "flip normals" writes them.
    with open(ascii_ply) as source:
        lines = source.read().split("\n")
    faces_from = lines.index("end_header") + 1 + int(re.search(r"element vertex (\d+)", "\n".join(lines)).group(1))
    for i in range(faces_from, len(lines)):
        words = lines[i].split()
        if words:
            lines[i] = " ".join([words[0], *reversed(words[1:])])
    with open(output, "w") as target:
        target.write("\n".join(lines))


def make_models(folder):
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    run(PROGRAM, "embed", "-q", "--sample", "44100", "--text", "alpha", path("marked.ply"))
    run(PROGRAM, "embed", "-q", "--sample", "44100", "--text", "beta", path("beta.obj"))
    run(PROGRAM, "embed", "-q", "--ascii", "--sample", "44100", "--text", "gamma", path("marked-ascii.ply"))
    reverse_faces(path("marked-ascii.ply"), path("reversed.ply"))
    run(GENERATOR, "--points", "44100", "--coded", "X" * 103, "--format", "stl", path("unmarked.stl"))
    run(GENERATOR, "--points", "44100", "--coded", "X" * 103, "--format", "obj", path("unmarked.obj"))
    run(GENERATOR, "--points", "44100", "--coded", "11" + "0" * 101, path("damaged.ply"))
    with open(path("marked.ply"), "rb") as whole, open(path("truncated.ply"), "wb") as part:
        part.write(whole.read(4000))
    with open(path("notes.txt"), "w") as text:
        text.write("not a model\n")
    with open(path("beta.obj"), "rb") as model, open(path("beta.obj.gz"), "wb") as packed:
        packed.write(gzip.compress(model.read()))
    return {name: path(name) for name in os.listdir(folder)}


def setUpModule():
    global _models, _folder
    _folder = tempfile.TemporaryDirectory(prefix="serve-models-")
    _models = make_models(_folder.name)


def tearDownModule():
    _folder.cleanup()


def body(name):
    with open(_models[name], "rb") as model:
        return model.read()


class Checking(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A registry that cannot be reached: the page has none to offer.
        unreachable = "postgresql:///marks?host=" + os.path.join(tempfile.gettempdir(), "meshmark-no-such-socket-folder")
        cls.server = Server("--max-upload", str(LIMIT), "-j", "3", environment={"MESHMARK_REGISTRY": unreachable})

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def assertReadAs(self, answer, model):
        """The answer says what inspect says of `model`."""
        report = inspected(_models[model])
        self.assertEqual(answer["kind"], report["diagnosis"]["kind"])
        self.assertEqual(answer["diagnosis"], report["diagnosis"]["text"])
        self.assertEqual(answer["code"], report["code"])
        best = report.get("bestPermutation")
        text = report["permuted"][best]["text"] if best and best != "as is" else report.get("text")
        self.assertEqual(answer["text"], text)

    def test_each_model_is_answered_as_inspect_reads_it(self):
        # Uploaded under its own name, so that the reader is the one its name chooses.
        for name, kind in [("marked.ply", "marked"), ("beta.obj", "marked"), ("reversed.ply", "reversed or turned by one"),
                           ("unmarked.stl", "not marked"), ("damaged.ply", "damaged"),
                           ("truncated.ply", "unreadable"), ("notes.txt", "unsupported type")]:
            with self.subTest(name):
                status, answer = self.server.check(name, body(name))
                self.assertEqual(status, 200, answer)
                self.assertEqual(answer["kind"], kind)
                self.assertReadAs(answer, name)
                self.assertEqual(answer["name"], name)
                self.assertTrue(answer["verdict"])
                self.assertTrue(answer["facts"])

    def test_the_chart_and_the_3d_view_are_downloadable_once_made(self):
        status, answer = self.server.check("marked.ply", body("marked.ply"), view=True)
        self.assertEqual(status, 200)
        status, headers, chart = self.server.request("GET", answer["chart"])
        self.assertEqual((status, headers["content-type"]), (200, "image/svg+xml"))
        self.assertIn(b"<svg", chart[:200])
        self.assertIn("sandbox", headers["content-security-policy"])
        status, _, view = self.server.request("GET", answer["view"])
        self.assertEqual(status, 200)
        self.assertTrue(view.startswith(b"ply\n"))
        self.assertIn(b"property uchar red", view[:1000])
        # Its upload goes once the view is made.
        self.assertTrue(wait_until(lambda: not self.server.request_folders()))

    def test_a_model_read_no_further_than_its_file_has_no_3d_view(self):
        status, answer = self.server.check("truncated.ply", body("truncated.ply"), view=True)
        self.assertEqual(status, 200)
        self.assertFalse(answer["viewable"])
        self.assertIsNone(answer["view"])

    def test_unknown_and_made_up_file_ids_are_not_found(self):
        for path in ["/api/files/nosuchid", "/api/files/..%2F..%2Fetc%2Fpasswd", "/api/files/%2e%2e",
                     "/static/..%2F..%2F__init__.py", "/static/../app.py"]:
            with self.subTest(path):
                status, _, data = self.server.request("GET", path)
                self.assertEqual(status, 404, data[:200])

    def test_gzip_models_are_unpacked_on_the_server(self):
        packed = body("beta.obj.gz")
        two_members = gzip.compress(body("beta.obj")[:1000]) + gzip.compress(body("beta.obj")[1000:])
        for label, data in [("one member", packed), ("two members", two_members),
                            ("trailing zeros", packed + b"\0" * 512)]:
            with self.subTest(label):
                status, answer = self.server.check("beta.obj.gz", data)
                self.assertEqual(status, 200, answer)
                self.assertReadAs(answer, "beta.obj")
                self.assertEqual(answer["name"], "beta.obj.gz")

    def test_hostile_gzip_bodies_are_refused_with_the_reason(self):
        bomb = gzip.compress(b"\0" * (LIMIT + 1), 9)  # 8 kB that unpack past the limit
        self.assertLess(len(bomb), LIMIT // 100)
        for label, data, status, reason in [
                ("a decompression bomb", bomb, 413, "unpacks to more than"),
                ("no gzip at all", b"ply\nformat ascii 1.0\n", 400, "not a readable .gz file"),
                ("cut short", body("beta.obj.gz")[:5000], 400, "ends before its data does"),
                ("empty", b"", 400, "not a readable .gz file")]:
            with self.subTest(label):
                got, answer = self.server.check("model.ply.gz", data)
                self.assertEqual(got, status, answer)
                self.assertIn(reason, answer["error"])
        self.assertTrue(wait_until(lambda: not self.server.request_folders()))

    def test_names_from_the_client_name_no_file_of_the_server(self):
        # The content is what is read; a name only shows, without its folders,
        # and chooses the reader by its last three characters.
        for name, shown in [("../../../../etc/passwd.ply", "passwd.ply"), ("/dev/stdin.ply", "stdin.ply"),
                            ("..\\..\\x.ply", "x.ply"), ("fifo", "fifo"), ("\x00\x1b[31m.ply", "[31m.ply"),
                            ("chart.svg.ply", "chart.svg.ply"), (".chart.svg", ".chart.svg"), ("", "model")]:
            with self.subTest(name=name):
                status, answer = self.server.check(name, body("marked.ply"))
                self.assertEqual(status, 200, answer)
                self.assertEqual(answer["name"], shown)
                self.assertEqual(answer["kind"], "marked" if name.endswith("ply") else "unsupported type")

    def test_bodies_past_the_limit_are_refused(self):
        declared = self.server.request("POST", "/api/check?name=big.ply", b"x" * (LIMIT + 1))
        self.assertEqual(declared[0], 413)
        self.assertIn("the limit", json.loads(declared[2])["error"])
        # Without a length the body is counted as it comes, and the server
        # answers, and closes, while the client is still sending.
        chunks = (b"x" * 65536 for _ in range(LIMIT // 65536 + 2))
        try:
            status = self.server.request("POST", "/api/check?name=big.ply", chunks, {"Transfer-Encoding": "chunked"})[0]
        except (BrokenPipeError, ConnectionResetError):
            status = 413
        self.assertEqual(status, 413)
        self.assertTrue(wait_until(lambda: not self.server.request_folders()))
        self.assertEqual(self.server.request("GET", "/api/status")[0], 200)

    def test_concurrent_uploads_each_get_their_own_answer(self):
        models = ["marked.ply", "beta.obj", "unmarked.stl", "reversed.ply"] * 3
        answers = [None] * len(models)

        def check(i):
            answers[i] = self.server.check(models[i], body(models[i]))

        threads = [threading.Thread(target=check, args=(i,)) for i in range(len(models))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        expected = {name: inspected(_models[name]) for name in set(models)}
        for name, (status, answer) in zip(models, answers):
            self.assertEqual(status, 200)
            self.assertEqual(answer["diagnosis"], expected[name]["diagnosis"]["text"])
        self.assertTrue(wait_until(lambda: not self.server.request_folders()))

    def test_the_private_folder_is_the_user_s_alone(self):
        folders = self.server.private_folders()
        self.assertEqual(len(folders), 1)
        self.assertEqual(stat.S_IMODE(os.stat(folders[0]).st_mode), 0o700)

    def test_the_page_and_its_files(self):
        status, headers, page = self.server.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b'id="drop"', page)
        policy = headers["content-security-policy"]
        self.assertRegex(policy, r"script-src 'self' 'sha256-[A-Za-z0-9+/=]+'")
        for path in ["/static/app.js", "/static/viewer.js", "/static/vendor/three/build/three.module.js",
                     "/static/vendor/three/examples/jsm/loaders/PLYLoader.js"]:
            with self.subTest(path):
                self.assertEqual(self.server.request("GET", path)[0], 200)
        status, _, data = self.server.request("GET", "/api/status")
        self.assertEqual(status, 200)
        answer = json.loads(data)
        self.assertFalse(answer["registry"]["available"])
        self.assertIn("no registry configured", answer["registry"]["reason"])
        self.assertEqual(answer["maxUpload"], LIMIT)

    def test_without_a_registry_its_routes_say_so(self):
        for method, path in [("POST", "/api/mark?name=a.ply&recipient=someone"), ("GET", "/api/registry?q=a")]:
            with self.subTest(path):
                status, _, data = self.server.request(method, path, b"" if method == "POST" else None)
                self.assertEqual(status, 404)
                self.assertIn("no registry configured", json.loads(data)["error"])

    def test_requests_from_elsewhere_are_refused(self):
        port = self.server.host.rsplit(":", 1)[1]
        for label, method, headers, status in [
                ("another name for this machine", "GET", {"Host": f"attacker.example:{port}"}, 403),
                ("localhost", "GET", {"Host": f"localhost:{port}"}, 200),
                ("another page's upload", "POST", {"Origin": "http://attacker.example"}, 403),
                ("the page's own upload", "POST", {"Origin": self.server.base}, 200)]:
            with self.subTest(label):
                path = "/api/status" if method == "GET" else "/api/check?name=m.ply"
                got = self.server.request(method, path, body("marked.ply") if method == "POST" else None, headers)
                self.assertEqual(got[0], status, got[2][:200])


class Stopping(unittest.TestCase):
    def test_signals_stop_the_server_and_remove_its_folder(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(sig).name):
                server = Server()
                try:
                    self.assertEqual(server.check("marked.ply", body("marked.ply"), view=True)[0], 200)
                    self.assertEqual(server.stop(sig), 0)
                    self.assertIn("meshmark serve: stopped", server.output)
                    self.assertEqual(server.private_folders(), [])
                finally:
                    server.close()

    def hanging_server(self, folder, *arguments):
        pid_file = os.path.join(folder, "sleeper.pid")
        environment = {"MESHMARK_REAL_PROGRAM": PROGRAM, "STAND_IN_HANG": pid_file}
        return Server("--program", STAND_IN, *arguments, environment=environment), pid_file

    def test_a_model_that_never_finishes_is_stopped_at_the_time_limit(self):
        with tempfile.TemporaryDirectory() as folder:
            server, pid_file = self.hanging_server(folder, "--timeout", "2")
            try:
                answers = []
                waiting = threading.Thread(target=lambda: answers.append(server.check("m.ply", body("marked.ply"))))
                waiting.start()
                self.assertTrue(wait_until(lambda: _read(pid_file)))
                sleeper = int(_read(pid_file))
                # Others are served meanwhile.
                self.assertEqual(server.request("GET", "/api/status")[0], 200)
                waiting.join(60)
                status, answer = answers[0]
                self.assertEqual(status, 200)
                self.assertEqual(answer["kind"], "error")
                self.assertIn("time limit", answer["diagnosis"])
                self.assertTrue(wait_until(lambda: not _alive(sleeper)), "the child's child outlived it")
                self.assertTrue(wait_until(lambda: not server.request_folders()))
            finally:
                server.close()

    def test_stopping_ends_the_children_at_work(self):
        with tempfile.TemporaryDirectory() as folder:
            server, pid_file = self.hanging_server(folder)  # the default limit: minutes
            try:
                waiting = threading.Thread(target=lambda: _ignore(server.check, "m.ply", body("marked.ply")))
                waiting.start()
                self.assertTrue(wait_until(lambda: _read(pid_file)))
                sleeper = int(_read(pid_file))
                started = time.monotonic()
                self.assertEqual(server.stop(signal.SIGTERM), 0)
                self.assertLess(time.monotonic() - started, 15)
                self.assertFalse(_alive(sleeper))
                self.assertEqual(server.private_folders(), [])
                waiting.join(30)
            finally:
                server.close()


class Token(unittest.TestCase):
    TOKEN = "a-test-token-of-some-length"

    def test_a_server_reachable_from_elsewhere_needs_a_token(self):
        for arguments, reason in [(["--host", "0.0.0.0"], "needs a token"),
                                  (["--token", "short"], "at least 16"),
                                  (["--port", "65536"], "0 to 65535")]:
            with self.subTest(arguments):
                ran = subprocess.run([PROGRAM, "serve", *arguments], capture_output=True, text=True, timeout=60,
                                     env={k: v for k, v in os.environ.items() if k != "MESHMARK_SERVE_TOKEN"})
                self.assertEqual(ran.returncode, 2)
                self.assertIn(reason, ran.stderr)
                self.assertEqual(ran.stdout, "")

    def test_every_request_carries_the_token(self):
        for origin, server_arguments, environment in [
                ("flag", ["--token", self.TOKEN], None),
                ("environment", [], {"MESHMARK_SERVE_TOKEN": self.TOKEN})]:
            with self.subTest(origin):
                server = Server(*server_arguments, environment=environment)
                try:
                    self.assertEqual(server.token, self.TOKEN)
                    self.assertIn("every request needs the token", "\n".join(server.output + [server.next_line(10)]))
                    self.assertRequestsNeedToken(server)
                finally:
                    server.close()

    def assertRequestsNeedToken(self, server):
        cookie = f"meshmark_token={self.TOKEN}"
        for label, path, headers, status in [
                ("no token", "/", {}, 401),
                ("no token, a file", "/static/app.js", {}, 401),
                ("a wrong cookie", "/api/status", {"Cookie": "meshmark_token=" + "x" * 27}, 401),
                ("a wrong bearer", "/api/status", {"Authorization": "Bearer " + "x" * 27}, 401),
                ("a wrong address", "/?token=" + "x" * 27, {}, 401),
                ("the cookie", "/api/status", {"Cookie": cookie}, 200),
                ("the bearer", "/api/status", {"Authorization": "Bearer " + self.TOKEN}, 200)]:
            with self.subTest(label):
                self.assertEqual(server.request("GET", path, headers=headers)[0], status)
        # The printed address moves the token into a cookie and out of the address.
        status, headers, _ = server.request("GET", "/?token=" + self.TOKEN)
        self.assertEqual((status, headers["location"]), (303, "/"))
        self.assertIn(cookie, headers["set-cookie"])
        self.assertIn("HttpOnly", headers["set-cookie"])
        status, answer = server.check("marked.ply", body("marked.ply"), headers={"Cookie": cookie})
        self.assertEqual((status, answer["kind"]), (200, "marked"))
        self.assertEqual(server.check("marked.ply", body("marked.ply"))[0], 401)


class Registry(unittest.TestCase):
    """Against a stand-in of the coming `trace`, `embed --to` and `registry list`."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.records = os.path.join(cls.folder.name, "registry.jsonl")
        with open(cls.records, "w") as records:
            records.write(json.dumps({"recipient": "Old Customer", "issued": "2026-01-02T03:04:05",
                                      "model": "old.ply", "bits": "0" * 96}) + "\n")
        cls.server = Server("--program", STAND_IN, "--max-upload", str(LIMIT),
                            environment={"MESHMARK_REAL_PROGRAM": PROGRAM, "STAND_IN_REGISTRY": cls.records})

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.folder.cleanup()

    def mark(self, name, recipient):
        query = urllib.parse.urlencode({"name": name, "recipient": recipient})
        status, _, data = self.server.request("POST", "/api/mark?" + query, body(name))
        return status, json.loads(data)

    def test_a_marked_copy_is_downloaded_read_and_traced_to_its_recipient(self):
        status, answer = self.mark("unmarked.obj", "Shop Two")
        self.assertEqual(status, 200, answer)
        self.assertTrue(answer["ok"])
        self.assertEqual(answer["recipient"], "Shop Two")
        status, headers, copy = self.server.request("GET", answer["download"])
        self.assertEqual(status, 200)
        self.assertIn('filename="unmarked-Shop_Two.obj"', headers["content-disposition"])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "copy.obj")
            with open(path, "wb") as file:
                file.write(copy)
            self.assertEqual(inspected(path)["text"], "Shop Two")
        status, checked = self.server.check("copy.obj", copy)
        self.assertEqual(status, 200)
        self.assertEqual(checked["recipient"]["recipient"], "Shop Two")
        self.assertEqual(checked["recipient"]["candidates"][0]["model"], "unmarked.obj")

    def test_a_model_of_no_issued_copy_has_no_recipient(self):
        status, checked = self.server.check("marked.ply", body("marked.ply"))
        self.assertEqual(status, 200)
        self.assertIsNone(checked["recipient"]["recipient"])
        self.assertEqual(checked["recipient"]["candidates"], [])

    def test_marking_needs_a_recipient_and_a_model_that_can_carry_it(self):
        for recipient in ["", "\x07bell", "x" * 201]:
            with self.subTest(recipient=recipient):
                self.assertEqual(self.mark("unmarked.stl", recipient)[0], 400)
        for model in ["truncated.ply", "marked.ply"]:  # unreadable; marked already
            with self.subTest(model):
                status, answer = self.mark(model, "Someone")
                self.assertEqual(status, 200)
                self.assertFalse(answer["ok"])
                self.assertIsNone(answer["download"])
                self.assertTrue(answer["error"])

    def test_the_registry_is_searched(self):
        self.assertEqual(self.mark("unmarked.stl", "Searchable Shop")[0], 200)
        for query, recipients in [("searchable", ["Searchable Shop"]), ("OLD CUSTOMER", ["Old Customer"]),
                                  ("nobody at all", [])]:
            with self.subTest(query):
                status, _, data = self.server.request("GET", "/api/registry?" + urllib.parse.urlencode({"q": query}))
                self.assertEqual(status, 200)
                answer = json.loads(data)
                self.assertEqual([r["recipient"] for r in answer["records"]], recipients)
                self.assertEqual(answer["total"], len(recipients))
        status, _, data = self.server.request("GET", "/api/status")
        self.assertTrue(json.loads(data)["registry"]["available"])


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not looked yet.
    try:
        with open(f"/proc/{pid}/stat") as status:
            return status.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def _read(path):
    try:
        with open(path) as file:
            return file.read()
    except FileNotFoundError:
        return ""


def _ignore(function, *arguments):
    try:
        function(*arguments)
    except OSError:
        pass


if __name__ == "__main__":
    unittest.main()
