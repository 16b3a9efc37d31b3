"""The one place that knows the JSON of `meshmark inspect`, `trace` and
`embed --to`: it turns their reports into what the page shows. When a report
changes, this file changes with it."""

from typing import List, Optional

# The headline and the colour of each diagnosis `kind` of inspect.
_HEADLINES = {
    "marked": ("Marked", "marked"),
    "repaired": ("Marked (one parity character repaired)", "marked"),
    "reversed": ("Marked, but every polygon is reversed", "warning"),
    "turned by one": ("Marked, but every polygon's corners are turned by one place", "warning"),
    "turned by two": ("Marked, but every polygon's corners are turned by two places", "warning"),
    "reversed or turned by one": ("Marked, but every polygon is reversed or turned by one place", "warning"),
    "damaged": ("Damaged mark", "warning"),
    "not marked": ("Not marked", "unmarked"),
}
_CANNOT = ("Cannot be checked", "error")


def _checks(report: dict) -> Optional[str]:
    checks = report.get("checks")
    if not checks:
        return None
    failing = [str(check.get("position")) for check in checks if not check.get("holds")]
    if not failing:
        return f"all {len(checks)} hold"
    return f"{len(failing)} of {len(checks)} fail (parity positions {', '.join(failing)})"


def _facts(report: dict) -> List[List[str]]:
    # The evidence behind the verdict, stage by stage, as label and value.
    facts = []

    def add(label, value):
        if value is not None and value != "":
            facts.append([label, str(value)])

    reader = report.get("reader")
    add("file type", report.get("type") + (f", read by {reader}" if reader else "") if report.get("type") else None)
    if report.get("stoppedAt"):
        add("stopped at", f"{report['stoppedAt']}: {report.get('problem')}")
    cleaned = report.get("cleaned")
    if cleaned and report.get("stoppedAt") != "file":
        add("after cleaning", f"{cleaned.get('points')} points, {cleaned.get('polygons')} polygons" +
            ("" if cleaned.get("enough") else f" (extraction needs {cleaned.get('minimumPoints')} points)"))
    points = report.get("referencePoints")
    if points:
        last = points[-1]
        add("reference point", f"point {last.get('pointId')}, valence {last.get('valence')}" +
            f" ({report.get('pointsOfHighestValence')} of that valence)")
    if "undecidedGroups" in report:
        add("undecided groups", f"{report['undecidedGroups']} of {len(report.get('groups') or [])}")
    if isinstance(report.get("meanShare"), (int, float)):
        add("mean vote share", f"{report['meanShare']:.2f}")
    add("parity checks", _checks(report))
    add("repair", (report.get("repair") or {}).get("text"))
    reversed_reading = report.get("reversed")
    if reversed_reading:
        add("read reversed", ("positive verdict" if reversed_reading.get("verdict") else "rejected") +
            (f", mean share {reversed_reading['meanShare']:.2f}"
             if isinstance(reversed_reading.get("meanShare"), (int, float)) else ""))
    add("result code", f"{report.get('code')}, {report.get('meaning')}" if "code" in report else None)
    return facts


def check_result(report: dict) -> dict:
    """What the page shows of `meshmark inspect --json` for one model."""
    if "error" in report and "diagnosis" not in report:  # the command refused the model
        return failure_result(report["error"])
    diagnosis = report.get("diagnosis") or {}
    kind = diagnosis.get("kind")
    headline, tone = _HEADLINES.get(kind, _CANNOT)
    text, note = report.get("text"), None
    best = report.get("bestPermutation")
    if kind in ("reversed", "turned by one", "turned by two", "reversed or turned by one") and best:
        text = ((report.get("permuted") or {}).get(best) or {}).get("text")
        note = f"read with the edit undone ({report.get('bestReading')})"
    return {
        "verdict": headline,
        "tone": tone,
        "kind": kind,
        "code": report.get("code"),
        "text": text,
        "textNote": note,
        "bits": report.get("bits") if report.get("code") == 1 else None,
        "diagnosis": diagnosis.get("text") or report.get("meaning"),
        "facts": _facts(report),
    }


def has_groups(report: dict) -> bool:
    """Whether inspect got as far as the groups, which its 3D view colours."""
    return bool(report.get("groups"))


def failure_result(reason: str) -> dict:
    """What the page shows of a model the command gave no report for."""
    return {"verdict": _CANNOT[0], "tone": _CANNOT[1], "kind": "error", "code": None, "text": None,
            "textNote": None, "bits": None, "diagnosis": reason, "facts": []}


def recipient_result(trace: dict) -> dict:
    """What the page shows of `meshmark trace --json`: whose copy, and how sure."""
    candidates = [
        {"recipient": c.get("recipient"), "issued": c.get("issued"), "model": c.get("model"),
         "agreement": c.get("agreement"), "odds": c.get("odds"), "reading": c.get("reading")}
        for c in trace.get("candidates") or [] if isinstance(c, dict)]
    # A byte-identical copy is named by its hash, without candidates.
    identical = trace.get("identical") if isinstance(trace.get("identical"), dict) else None
    recipient = identical.get("recipient") if identical else candidates[0]["recipient"] if candidates else None
    return {"recipient": recipient, "verdict": trace.get("verdict") or trace.get("error"), "candidates": candidates}


def mark_result(report: dict) -> dict:
    """What the page shows of `meshmark embed --to RECIPIENT --json`."""
    return {"recipient": report.get("recipient"), "bits": report.get("bits"),
            "error": report.get("error"), "ok": not report.get("error") and report.get("status", 0) == 0}
