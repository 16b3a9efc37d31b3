"""The server's private folder: a folder per request, and the files a page
may download afterwards (charts, 3D views, marked copies), each known only by
a random id. Nothing a request sends names a file here."""

import asyncio
import concurrent.futures
import os
import secrets
import shutil
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Dict, Optional


@dataclass
class Kept:
    media_type: str
    download_name: Optional[str]  # offered as an attachment under this name; None: shown inline
    # The file's path once it is made, or the reason it is not.
    made: concurrent.futures.Future = field(default_factory=concurrent.futures.Future)
    size: int = 0
    reason: str = ""  # why the file was not made
    kept_at: float = field(default_factory=time.monotonic)


class Store:
    def __init__(self, keep_seconds: float, keep_bytes: int):
        # mkdtemp: a new folder with a unique name that only this user may enter (0700).
        self.root = tempfile.mkdtemp(prefix="meshmark-serve-")
        self.keep_seconds = keep_seconds
        self.keep_bytes = keep_bytes
        self._kept: Dict[str, Kept] = {}
        self._lock = threading.Lock()

    def new_folder(self) -> str:
        """A new private folder for one request's upload and its children."""
        return tempfile.mkdtemp(prefix="request-", dir=self.root)

    def reserve(self, media_type: str, download_name: Optional[str] = None) -> str:
        """An id for a file that fill() brings later."""
        identifier = secrets.token_urlsafe(18)
        with self._lock:
            self._kept[identifier] = Kept(media_type, download_name)
            self._expire()
        return identifier

    def fill(self, identifier: str, path: Optional[str], reason: str = "") -> None:
        """Moves `path` into the kept files under `identifier`; None: the file
        was not made, and `reason` says why."""
        with self._lock:
            kept = self._kept.get(identifier)
            if kept is None or kept.made.done():  # the server is closing
                return
            if path is None:
                kept.reason = reason
                kept.made.set_result(None)
                return
            target = os.path.join(self.root, "kept-" + identifier)
            os.replace(path, target)
            kept.size = os.path.getsize(target)
            kept.made.set_result(target)
            self._expire()

    def keep(self, path: str, media_type: str, download_name: Optional[str] = None) -> str:
        identifier = self.reserve(media_type, download_name)
        self.fill(identifier, path)
        return identifier

    async def wait(self, identifier: str):
        """The kept entry and its file's path (None when it was not made), or
        None for an id that is unknown or has expired."""
        with self._lock:
            self._expire()
            kept = self._kept.get(identifier)
        if kept is None:
            return None
        return kept, await asyncio.wrap_future(kept.made)

    def _expire(self) -> None:
        # The oldest go first, past their time or while the kept files take
        # more than their share of the disk. Called with the lock held.
        now = time.monotonic()
        total = sum(kept.size for kept in self._kept.values())
        for identifier in sorted(self._kept, key=lambda i: self._kept[i].kept_at):
            kept = self._kept[identifier]
            if now - kept.kept_at <= self.keep_seconds and total <= self.keep_bytes:
                break
            if not kept.made.done():
                continue  # still being made: its maker drops it when it finds it gone
            total -= kept.size
            del self._kept[identifier]
            path = kept.made.result()
            if path:
                try:
                    os.unlink(path)
                except FileNotFoundError:
                    pass

    def close(self) -> None:
        with self._lock:
            for kept in self._kept.values():
                if not kept.made.done():
                    kept.made.set_result(None)
        shutil.rmtree(self.root, ignore_errors=True)
