"""The watermark of a triangle mesh, read from Python through meshmark's
exported C function with ctypes (no build step).

    import meshmark
    result = meshmark.extract("model.ply")
    if result.ok:
        print(result.bits)

The library is found through the `library` argument, else the environment
variable MESHMARK_LIBRARY, else the system's search for "libmeshmark.so".
Like every call of the library, an extraction writes EXwatermark.txt (and, on
a verdict, EXresult.txt and SecExWm.txt) into the current working directory
and a message on standard output; calls must not overlap.
"""

import ctypes
import os
from dataclasses import dataclass
from typing import Optional

MEANINGS = {
    1: "the watermark was read (positive verdict)",
    0: "the code word was rejected (negative verdict)",
    -1: "40000 points or fewer after cleaning, or the file cannot be read",
    -2: "unsupported file type (the name must end in OBJ/obj, STL/stl or PLY/ply)",
    -4: "the faces could not be grouped",
    -5: "out of memory or an internal failure of the library",
}


@dataclass(frozen=True)
class Result:
    code: int
    # The 96 watermark characters ('0', '1', 'X') of a positive verdict.
    bits: Optional[str]

    @property
    def ok(self) -> bool:
        return self.code == 1

    @property
    def meaning(self) -> str:
        return MEANINGS.get(self.code, "unknown result code")


class Library:
    """libmeshmark.so, loaded once, with its two exports."""

    def __init__(self, library: Optional[str] = None):
        path = library or os.environ.get("MESHMARK_LIBRARY") or "libmeshmark.so"
        self._dll = ctypes.CDLL(path)
        self._extract = self._dll.ExtractWatermarkFromModel96
        self._extract.argtypes = [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_void_p)]
        self._extract.restype = ctypes.c_int
        self._free = self._dll.FreeWatermarkString96
        self._free.argtypes = [ctypes.c_void_p]
        self._free.restype = None

    def extract(self, model) -> Result:
        # The string belongs to the caller, whatever the result: the
        # placeholder "s" of an early end too.
        output = ctypes.c_void_p()
        code = self._extract(os.fspath(model), ctypes.byref(output))
        try:
            text = ctypes.wstring_at(output.value) if output.value else None
        finally:
            self._free(output)
        return Result(code, text if code == 1 else None)


_default: Optional[Library] = None


def extract(model, library: Optional[str] = None) -> Result:
    """Extracts the watermark of the model file `model` (a str or path)."""
    global _default
    if library is not None:
        return Library(library).extract(model)
    if _default is None:
        _default = Library()
    return _default.extract(model)
