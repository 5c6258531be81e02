"""Reading the JSON-lines records that the stand-ins and the recording services append."""
import json
import os


class Record:
    """One JSON-lines file, read as it grows. `mark()` lets a check look only at later lines."""

    def __init__(self, path):
        self.path = path

    def all(self):
        try:
            with open(self.path) as f:
                lines = f.readlines()
        except FileNotFoundError:
            return []
        entries = []
        for index, line in enumerate(lines):
            if not line.endswith("\n"):
                break  # still being written
            entry = json.loads(line)
            entry.setdefault("_line", index)
            entries.append(entry)
        return entries

    def mark(self):
        return len(self.all())

    def since(self, mark=0, **match):
        return [e for e in self.all()[mark:] if all(matches(e.get(k), v) for k, v in match.items())]


def matches(value, wanted):
    if callable(wanted):
        return wanted(value)
    return value == wanted


def records(state_dir):
    return {name: Record(os.path.join(state_dir, name + ".jsonl"))
            for name in ("requests", "reports", "backend", "browser", "notifications")}
