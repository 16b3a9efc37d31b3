"""The library's exported C function, called in this process through ctypes."""

import ctypes
import os
from dataclasses import dataclass
from typing import List, Optional

from . import installed_tree

MEANINGS = {
    1: "the watermark was read (positive verdict)",
    0: "the code word was rejected (negative verdict)",
    -1: "40000 points or fewer after cleaning, or the file cannot be read",
    -2: "unsupported file type (the name must end in OBJ/obj, STL/stl or PLY/ply)",
    -4: "the faces could not be grouped",
    -5: "out of memory or an internal failure of the library",
}

LIBRARY_NAME = "meshmark.dll" if os.name == "nt" else "libmeshmark.so"


class LibraryNotFoundError(OSError):
    """No meshmark library could be loaded; `searched` lists where it was looked for."""

    def __init__(self, searched: List[str], name: str = LIBRARY_NAME, variable: str = "MESHMARK_LIBRARY"):
        self.searched = searched
        super().__init__(
            "the meshmark library could not be loaded. Looked for:\n  " + "\n  ".join(searched) +
            f"\nPass library=PATH or set {variable} to the path of {name}.")


def load_library(library: Optional[str], name: str = LIBRARY_NAME, variable: str = "MESHMARK_LIBRARY") -> ctypes.CDLL:
    """The library `name`: the path `library`, else $`variable`, else the one
    installed beside this module, else the system's search."""
    # Each candidate that fails says why (dlopen's own message): a library of
    # the wrong architecture or a missing dependency is not "not found".
    searched = []
    if library is not None:
        candidates = [(os.fspath(library), "library argument")]
    else:
        candidates = []
        from_environment = os.environ.get(variable)
        if from_environment:
            candidates.append((from_environment, variable))
        else:
            searched.append(f"${variable}: not set")
        beside = installed_tree.library_path(name)
        if beside:
            candidates.append((beside, "installed beside this module"))
        candidates.append((name, "the system's library search path"))
    for path, origin in candidates:
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            searched.append(f"{path} ({origin}): {error}")
    raise LibraryNotFoundError(searched, name, variable)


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
        self._dll = load_library(library)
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
