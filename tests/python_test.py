"""The Python module against the built libraries (MESHMARK_LIBRARY,
MESHMARK_API_LIBRARY), on models made by the meshmark program
(MESHMARK_PROGRAM)."""

import ctypes.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

import meshmark

BITS = "011100001110001111000011111000001111110000001111111000000011111111000000001111111110000000001101"


def embed(output, *mark):
    subprocess.run([os.environ["MESHMARK_PROGRAM"], "embed", "-q", "--sample", "44100", output, *mark], check=True)


class ModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.previous = os.getcwd()
        os.chdir(cls.folder.name)  # the library writes its reports here
        embed("marked.ply", "--bits", BITS)
        # A data character flipped: two checks fail and the word is rejected.
        report = subprocess.run([os.environ["MESHMARK_PROGRAM"], "inspect", "--json", "marked.ply"],
                                check=True, capture_output=True, text=True).stdout
        word = json.loads(report)["codeWord"]
        damaged = word[:4] + ("1" if word[4] == "0" else "0") + word[5:]
        embed("damaged.ply", "--coded", damaged)
        os.rename("marked.ply", "mod\u00e8le \u6a21\u578b.ply")

    @classmethod
    def tearDownClass(cls):
        os.chdir(cls.previous)
        cls.folder.cleanup()

    def test_results(self):
        with open("notes.txt", "w") as notes:
            notes.write("not a model")
        cases = [
            ("mod\u00e8le \u6a21\u578b.ply", 1, BITS),
            ("damaged.ply", 0, None),
            ("missing.stl", -1, None),
            ("notes.txt", -2, None),
        ]
        for model, code, bits in cases:
            with self.subTest(model=model):
                result = meshmark.extract(model)
                self.assertEqual(result.code, code)
                self.assertEqual(result.bits, bits)
                self.assertEqual(result.ok, code == 1)
                self.assertEqual(result.meaning, meshmark.MEANINGS[code])
        meshmark.extract("mod\u00e8le \u6a21\u578b.ply")
        with open("SecExWm.txt") as reports:
            self.assertEqual(reports.read(), BITS + "\n")

    def test_every_returned_string_is_released(self):
        library = meshmark.Library()
        released = []
        free = library._free
        library._free = lambda pointer: (released.append(pointer.value), free(pointer))
        for model in ["mod\u00e8le \u6a21\u578b.ply", "missing.stl", "damaged.ply"]:
            library.extract(model)
        # The bits, the placeholder "s", and null for the rejected word.
        self.assertEqual(len(released), 3)
        self.assertTrue(released[0] and released[1])
        self.assertIsNone(released[2])

    def test_library_argument_wins(self):
        with self.assertRaises(OSError):
            meshmark.extract("damaged.ply", library="/nonexistent/libmeshmark.so")

    def test_a_library_that_cannot_be_loaded_says_where_it_was_looked_for(self):
        cases = [
            # library argument, MESHMARK_LIBRARY, what the message names
            ("/nonexistent/libmeshmark.so", "/elsewhere/libmeshmark.so",
             ["/nonexistent/libmeshmark.so (library argument)"]),
            ("notes.txt", None, ["notes.txt (library argument)"]),
            (None, "/elsewhere/libmeshmark.so",
             ["/elsewhere/libmeshmark.so (MESHMARK_LIBRARY)", "libmeshmark.so (the system's library search path)"]),
            (None, None, ["$MESHMARK_LIBRARY: not set", "libmeshmark.so (the system's library search path)"]),
        ]
        with open("notes.txt", "w") as notes:
            notes.write("not a library")
        saved = os.environ.pop("MESHMARK_LIBRARY")
        try:
            for library, variable, named in cases:
                with self.subTest(library=library, variable=variable):
                    if variable:
                        os.environ["MESHMARK_LIBRARY"] = variable
                    else:
                        os.environ.pop("MESHMARK_LIBRARY", None)
                    if library is None and variable is None and ctypes.util.find_library("meshmark"):
                        continue  # installed system-wide: found, rightly
                    with self.assertRaises(meshmark.LibraryNotFoundError) as raised:
                        meshmark.Library(library)
                    for text in named:
                        self.assertIn(text, str(raised.exception))
        finally:
            os.environ["MESHMARK_LIBRARY"] = saved

    def test_inspect_gives_the_commands_report(self):
        for model, code in [("mod\u00e8le \u6a21\u578b.ply", 1), ("damaged.ply", 0), ("missing.stl", -1)]:
            with self.subTest(model=model):
                printed = subprocess.run([os.environ["MESHMARK_PROGRAM"], "--json", "inspect", model],
                                         capture_output=True, text=True).stdout
                report = meshmark.inspect(model)
                self.assertEqual(report, meshmark.InspectReport.from_json(json.loads(printed)))
                self.assertEqual(report.code, code)
                self.assertEqual(meshmark.command.inspect(model), json.loads(printed))
        with self.assertRaisesRegex(meshmark.ProgramNotFoundError, "/nonexistent/meshmark .*no such file"):
            meshmark.command.inspect("damaged.ply", program="/nonexistent/meshmark")

    def test_read_and_embed_give_typed_results(self):
        reading = meshmark.read("mod\u00e8le \u6a21\u578b.ply")
        self.assertEqual((reading.result, reading.ok, reading.bits, reading.diagnosis), (1, True, BITS, "marked"))
        self.assertIsNone(reading.stopped_at)
        missing = meshmark.read("missing.stl")
        self.assertEqual((missing.result, missing.bits, missing.stopped_at, missing.problem),
                         (-1, None, "file", "no such file"))
        self.assertEqual(missing.meaning, meshmark.MEANINGS[-1])
        self.assertEqual(meshmark.read("damaged.ply").diagnosis, "damaged")
        try:
            meshmark.set_threads(3)
            self.assertEqual(meshmark.read("mod\u00e8le \u6a21\u578b.ply"), reading)
        finally:
            meshmark.set_threads(0)
        with self.assertRaises(ValueError):
            meshmark.set_threads(-1)

        marking = meshmark.embed("damaged.ply", "remarked.ply", text="again")
        self.assertTrue(marking.ok, marking.reason)
        self.assertEqual((marking.verified, marking.read_back_result, marking.format),
                         (True, 1, "PLY binary little-endian"))
        self.assertGreater(marking.rotated_records, 0)
        self.assertEqual(meshmark.read("remarked.ply").text, "again")
        refused = meshmark.embed("remarked.ply", "other.ply", bits=BITS)
        self.assertEqual((refused.result, refused.held_bits, refused.read_back_result),
                         (meshmark.MARK_REFUSED, marking.bits, None))
        self.assertIn("already reads as marked", refused.reason)
        self.assertFalse(os.path.exists("other.ply"))
        self.assertEqual(meshmark.embed("remarked.ply", "other.ply", bits=BITS, replace=True).read_back_bits, BITS)
        self.assertEqual(meshmark.embed("remarked.ply", "other.ply", bits="01").result, meshmark.MARK_BAD_ARGUMENTS)

    def test_the_api_writes_no_file_and_prints_nothing(self):
        # In a child with a working directory of its own, on every kind of
        # outcome: a mark, a damaged word, a file VTK's reader complains of,
        # a refusal and a marking.
        with open("text.stl", "w") as text:
            text.write("hello\n")
        script = (
            "import sys, meshmark\n"
            "models, output = sys.argv[1:-1], sys.argv[-1]\n"
            "for model in models:\n"
            "    meshmark.read(model)\n"
            "    meshmark.inspect(model)\n"
            "meshmark.embed(models[0], output, text='x')\n"
            "assert meshmark.embed(models[1], output, text='quiet').ok\n")
        models = [os.path.abspath(m) for m in ["mod\u00e8le \u6a21\u578b.ply", "damaged.ply", "text.stl",
                                              "missing.ply"]]
        with tempfile.TemporaryDirectory() as cwd, tempfile.TemporaryDirectory() as elsewhere:
            output = os.path.join(elsewhere, "marked.ply")
            ran = subprocess.run([sys.executable, "-c", script, *models, output], cwd=cwd, capture_output=True)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertEqual(ran.stdout, b"")
            self.assertEqual(ran.stderr, b"")
            self.assertEqual(os.listdir(cwd), [])
            self.assertEqual(os.listdir(elsewhere), ["marked.ply"])

def reverse_faces(source, target):
    """The copy a "flip normals" command makes of a binary PLY of triangles
    as VTK writes it (each face: a uchar count 3 and three int indices)."""
    with open(source, "rb") as file:
        data = file.read()
    body = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:body].decode("ascii").split("\n")
    points = next(int(line.split()[2]) for line in header if line.startswith("element vertex"))
    faces = data[body + 12 * points:]
    flipped = bytearray()
    for at in range(0, len(faces) - len(faces) % 13, 13):
        a, b, c = faces[at + 1:at + 5], faces[at + 5:at + 9], faces[at + 9:at + 13]
        flipped += faces[at:at + 1] + c + b + a
    with open(target, "wb") as file:
        file.write(data[:body + 12 * points] + bytes(flipped))


class TraceTest(unittest.TestCase):
    """Copies marked for recipients through the command, and traced back."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.previous = os.getcwd()
        os.chdir(cls.folder.name)
        cls.registry = os.path.join(cls.folder.name, "registry.sqlite")
        embed("model.ply", "--text", "plain")
        os.mkdir("copies")
        cls.copies = meshmark.mark_for("model.ply", "copies/{recipient}.ply", ["Alice", "Bob"], note="by post",
                                       registry=cls.registry, remark=True)

    @classmethod
    def tearDownClass(cls):
        os.chdir(cls.previous)
        cls.folder.cleanup()

    def test_each_copy_is_recorded_for_its_recipient(self):
        self.assertEqual([c.recipient for c in self.copies], ["Alice", "Bob"])
        for copy in self.copies:
            self.assertTrue(copy.ok, copy.error)
            self.assertTrue(copy.verified)
            self.assertIsInstance(copy.record_id, int)
        refused = meshmark.mark_for("model.ply", "one.ply", ["Carol", "Dan"], registry=self.registry)
        self.assertEqual(len(refused), 1)
        self.assertEqual(refused[0].status, 2)
        self.assertIn("{recipient}", refused[0].error)

    def test_copies_are_traced_to_their_recipient(self):
        reverse_faces("copies/Bob.ply", "flipped.ply")
        cases = [("copies/Alice.ply", "identical", "Alice", 0),
                 ("flipped.ply", "copy", "Bob", 0),
                 ("model.ply", "none", None, 1)]
        for model, outcome, recipient, status in cases:
            with self.subTest(model=model):
                traced = meshmark.trace(model, registry=self.registry)
                self.assertEqual(traced.outcome, outcome, traced.verdict)
                self.assertEqual(traced.recipient, recipient)
                self.assertEqual(traced.status, status)
                self.assertEqual(traced.traced, status == 0)
                if recipient is not None:
                    self.assertIn(recipient, traced.verdict)
                if outcome != "identical":
                    self.assertEqual([r.permutation for r in traced.readings],
                                     ["as is", "reversed", "turned by one", "turned by two"])
        self.assertIn("reversed", meshmark.trace("flipped.ply", registry=self.registry).candidates[0].reading)
        missing = meshmark.trace("missing.ply", registry=self.registry)
        self.assertEqual((missing.outcome, missing.status, missing.recipient), ("unreadable", 3, None))
        with self.assertRaises(meshmark.CommandError):
            meshmark.trace("no such folder", registry=self.registry)

    def test_scan_adds_the_recipient(self):
        ran = subprocess.run([sys.executable, "-m", "meshmark", "scan", "--trace", "--registry", self.registry,
                              "-j", "2", "copies", "model.ply"], capture_output=True, text=True)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        records = {os.path.basename(r["path"]): r for r in map(json.loads, ran.stdout.splitlines())}
        self.assertEqual(records["Alice.ply"]["recipient"], "Alice")
        self.assertEqual(records["Bob.ply"]["traced"], "identical")
        self.assertIsNone(records["model.ply"]["recipient"])
        self.assertIn("no copy in the registry matches", records["model.ply"]["verdict"])
        self.assertEqual(records["model.ply"]["code"], 1)  # the extraction's own fields stay


if __name__ == "__main__":
    unittest.main()
