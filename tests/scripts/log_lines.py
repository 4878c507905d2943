#!/usr/bin/env python3
"""Fails on a log line of the program that does not go through one of its areas' channels, on a channel
made anywhere but in platform/SystemLog, and on a log line whose text is not plain ASCII (an emoji, an
arrow): the journal, a terminal and grep show such text as it is written.

Usage: log_lines.py <src folder> <control folder>
The control folder holds one fault of each kind and lines that are allowed; the check must find exactly
the faults it names, so that a broken pattern cannot pass for a clean tree.
"""

import re
import sys
from pathlib import Path

# Where the channels are declared and defined, relative to the folder checked.
CHANNELS = {Path("platform/SystemLog.h"), Path("platform/SystemLog.cpp")}
CHANNEL_PREFIX = "com.sayloren."

# Qt's message macros without a category. qFatal stays: it ends the process, as an assertion does,
# and Qt 6.4 has no form of it with a category.
UNCATEGORISED = re.compile(r"\bq(Debug|Info|Warning|Critical)\s*\(|\bQMessageLogger\b")
# The start of every statement that writes a log line: Qt's macros, the developer messages and the
# in-app error log, whose entries go to the system log as well.
LOG_STATEMENT = re.compile(
    r"\b(qC(Debug|Info|Warning|Critical)|q(Debug|Info|Warning|Critical|Fatal)|debugPrint)\s*\("
    r"|(\.|->)log(Info|Warning|Error|Critical|ErrorDescription)\s*\(")
CHANNEL_MADE = re.compile(r"\bQ_(DECLARE_)?LOGGING_CATEGORY\s*\(|\bQLoggingCategory\s*(\w+\s*)?[({]\s*\"")
CHANNEL_NAME = re.compile(r"\bQ_LOGGING_CATEGORY\s*\(\s*\w+\s*,\s*\"([^\"]*)\"")
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')


# A comment, or a string or character literal (which may hold what looks like a comment).
TOKEN = re.compile(r"//[^\n]*|/\*.*?(?:\*/|\Z)|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)


def without_comments(text):
    """The text with its comments blanked (line breaks kept, so lines keep their numbers) and its
    string and character literals left in place."""
    def blank(match):
        token = match.group(0)
        return re.sub(r"[^\n]", " ", token) if token.startswith("/") else token

    return TOKEN.sub(blank, text)


def statement_end(code, start):
    """Where the statement that begins at `start` ends: its semicolon outside brackets and literals."""
    depth, i, n = 0, start, len(code)
    while i < n:
        c = code[i]
        if c in "\"'":
            j = i + 1
            while j < n and code[j] != c and code[j] != "\n":
                j += 2 if code[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return i
        elif c == ";" and depth == 0:
            return i
        i += 1
    return n


def faults(root):
    found = []
    for path in sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".h", ".in")):
        relative = path.relative_to(root)
        # A template (Name.h.in) stands for the file made from it.
        made = relative.with_suffix("") if relative.suffix == ".in" else relative
        code = without_comments(path.read_text(encoding="utf-8"))

        def line_of(offset):
            return code.count("\n", 0, offset) + 1

        for match in UNCATEGORISED.finditer(code):
            if not _in_literal(code, match.start()):
                found.append(f"{relative}:{line_of(match.start())}: a log line without a channel: "
                             f"{match.group(0).rstrip('( ')}")
        for match in CHANNEL_MADE.finditer(code):
            if made not in CHANNELS and not _in_literal(code, match.start()):
                found.append(f"{relative}:{line_of(match.start())}: a log channel of its own; "
                             f"the channels are declared in platform/SystemLog")
        for match in CHANNEL_NAME.finditer(code):
            if not match.group(1).startswith(CHANNEL_PREFIX):
                found.append(f"{relative}:{line_of(match.start())}: the channel \"{match.group(1)}\" "
                             f"is not named {CHANNEL_PREFIX}*")
        for match in LOG_STATEMENT.finditer(code):
            if _in_literal(code, match.start()):
                continue
            statement = code[match.start():statement_end(code, match.end() - 1)]
            for literal in STRING.finditer(statement):
                odd = sorted({ch for ch in literal.group(0) if ord(ch) > 127})
                if odd:
                    shown = " ".join(f"U+{ord(ch):04X}" for ch in odd)
                    found.append(f"{relative}:{line_of(match.start() + literal.start())}: a log line with "
                                 f"text other than ASCII ({shown})")
    return found


def _in_literal(code, offset):
    """Whether `offset` lies inside a string literal of its line."""
    line_start = code.rfind("\n", 0, offset) + 1
    line_end = code.find("\n", offset)
    line_end = len(code) if line_end == -1 else line_end
    return any(m.start() < offset < m.end() for m in STRING.finditer(code, line_start, line_end))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, control = Path(sys.argv[1]), Path(sys.argv[2])

    expected = {line.strip() for line in (control / "expected.txt").read_text(encoding="utf-8").splitlines()
                if line.strip()}
    got = set(faults(control))
    if got != expected:
        print(f"The check finds in {control} not the faults it holds; the check itself is broken.")
        for line in sorted(expected - got):
            print(f"  not found: {line}")
        for line in sorted(got - expected):
            print(f"  found besides: {line}")
        return 2

    found = faults(source)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} log lines or channels break the rules above (see {Path(__file__).name}).")
        return 1
    print("Every log line goes through an area's channel, declared in platform/SystemLog, in ASCII text.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
