"""A `meshmark serve` started by a test, on a free port of loopback, with its
private folder under a temporary folder of the test's own."""

import glob
import http.client
import json
import os
import queue
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

try:
    import starlette  # noqa: F401  (the server's, in this same Python)
    import uvicorn  # noqa: F401
except ImportError:
    raise unittest.SkipTest("the page's tests need Starlette and uvicorn (Debian: python3-starlette "
                            "python3-uvicorn)") from None

PROGRAM = os.path.abspath(os.environ["MESHMARK_PROGRAM"])


class Server:
    def __init__(self, *arguments, environment=None, program=PROGRAM):
        self.scratch = tempfile.TemporaryDirectory(prefix="serve-test-")
        env = dict(os.environ)
        env.pop("MESHMARK_SERVE_TOKEN", None)
        env.pop("MESHMARK_REGISTRY", None)
        # The per-user registry of a test server is its own, never the user's.
        env.update(TMPDIR=self.scratch.name, XDG_DATA_HOME=self.scratch.name, PYTHONDONTWRITEBYTECODE="1",
                   **(environment or {}))
        self.process = subprocess.Popen([program, "serve", "--port", "0", *arguments], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        self.lines = queue.Queue()
        self.errors = []
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put), daemon=True),
                        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append), daemon=True)]
        for reader in self.readers:
            reader.start()
        self.output = [self.next_line(60)]
        found = re.search(r"(http://[^/\s]+)/(\?token=(\S+))?", self.output[0] or "")
        if not found:
            self.stop()
            raise RuntimeError(f"meshmark serve did not start: {self.output} {self.errors}")
        self.base, self.token = found.group(1), found.group(3)
        self.host = urllib.parse.urlsplit(self.base).netloc

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line.rstrip("\n"))
        put(None)

    def next_line(self, seconds):
        try:
            return self.lines.get(timeout=seconds)
        except queue.Empty:
            return None

    def request(self, method, path, body=None, headers=None, timeout=120):
        """(status, headers as a dict of lower-case names, body bytes)."""
        connection = http.client.HTTPConnection(self.host, timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def check(self, name, body, view=False, headers=None):
        """POST /api/check: (status, JSON answer)."""
        query = urllib.parse.urlencode({"name": name, "view": "1" if view else "0"})
        status, _, data = self.request("POST", "/api/check?" + query, body, headers)
        return status, json.loads(data)

    def private_folders(self):
        return glob.glob(os.path.join(self.scratch.name, "meshmark-serve-*"))

    def request_folders(self):
        return glob.glob(os.path.join(self.scratch.name, "meshmark-serve-*", "request-*"))

    def stop(self, sig=signal.SIGTERM, seconds=30):
        """Sends `sig` and waits: the exit status, or None if it did not end."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            while True:
                line = self.next_line(5)
                if line is None:
                    break
                self.output.append(line)
        return self.process.returncode

    def close(self):
        self.stop()
        for reader in self.readers:
            reader.join(10)
        self.process.stdout.close()
        self.process.stderr.close()
        self.scratch.cleanup()


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()
