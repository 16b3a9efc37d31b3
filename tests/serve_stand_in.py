#!/usr/bin/env python3
"""A stand-in for the meshmark command, for the page's tests: it passes every
call to the real command (MESHMARK_REAL_PROGRAM) except

- with STAND_IN_HANG=FILE, `inspect`, which starts a grandchild that sleeps,
  writes its process id into FILE and waits for it: a model that never
  finishes, whose whole process group the server must kill;
- with STAND_IN_REGISTRY=FILE (JSON lines), the registry's subcommands the
  command is getting, as the page expects them: `trace --help`, `registry list
  --json`, `trace --json MODEL` (the records whose bits the model reads) and
  `embed --to RECIPIENT --json IN OUT` (marks the recipient's name, up to 12
  ASCII characters, as text, and records the copy)."""

import datetime
import json
import os
import subprocess
import sys

REAL = os.environ["MESHMARK_REAL_PROGRAM"]


def real(*arguments):
    return subprocess.run([REAL, *arguments], capture_output=True, text=True)


def records(path):
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def registry(arguments, path):
    words = [a for a in arguments if a not in ("--json", "--")]
    if words[:1] == ["trace"] and "--help" in words:
        print("Usage: meshmark trace MODEL...")
        return 0
    if words[:2] == ["registry", "list"]:
        for record in records(path):
            print(json.dumps(record))
        return 0
    if words[:1] == ["trace"]:
        for model in words[1:]:
            read = json.loads(real("--json", "extract", model).stdout.splitlines()[0])
            found = [r for r in records(path) if read.get("bits") and r["bits"] == read["bits"]]
            print(json.dumps({"path": model, "verdict": f"{len(found)} issued copies read the same",
                              "candidates": [{"recipient": r["recipient"], "issued": r["issued"], "model": r["model"],
                                              "agreement": 1.0, "odds": "1 in 2^96", "reading": read["bits"]}
                                             for r in found]}))
        return 0
    if words[:1] == ["embed"] and "--to" in words:
        at = words.index("--to")
        recipient = words[at + 1]
        model, output = [w for i, w in enumerate(words[1:], 1) if i not in (at, at + 1)]
        text = "".join(c for c in recipient if 32 <= ord(c) < 127)[:12] or "?"
        report = json.loads(real("--json", "embed", "--text", text, model, output).stdout)
        if report.get("status", 0) == 0:
            with open(path, "a") as lines:
                lines.write(json.dumps({"recipient": recipient, "issued": datetime.datetime.now().isoformat(),
                                        "model": os.path.basename(model), "bits": report["bits"]}) + "\n")
        print(json.dumps({"output": output, "bits": report.get("bits"), "recipient": recipient,
                          "status": report.get("status", 0), **({"error": report["error"]} if "error" in report else {})}))
        return report.get("status", 0)
    return None


def main(arguments):
    if os.environ.get("STAND_IN_HANG") and "inspect" in arguments:
        sleeper = subprocess.Popen(["sleep", "300"])
        with open(os.environ["STAND_IN_HANG"], "w") as pid:
            pid.write(str(sleeper.pid))
        sleeper.wait()
        return 1
    if os.environ.get("STAND_IN_REGISTRY"):
        status = registry(arguments, os.environ["STAND_IN_REGISTRY"])
        if status is not None:
            return status
    os.execv(REAL, [REAL, *arguments])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
