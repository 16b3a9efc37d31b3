"""Whose copy a model is, and marking copies for recipients, through the
`meshmark` command (`trace --json`, `embed --to --json`): the registry is the
command's, chosen by `registry`, else $MESHMARK_REGISTRY, else the per-user
file."""

import os
from dataclasses import dataclass, field
from typing import Dict, Iterable, List, Optional

from .command import DEFAULT_TIMEOUT, CommandError, _json_objects, _run, find_program


@dataclass(frozen=True)
class Candidate:
    """A recorded copy a model's reading agrees with, and how far to trust it."""
    id: int
    recipient: str
    state: str           # "issued", or "reserved" for a marking that never completed
    issued: str          # when it was recorded, UTC, ISO 8601
    model: str           # the file name of the model it was marked from
    agreement: int       # decided bits of the reading that the copy's bits match
    decided: int
    odds: float          # the chance that an unrelated model agrees as well
    confident: bool
    reading: str         # "as is", "reversed", ...: the reading that matched


@dataclass(frozen=True)
class Mix:
    """A model whose faces come from two copies."""
    first: Candidate
    second: Candidate    # agreement and odds over the bits the first leaves unexplained
    shared: int          # bits the two copies agree on
    differing: Dict[str, int]   # of the others: groups read as "first", "second", "undecided"
    nearer: Dict[str, int]      # the same for the groups nearer the reference point
    farther: Dict[str, int]
    first_share: Optional[float]  # share of those groups' votes that go the first copy's way
    odds: float
    confident: bool


@dataclass(frozen=True)
class TraceReading:
    permutation: str     # "as is", "reversed", "turned by one", "turned by two"
    bits: str            # 96 characters '0', '1' or 'X', whatever the check said
    code_word: str
    verdict: str         # "positive", "repaired", "rejected" or "not checked"
    marked: bool


@dataclass(frozen=True)
class Trace:
    """`meshmark trace --json` for one model."""
    path: str
    sha256: Optional[str]
    status: int          # the command's exit status for the model: 0 traced, 1 no match, 3 unreadable, ...
    outcome: str         # "identical", "copy", "mix", "tie", "possible", "none", "unreadable" or "failed"
    verdict: str         # in words
    identical: Optional[dict]  # the record of a byte-identical copy
    code: Optional[int]  # the export's result for the file as it stands
    problem: Optional[str]
    readings: List[TraceReading] = field(default_factory=list)
    candidates: List[Candidate] = field(default_factory=list)
    mix: Optional[Mix] = None
    error: Optional[str] = None

    @property
    def traced(self) -> bool:
        return self.status == 0

    @property
    def recipient(self) -> Optional[str]:
        """Whom the model was marked for, when it is traced: the identical
        copy's recipient, or the best candidate's (the first copy of a mix)."""
        if self.identical is not None:
            return self.identical["recipient"]
        if self.traced and self.mix is not None:
            return self.mix.first.recipient
        return self.candidates[0].recipient if self.traced and self.candidates else None


def _candidate(object_: dict) -> Candidate:
    return Candidate(object_["id"], object_["recipient"], object_["state"], object_["issued"], object_["model"],
                     object_["agreement"], object_["decided"], object_["odds"], object_["confident"],
                     object_["reading"])


def trace_of(object_: dict) -> Trace:
    """A Trace from one object of `meshmark trace --json`."""
    mix = object_.get("mix")
    return Trace(
        object_["path"], object_.get("sha256"), object_["status"], object_["outcome"], object_["verdict"],
        object_.get("identical"), object_.get("code"), object_.get("problem"),
        [TraceReading(r["permutation"], r["bits"], r["codeWord"], r["verdict"], r["marked"])
         for r in object_.get("readings", [])],
        [_candidate(c) for c in object_.get("candidates", [])],
        None if mix is None else Mix(_candidate(mix["first"]), _candidate(mix["second"]), mix["shared"],
                                     mix["differing"], mix["nearer"], mix["farther"], mix.get("firstShare"),
                                     mix["odds"], mix["confident"]),
        object_.get("error"))


def _registry_arguments(registry) -> List[str]:
    return [] if registry is None else ["--registry", os.fspath(registry)]


def _objects(program: Optional[str], arguments: List[str], timeout: Optional[float], what: str) -> List[dict]:
    found = find_program(program)
    ran = _run(found, ["--json", *arguments], timeout)
    if ran is None:
        raise CommandError(f"meshmark {what}: no result within {timeout:g} s")
    status, out, err = ran
    try:
        objects = [o for o in _json_objects(out) if isinstance(o, dict)]
    except ValueError:
        objects = []
    if not objects:
        raise CommandError(f"meshmark {what} printed no JSON (exit status {status}): {err.strip()}")
    return objects


def trace_records(models: Iterable, registry=None, program: Optional[str] = None, jobs: int = 1,
                  timeout: Optional[float] = DEFAULT_TIMEOUT) -> List[dict]:
    """The objects `meshmark trace --json` prints for `models` (each read in a
    child of the command's own): one per model, and one per argument that
    names nothing, with `error` and `status`. `timeout` is per model."""
    models = [os.fspath(model) for model in models]
    limit = None if timeout is None else timeout * max(1, len(models))
    arguments = ["trace", "-j", str(jobs), *_registry_arguments(registry)]
    if timeout is not None:
        arguments += ["--timeout", f"{timeout:g}"]
    return _objects(program, [*arguments, "--", *models], limit, "trace")


def trace(model, registry=None, program: Optional[str] = None, timeout: Optional[float] = DEFAULT_TIMEOUT) -> Trace:
    """Whose copy `model` is: its SHA-256 and its readings matched against the
    registry. Raises CommandError when the command gives no trace of it (a
    registry that cannot be used, a path that names nothing: the error says)."""
    objects = trace_records([model], registry, program, 1, timeout)
    traced = [o for o in objects if "outcome" in o]
    if not traced:
        raise CommandError(f"meshmark trace {model}: {objects[0].get('error', 'no trace')}"
                           f" (exit status {objects[0].get('status')})")
    return trace_of(traced[0])


@dataclass(frozen=True)
class RecipientCopy:
    """One copy `meshmark embed --to` marked (or failed to mark) for a recipient."""
    recipient: Optional[str]
    output: str
    record_id: Optional[int]  # its record; None when nothing was written (and no record stands)
    status: int               # the command's exit status for this copy: 0 written
    error: Optional[str]
    bits: Optional[str]
    verified: Optional[bool]
    report: dict              # every field of the command's report

    @property
    def ok(self) -> bool:
        return self.status == 0


def mark_for(model, output, to: Iterable[str], *, note: Optional[str] = None, registry=None, force: bool = False,
             remark: bool = False, program: Optional[str] = None,
             timeout: Optional[float] = DEFAULT_TIMEOUT) -> List[RecipientCopy]:
    """Marks a copy of `model` for each recipient of `to`, with bits the
    registry draws and records, through `meshmark embed --to`. `output` names
    the copy of a single recipient; several need `{recipient}` in it or an
    existing folder. `force` replaces existing files, `remark` marks a model
    that already reads as marked. One RecipientCopy per copy (a single one,
    without a recipient, for a failure before any copy)."""
    arguments = ["embed", os.fspath(model), os.fspath(output)]
    for recipient in to:
        arguments += ["--to", recipient]
    if note is not None:
        arguments += ["--note", note]
    if force:
        arguments.append("--force")
    if remark:
        arguments.append("--remark")
    copies = []
    for report in _objects(program, [*arguments, *_registry_arguments(registry)], timeout, "embed"):
        copies.append(RecipientCopy(report.get("recipient"), report.get("output", ""), report.get("recordId"),
                                    report.get("status", 6), report.get("error"), report.get("bits"),
                                    report.get("verified"), report))
    return copies
