"""The Python module against the built library, on models made by the
meshmark program (MESHMARK_PROGRAM)."""

import ctypes.util
import json
import os
import subprocess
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
                self.assertEqual(report, json.loads(printed))
                self.assertEqual(report["code"], code)
        with self.assertRaisesRegex(meshmark.ProgramNotFoundError, "/nonexistent/meshmark .*no such file"):
            meshmark.inspect("damaged.ply", program="/nonexistent/meshmark")


if __name__ == "__main__":
    unittest.main()
