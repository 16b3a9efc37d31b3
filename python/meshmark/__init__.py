"""The watermark of triangle meshes, read and written from Python.

    import meshmark
    reading = meshmark.read("model.ply")          # the public API, in this process
    if reading.ok:
        print(reading.bits, reading.text)
    print(meshmark.inspect("model.ply").diagnosis.text)   # every stage, typed
    marking = meshmark.embed("model.ply", "marked.ply", text="mine")
    result = meshmark.extract("model.ply")        # the export itself, as a host calls it
    for record in meshmark.scan(["models/"], jobs=8):   # many models, each in a child
        print(record["path"], record["code"])

`read`, `inspect` and `embed` call the public API library (libmeshmark_api.so,
meshmark_api.h) with ctypes: no report file appears in the working directory
and nothing is printed. It is found through the `library` argument, else
MESHMARK_API_LIBRARY, else the tree it is installed in beside this module,
else the system's search.

`extract` calls the export, ExtractWatermarkFromModel96, exactly as a host
does, side effects included: like every call of it, an extraction writes
EXwatermark.txt (and, on a verdict, EXresult.txt and SecExWm.txt) into the
current working directory and a message on standard output. Its library is
found through `library`, else MESHMARK_LIBRARY, else the installed tree, else
the system's search for "libmeshmark.so". Calls must not overlap.

`scan` runs the `meshmark` command (the `program` argument, else
MESHMARK_PROGRAM, else the installed one beside this module, else PATH), which
keeps every extraction in a child process with a private working directory;
`meshmark.command.inspect` gives that command's `inspect --json` as a dict.
`python3 -m meshmark scan --help` scans from the shell.

`trace` tells whose copy a model is, and `mark_for` marks copies for
recipients, through the command's registry (`meshmark trace --json`,
`meshmark embed --to --json`):

    copies = meshmark.mark_for("model.ply", "copies/{recipient}.ply", ["Alice", "Bob"])
    print(meshmark.trace("found.ply").verdict)   # "issued to Alice on 2026-11-02, model model.ply: certain"
"""

from .api import (MARK_BAD_ARGUMENTS, MARK_INTERNAL_ERROR, MARK_NOT_VERIFIED, MARK_REFUSED, MARK_UNREADABLE,
                  MARK_UNSUPPORTED_TYPE, MARK_WRITE_FAILED, MARK_WRITTEN, Api, CellCounts, Check, Diagnosis, Group,
                  InspectReport, Marking, Reading, ReferencePoint, Repair, ReversedReading, embed, inspect, read,
                  set_threads)
from .command import DEFAULT_TIMEOUT, CommandError, ProgramNotFoundError, extract_records, find_program
from .library import MEANINGS, Library, LibraryNotFoundError, Result, extract
from .scan import expand_models, scan, traced_records, write_json_lines
from .tracing import Candidate, Mix, RecipientCopy, Trace, TraceReading, mark_for, trace, trace_records

__all__ = ["DEFAULT_TIMEOUT", "MARK_BAD_ARGUMENTS", "MARK_INTERNAL_ERROR", "MARK_NOT_VERIFIED", "MARK_REFUSED",
           "MARK_UNREADABLE", "MARK_UNSUPPORTED_TYPE", "MARK_WRITE_FAILED", "MARK_WRITTEN", "MEANINGS", "Api",
           "CellCounts", "Check", "CommandError", "Diagnosis", "Group", "InspectReport", "Library",
           "LibraryNotFoundError", "Marking", "ProgramNotFoundError", "Reading", "ReferencePoint", "Repair", "Result",
           "ReversedReading", "embed", "expand_models", "extract", "extract_records", "find_program", "inspect",
           "read", "scan", "set_threads", "write_json_lines", "Candidate", "Mix", "RecipientCopy", "Trace", "TraceReading",
           "mark_for", "trace", "trace_records", "traced_records"]
