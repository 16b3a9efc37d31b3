"""What the page asks of the `meshmark` command, one function per question.
Every answer comes from the command's JSON; report.py turns it into what the
page shows."""

import json
import os
from dataclasses import dataclass
from typing import List, Optional

from .children import Children, Ran

# The names of what the command writes beside the model in a request's
# folder: a leading '.', which the model's name never has (uploads.safe_name).
CHART = ".chart.svg"
VIEW = ".groups.ply"
MARKED = ".marked."


class BackendError(RuntimeError):
    """The command gave no answer for a model: `reason` says why, in words."""


def _objects(ran: Ran, what: str) -> List[dict]:
    if ran.timed_out:
        raise BackendError(f"{what} gave no answer within the time limit: it was stopped")
    objects = []
    for line in ran.out.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue  # a line that is no record: the status and stderr tell
        if isinstance(value, dict):
            objects.append(value)
    if not objects:
        said = ran.err.strip().splitlines()
        raise BackendError(f"{what} printed no answer (exit status {ran.status})" +
                           (": " + said[-1] if said else ""))
    return objects


def _within(path: str, folder: str) -> str:
    return os.path.relpath(path, folder)


@dataclass(frozen=True)
class Registry:
    """What the command can do with a registry of marked copies."""
    supported: bool   # the command has `trace`
    configured: bool  # and a registry answers `registry list`
    reason: str       # in words, for the page

    @property
    def available(self) -> bool:
        return self.supported and self.configured


class Backend:
    """Each call works in `folder`, a request's private folder holding the
    model: the command is given names relative to it, which is what the vote
    chart shows."""

    def __init__(self, children: Children):
        self.children = children

    def detect_registry(self, folder: str) -> Registry:
        # A command without the registry's subcommands refuses them with a
        # usage error; one with them but no registry set up fails its listing.
        # An unknown subcommand with --help prints the program's own help.
        helped = self.children.run(["trace", "--help"], folder)
        if helped.status != 0 or "meshmark trace" not in helped.out:
            return Registry(False, False, "no registry configured: this meshmark command has no `trace`")
        listed = self.children.run(["--json", "registry", "list"], folder)
        if listed.status != 0:
            said = listed.err.strip().splitlines()
            return Registry(True, False, "no registry configured" + (": " + said[-1] if said else ""))
        return Registry(True, True, "registry configured")

    def inspect(self, model: str, folder: str, chart: bool = True) -> dict:
        """`meshmark inspect --json` of one model, with its vote chart written
        into `folder` when the model gets that far."""
        pictures = ["--chart", CHART] if chart else []
        ran = self.children.run(["--json", "inspect", *pictures, "--", _within(model, folder)], folder)
        return _objects(ran, "inspect")[0]

    def view(self, model: str, folder: str) -> Optional[str]:
        """The model with its groups coloured (inspect --groups), or None when
        extraction stops before the groups."""
        path = os.path.join(folder, VIEW)
        ran = self.children.run(["--json", "inspect", "--groups", VIEW, "--", _within(model, folder)], folder)
        if ran.timed_out:
            raise BackendError("the 3D view gave no answer within the time limit: it was stopped")
        return path if os.path.isfile(path) else None

    def trace(self, model: str, folder: str) -> dict:
        """`meshmark trace --json`: the registry's candidates for the model's copy."""
        return _objects(self.children.run(["--json", "trace", "--", _within(model, folder)], folder), "trace")[0]

    def embed(self, model: str, output: str, recipient: str, folder: str) -> dict:
        """`meshmark embed --to RECIPIENT --json`: a marked copy for a recipient,
        registered by the command."""
        ran = self.children.run(["--json", "embed", "--to", recipient, "--", _within(model, folder),
                                 _within(output, folder)], folder)
        return _objects(ran, "embed")[0]

    def registry_search(self, query: str, limit: int, folder: str):
        """The first `limit` records of `meshmark registry list --json` with
        `query` in one of their values (any case), and how many have it."""
        ran = self.children.run(["--json", "registry", "list"], folder)
        if ran.timed_out or ran.status != 0:
            _objects(ran, "registry list")  # raises with the reason
        wanted = query.casefold()
        found, total = [], 0
        for line in ran.out.splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if not isinstance(record, dict):
                continue
            if wanted in " ".join(str(value) for value in record.values()).casefold():
                total += 1
                if len(found) < limit:
                    found.append(record)
        return found, total
