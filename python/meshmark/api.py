"""The public API (meshmark_api.h) through ctypes: reading, inspecting and
marking in this process, with typed results and without the export's side
effects: no report file appears in the working directory and nothing is
printed. Calls must not overlap (the library collects VTK's messages in one
process-wide place)."""

import ctypes
import json
import os
from dataclasses import dataclass
from typing import List, Optional

from .library import MEANINGS, load_library

API_LIBRARY_NAME = "meshmark_api.dll" if os.name == "nt" else "libmeshmark_api.so"

# The results of `embed`: the exit statuses of `meshmark embed`.
MARK_WRITTEN = 0
MARK_BAD_ARGUMENTS = 2
MARK_UNREADABLE = 3
MARK_UNSUPPORTED_TYPE = 4
MARK_INTERNAL_ERROR = 6
MARK_REFUSED = 7
MARK_WRITE_FAILED = 8
MARK_NOT_VERIFIED = 9
_MARK_REPLACE = 1


class _Reading(ctypes.Structure):
    _fields_ = [("result", ctypes.c_int), ("verdict", ctypes.c_int), ("bits", ctypes.c_char_p),
                ("text", ctypes.c_char_p), ("diagnosis", ctypes.c_char_p), ("diagnosis_text", ctypes.c_char_p),
                ("stopped_at", ctypes.c_char_p), ("problem", ctypes.c_char_p), ("marked", ctypes.c_int)]


class _Marking(ctypes.Structure):
    _fields_ = [("result", ctypes.c_int), ("reason", ctypes.c_char_p), ("bits", ctypes.c_char_p),
                ("code_word", ctypes.c_char_p), ("held_bits", ctypes.c_char_p), ("format", ctypes.c_char_p),
                ("face_records", ctypes.c_longlong), ("rotated_records", ctypes.c_longlong),
                ("tied_points", ctypes.c_longlong), ("marked_points", ctypes.c_longlong),
                ("valence", ctypes.c_int), ("smallest_margin", ctypes.c_int), ("verified", ctypes.c_int),
                ("read_back_result", ctypes.c_int), ("read_back_bits", ctypes.c_char_p)]


def _text(value: bytes) -> Optional[str]:
    # The library's strings are never null; an empty one means none.
    return value.decode("utf-8", "replace") or None


def _path(model) -> bytes:
    return os.fsencode(os.fspath(model))


@dataclass(frozen=True)
class Reading:
    """What reading a model found: the export's result code and bits, the
    diagnosis, and where and why loading stopped."""
    result: int
    verdict: bool
    bits: Optional[str]       # the 96 characters '0', '1', 'X' of a positive verdict
    text: Optional[str]       # the bits as the text `meshmark embed --text` writes, when they are one
    diagnosis: str            # "marked", "repaired", "reversed", "damaged", "not marked", ...
    diagnosis_text: str
    stopped_at: Optional[str]  # "type", "file", "reading", "cleaning"
    problem: Optional[str]
    marked: bool              # the model as it stands carries a mark (a 1 can read bits that are none)

    @property
    def ok(self) -> bool:
        return self.result == 1

    @property
    def meaning(self) -> str:
        return MEANINGS.get(self.result, "unknown result code")


@dataclass(frozen=True)
class CellCounts:
    points: int
    cells: int
    polygons: int
    lines: int
    vertices: int
    strips: int


@dataclass(frozen=True)
class ReferencePoint:
    point_id: int
    valence: int
    code_word: Optional[str]  # None: its faces could not be grouped


@dataclass(frozen=True)
class Group:
    group: int
    polygons: int
    zero_votes: int
    one_votes: int
    character: str  # '0', '1', or 'X' undecided


@dataclass(frozen=True)
class Check:
    position: int
    parity: str
    covered_ones: int
    holds: bool


@dataclass(frozen=True)
class Repair:
    action: str  # "none", "repaired", "rejected", "not run"
    text: str
    position: Optional[int] = None  # of a repair, with the character before and after
    was: Optional[str] = None
    now: Optional[str] = None


@dataclass(frozen=True)
class ReversedReading:
    """The reading with every polygon's corners in reverse order."""
    code_word: str
    verdict: bool
    bits: Optional[str]
    text: Optional[str]
    mean_share: float


@dataclass(frozen=True)
class Diagnosis:
    kind: str
    text: str


@dataclass(frozen=True)
class InspectReport:
    """Every stage of a model's reading: `meshmark inspect --json`, typed.
    Fields of stages the model did not reach are None (lists: empty)."""
    path: str
    type: str
    stopped_at: Optional[str]
    problem: Optional[str]
    reader: Optional[str]
    read: Optional[CellCounts]
    cleaned: Optional[CellCounts]
    enough_points: Optional[bool]
    points_of_highest_valence: Optional[int]
    reference_points: List[ReferencePoint]
    groups: List[Group]  # around the reference point whose code word is kept
    undecided_groups: Optional[int]
    mean_share: Optional[float]
    code_word: Optional[str]
    checks: List[Check]
    repair: Optional[Repair]
    repaired_code_word: Optional[str]
    verdict: Optional[bool]
    bits: Optional[str]
    text: Optional[str]
    code: int
    meaning: str
    reversed: Optional[ReversedReading]
    diagnosis: Diagnosis
    marked: bool = False  # the model as it stands carries a mark
    best_reading: Optional[str] = None  # "as is", "reversed", "turned by one", ... when the readings ran

    @property
    def ok(self) -> bool:
        return self.code == 1

    @classmethod
    def from_json(cls, report: dict) -> "InspectReport":
        def counts(stage):
            c = report.get(stage)
            return None if c is None else CellCounts(c["points"], c["cells"], c["polygons"], c["lines"],
                                                     c["vertices"], c["strips"])
        repair = report.get("repair")
        reversed_reading = report.get("reversed")
        return cls(
            path=report["path"], type=report["type"], stopped_at=report["stoppedAt"], problem=report["problem"],
            reader=report["reader"], read=counts("read"), cleaned=counts("cleaned"),
            enough_points=report["cleaned"]["enough"] if "cleaned" in report else None,
            points_of_highest_valence=report.get("pointsOfHighestValence"),
            reference_points=[ReferencePoint(p["pointId"], p["valence"], p["codeWord"])
                              for p in report.get("referencePoints", [])],
            groups=[Group(g["group"], g["polygons"], g["zeroVotes"], g["oneVotes"], g["character"])
                    for g in report.get("groups", [])],
            undecided_groups=report.get("undecidedGroups"), mean_share=report.get("meanShare"),
            code_word=report.get("codeWord"),
            checks=[Check(c["position"], c["parity"], c["coveredOnes"], c["holds"]) for c in report.get("checks", [])],
            repair=None if repair is None else Repair(repair["action"], repair["text"], repair.get("position"),
                                                      repair.get("from"), repair.get("to")),
            repaired_code_word=report.get("repairedCodeWord"), verdict=report.get("verdict"),
            bits=report.get("bits"), text=report.get("text"), code=report["code"], meaning=report["meaning"],
            reversed=None if reversed_reading is None else ReversedReading(
                reversed_reading["codeWord"], reversed_reading["verdict"], reversed_reading["bits"],
                reversed_reading["text"], reversed_reading["meanShare"]),
            diagnosis=Diagnosis(report["diagnosis"]["kind"], report["diagnosis"]["text"]),
            marked=report.get("marked", False), best_reading=report.get("bestReading"))


@dataclass(frozen=True)
class Marking:
    """What marking a file did; the output was written only when `ok`."""
    result: int              # MARK_WRITTEN, MARK_BAD_ARGUMENTS, ...
    reason: Optional[str]    # why the output was not written
    bits: Optional[str]
    code_word: Optional[str]
    held_bits: Optional[str]  # what the model read as before, when it read as marked
    format: Optional[str]
    face_records: int
    rotated_records: int
    tied_points: int
    marked_points: int
    valence: int
    smallest_margin: int
    verified: bool
    read_back_result: Optional[int]  # the export's result for the file written, when it was read back
    read_back_bits: Optional[str]

    @property
    def ok(self) -> bool:
        return self.result == MARK_WRITTEN


class Api:
    """libmeshmark_api, loaded once: `library`, else $MESHMARK_API_LIBRARY,
    else the one installed beside this module, else the system's search."""

    def __init__(self, library: Optional[str] = None):
        dll = load_library(library, API_LIBRARY_NAME, "MESHMARK_API_LIBRARY")
        self._read = dll.meshmark_read
        self._read.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(_Reading))]
        self._read.restype = ctypes.c_int
        self._free_reading = dll.meshmark_free_reading
        self._free_reading.argtypes = [ctypes.POINTER(_Reading)]
        self._free_reading.restype = None
        self._inspect = dll.meshmark_inspect_json
        self._inspect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
        self._inspect.restype = ctypes.c_int
        self._free_string = dll.meshmark_free_string
        self._free_string.argtypes = [ctypes.c_void_p]
        self._free_string.restype = None
        self._mark = dll.meshmark_mark_file
        self._mark.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint,
                               ctypes.POINTER(ctypes.POINTER(_Marking))]
        self._mark.restype = ctypes.c_int
        self._free_marking = dll.meshmark_free_marking
        self._free_marking.argtypes = [ctypes.POINTER(_Marking)]
        self._free_marking.restype = None
        self._set_threads = dll.meshmark_set_threads
        self._set_threads.argtypes = [ctypes.c_uint]
        self._set_threads.restype = None

    def set_threads(self, count: int) -> None:
        """Threads a call may use from now on; 0 leaves it to MESHMARK_THREADS,
        else the hardware's threads up to 8. Answers do not depend on it."""
        if count < 0:
            raise ValueError("a thread count is 0 or more")
        self._set_threads(count)

    def read(self, model) -> Reading:
        out = ctypes.POINTER(_Reading)()
        self._read(_path(model), ctypes.byref(out))
        if not out:
            raise MemoryError("meshmark_read: out of memory or an internal failure")
        try:
            r = out.contents
            return Reading(r.result, bool(r.verdict), _text(r.bits), _text(r.text), r.diagnosis.decode(),
                           _text(r.diagnosis_text) or "", _text(r.stopped_at), _text(r.problem), bool(r.marked))
        finally:
            self._free_reading(out)

    def inspect(self, model) -> InspectReport:
        out = ctypes.c_void_p()
        self._inspect(_path(model), ctypes.byref(out))
        if not out.value:
            raise MemoryError("meshmark_inspect_json: out of memory or an internal failure")
        try:
            return InspectReport.from_json(json.loads(ctypes.string_at(out.value).decode("utf-8")))
        finally:
            self._free_string(out)

    def embed(self, model, output, bits: Optional[str] = None, text: Optional[str] = None,
              replace: bool = False) -> Marking:
        out = ctypes.POINTER(_Marking)()
        self._mark(_path(model), _path(output), None if bits is None else bits.encode(),
                   None if text is None else text.encode(), _MARK_REPLACE if replace else 0, ctypes.byref(out))
        if not out:
            raise MemoryError("meshmark_mark_file: out of memory or an internal failure")
        try:
            m = out.contents
            read_back = m.result in (MARK_WRITTEN, MARK_NOT_VERIFIED)
            return Marking(m.result, _text(m.reason), _text(m.bits), _text(m.code_word), _text(m.held_bits),
                           _text(m.format), m.face_records, m.rotated_records, m.tied_points, m.marked_points,
                           m.valence, m.smallest_margin, bool(m.verified), m.read_back_result if read_back else None,
                           _text(m.read_back_bits))
        finally:
            self._free_marking(out)


_default: Optional[Api] = None


def _api(library: Optional[str]) -> Api:
    global _default
    if library is not None:
        return Api(library)
    if _default is None:
        _default = Api()
    return _default


def read(model, library: Optional[str] = None) -> Reading:
    """Reads the mark of the model file `model` (a str or path) as the export
    reads it, with the diagnosis and the reason of a failure."""
    return _api(library).read(model)


def inspect(model, library: Optional[str] = None) -> InspectReport:
    """Every stage of the reading of `model`, as `meshmark inspect` shows it."""
    return _api(library).inspect(model)


def set_threads(count: int, library: Optional[str] = None) -> None:
    """How many threads `read`, `inspect` and `embed` may use; 0 for the default."""
    _api(library).set_threads(count)


def embed(model, output, *, bits: Optional[str] = None, text: Optional[str] = None, replace: bool = False,
          library: Optional[str] = None) -> Marking:
    """Writes `output`, the model `model` marked with `bits` (96 characters
    '0'/'1') or `text` (1 to 12 ASCII characters), in the model's own type;
    only the corner order inside the rotated face records changes. The file
    is read back before it takes its name. `replace` re-marks a model that
    already reads as marked."""
    return _api(library).embed(model, output, bits, text, replace)
