"""The Python package as a user installs it: pip into a fresh virtual
environment from the checkout, offline (no index, no build isolation), then
imported from that environment alone, away from the checkout."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["MESHMARK_PYTHON_SOURCE"]

CHECK = """
import importlib.metadata, os, sys
import meshmark
environment, model = sys.argv[1:]
assert os.path.realpath(meshmark.__file__).startswith(os.path.realpath(environment)), meshmark.__file__
print(importlib.metadata.version("meshmark"))
print(meshmark.read(model).text)
"""


class PackageTest(unittest.TestCase):
    def test_pip_installs_the_package_offline_into_a_virtual_environment(self):
        with tempfile.TemporaryDirectory() as folder:
            # Debian's setuptools and wheel build it: pip may not fetch them.
            environment = os.path.join(folder, "environment")
            made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", environment],
                                  capture_output=True, text=True)
            if made.returncode != 0:
                why = (made.stderr.strip().splitlines() or ["no reason given"])[-1]
                self.skipTest("python3 -m venv cannot make a virtual environment here (Debian: python3-venv): " + why)
            # A copy, so that the build leaves nothing in the checkout.
            source = os.path.join(folder, "source")
            shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
            python = os.path.join(environment, "Scripts" if os.name == "nt" else "bin", "python")
            quiet = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1")
            quiet.pop("PYTHONPATH", None)
            installed = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                                        "--no-deps", source], capture_output=True, text=True, env=quiet)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

            model = os.path.join(folder, "marked.ply")
            subprocess.run([os.environ["MESHMARK_PROGRAM"], "embed", "-q", "--sample", "44100", model,
                            "--text", "installed"], check=True)
            work = os.path.join(folder, "work")
            os.mkdir(work)
            ran = subprocess.run([python, "-c", CHECK, environment, model], cwd=work, capture_output=True, text=True,
                                 env=quiet)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertEqual(ran.stdout.split(), [os.environ["MESHMARK_VERSION"], "installed"])


if __name__ == "__main__":
    unittest.main()
