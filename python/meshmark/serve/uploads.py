"""Receiving a model: the request body streamed into the check's private
folder, bounded in size, and unpacked on the way when its name ends in .gz.
The client's file name is only displayed, never used as a path."""

import os
import re
import unicodedata
import zlib
from dataclasses import dataclass

from starlette.concurrency import run_in_threadpool


class UploadRefused(ValueError):
    """A body the server does not take: `status` is the HTTP status."""

    def __init__(self, status: int, reason: str):
        super().__init__(reason)
        self.status = status


@dataclass(frozen=True)
class Upload:
    path: str          # the model in the private folder
    name: str          # the client's name, for display
    received: int      # bytes of the body
    size: int          # bytes of the model (after unpacking)


def display_name(name: str) -> str:
    """The client's name without folders, control characters or excess
    length: for the page and the CSV, never a path."""
    name = re.split(r"[/\\]", name or "")[-1]
    name = "".join(c for c in name if unicodedata.category(c)[0] != "C").strip()
    return name[:200] or "model"


def safe_name(text: str) -> str:
    """`text` with only letters, digits, '.', '-' and '_', not starting with
    '.' or '-': a name for a file in a private folder or a Save dialog."""
    return re.sub(r"[^A-Za-z0-9._-]+", "_", text)[:100].lstrip(".-")


def stored_name(name: str) -> str:
    """The model's name in its folder, after the client's (the vote chart
    shows it). Extraction chooses its reader by the last three characters of
    the name, as they are (OBJ/obj, STL/stl, PLY/ply), so those are kept when
    they are letters or digits; anything else gives a name that inspect
    reports as an unsupported type, as it would the original."""
    tail = name[-3:]
    if len(tail) == 3 and re.fullmatch(r"[A-Za-z0-9]{3}", tail):
        return (safe_name(name[:-3]) or "model.") + tail
    return (safe_name(name) or "model") + ".bin"


def is_gzip_name(name: str) -> bool:
    return name.lower().endswith(".gz")


class _Unpacker:
    """gzip, member after member as gzip reads it, into a file; output past
    `limit` bytes is refused, since a small body may unpack to any size."""

    _MAGIC = b"\x1f\x8b"

    def __init__(self, limit: int):
        self.limit = limit
        self.written = 0
        self._inflate = None   # the member being read; None between members
        self._members = 0      # members read to their end
        self._head = b""       # the start of what follows a member, until it tells
        self._trailing = False  # bytes after the last member, which gzip ignores

    def feed(self, file, data: bytes) -> None:
        try:
            self._feed(file, data)
        except zlib.error as error:
            raise UploadRefused(400, f"not a readable .gz file: {error}") from None

    def _feed(self, file, data: bytes) -> None:
        while data and not self._trailing:
            if self._inflate is None:
                data, self._head = self._head + data, b""
                if len(data) < len(self._MAGIC):
                    self._head = data
                    return
                if self._members > 0 and not data.startswith(self._MAGIC):
                    self._trailing = True
                    return
                self._inflate = zlib.decompressobj(16 + zlib.MAX_WBITS)
            # At most what may still be written, and one byte more to tell.
            out = self._inflate.decompress(data, self.limit - self.written + 1)
            self.written += len(out)
            if self.written > self.limit:
                raise UploadRefused(413, f"unpacks to more than {self.limit:,} bytes, the limit for a model")
            file.write(out)
            data = self._inflate.unconsumed_tail
            if self._inflate.eof:
                self._members += 1
                data = self._inflate.unused_data + data
                self._inflate = None

    def finish(self) -> None:
        if self._members == 0 or self._inflate is not None:
            raise UploadRefused(400, "not a readable .gz file: it ends before its data does")


async def receive(request, folder: str, limit: int) -> Upload:
    """Streams the body of `request` into `folder` as the model named by its
    `name` query parameter; raises UploadRefused past `limit` bytes."""
    name = request.query_params.get("name", "")
    declared = request.headers.get("content-length")
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise UploadRefused(413, f"{int(declared):,} bytes: larger than {limit:,} bytes, the limit for a model")
    packed = is_gzip_name(name)
    inner = name[:-3] if packed else name
    path = os.path.join(folder, stored_name(display_name(inner)))
    unpacker = _Unpacker(limit) if packed else None
    received = 0
    # O_EXCL: the folder is new and private, and a name in it is made once.
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as file:
        async for chunk in request.stream():
            received += len(chunk)
            if received > limit:
                raise UploadRefused(413, f"larger than {limit:,} bytes, the limit for a model")
            if unpacker is None:
                file.write(chunk)
            elif chunk:
                # Unpacking takes time: off the event loop, which serves the others.
                await run_in_threadpool(unpacker.feed, file, chunk)
        if unpacker is not None:
            unpacker.finish()
    return Upload(path, display_name(name), received, unpacker.written if unpacker else received)
