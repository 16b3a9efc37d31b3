"""The watermark of triangle meshes, read from Python.

    import meshmark
    result = meshmark.extract("model.ply")       # the library, in this process
    if result.ok:
        print(result.bits)
    report = meshmark.inspect("model.ply")       # `meshmark inspect --json`, as a dict
    for record in meshmark.scan(["models/"], jobs=8):   # many models, each in a child
        print(record["path"], record["code"])

`extract` calls the library's exported C function with ctypes (no build
step). The library is found through the `library` argument, else the
environment variable MESHMARK_LIBRARY, else the tree it is installed in
beside this module, else the system's search for "libmeshmark.so". Like every
call of the library, an extraction writes EXwatermark.txt (and, on a verdict,
EXresult.txt and SecExWm.txt) into the current working directory and a
message on standard output; calls must not overlap.

`inspect` and `scan` run the `meshmark` command (the `program` argument, else
MESHMARK_PROGRAM, else the installed one beside this module, else PATH), which
keeps every extraction in a child process with a private working directory.
`python3 -m meshmark scan --help` scans from the shell.
"""

from .command import DEFAULT_TIMEOUT, CommandError, ProgramNotFoundError, extract_records, find_program, inspect
from .library import MEANINGS, Library, LibraryNotFoundError, Result, extract
from .scan import expand_models, scan, write_json_lines

__all__ = ["DEFAULT_TIMEOUT", "MEANINGS", "CommandError", "Library", "LibraryNotFoundError",
           "ProgramNotFoundError", "Result", "expand_models", "extract", "extract_records", "find_program", "inspect", "scan",
           "write_json_lines"]
