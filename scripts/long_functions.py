#!/usr/bin/env python3
"""Lists the functions in C++ sources that run over a number of lines (200 by default).

A brace heuristic: comments, strings and character literals are blanked out, then every brace
opened at namespace or class level whose head ends in a parameter list (optionally followed by
const, noexcept, override, a trailing return type or a constructor's initialisers) is a
function body, counted from the first line of its head to its closing brace. Lambdas and
blocks inside a body count toward their function.

A function whose body is a flat registration list (most of its statements are one-line bind
or register calls, or rows of a table) is marked "flat" and does not fail the check.

    scripts/long_functions.py [--limit N] [--all] [PATH...]   (default PATH: src)

Exits with status 1 when a function that is not flat is over the limit.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
NON_FUNCTION_HEAD = re.compile(r"\b(class|struct|union|enum|namespace)\b[^()]*$|=\s*$|\bextern\s+\"C\"\s*$")
# One entry of a registration list: a bind or register call, a link of a chain of such calls
# (".fn(...)"), a row of a table ("{"name", ...}") or a table slot filled ("t[key] = ...").
REGISTRATION = re.compile(
    r"^\s*(\{\s*\"|\.\s*\w+\s*[<(]|\w+\[[^\]]*\]\s*=[^=]"
    r"|[\w:.>-]*\b(bind\w*|register\w*|add\w*Function|set\w*Function|def\w*)\s*[<(])"
)


def blank_literals(text):
    """Replaces comments and the contents of string and character literals by spaces, keeping
    the line breaks, so that braces inside them do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            close = text.find(")" + delimiter + '"', open_paren)
            j = n if close < 0 else close + len(delimiter) + 2
            out.append('R"' + re.sub(r"[^\n]", " ", text[i + 2:j - 1]) + '"')
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator such as 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_function_head(head):
    head = re.sub(r"^\s*#.*$", "", head, flags=re.M).strip()
    if not head or NON_FUNCTION_HEAD.search(head):
        return False
    # A constructor's initialiser list: cut it at the single colon after the parameter list.
    init = re.search(r"\)\s*(const\s*)?(noexcept\s*)?:(?!:)", head)
    if init:
        head = head[: init.start() + 1]
    head = re.sub(r"\s*(->\s*[\w:<>,\s*&]+)$", "", head)
    head = re.sub(r"\s*\b(const|noexcept|override|final|mutable)\b\s*$", "", head)
    head = re.sub(r"\s*\b(const|noexcept|override|final|mutable)\b\s*$", "", head)
    if not head.endswith(")"):
        return False
    # The word before the parameter list must be a name, not a control keyword.
    depth = 0
    for k in range(len(head) - 1, -1, -1):
        if head[k] == ")":
            depth += 1
        elif head[k] == "(":
            depth -= 1
            if depth == 0:
                name = re.search(r"([\w~:<>=!+\-*/\[\]&|^%]+)\s*$", head[:k])
                return bool(name) and name.group(1) not in ("if", "for", "while", "switch", "catch", "return")
    return False


def functions_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        original = f.read()
    text = blank_literals(original)
    lines = original.split("\n")
    results = []
    stack = []  # per open brace: (is_function, start_line)
    head_start = 0  # offset where the current head began
    function_depth = None
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            if function_depth is None:
                head = text[head_start:i]
                if is_function_head(head):
                    stripped = len(head) - len(head.lstrip())
                    start_line = text.count("\n", 0, head_start + stripped) + 1
                    stack.append((True, start_line))
                    function_depth = len(stack)
                    continue
            stack.append((False, line))
            head_start = i + 1
        elif c == "}":
            if not stack:
                continue
            is_function, start_line = stack.pop()
            if is_function and function_depth == len(stack) + 1:
                function_depth = None
                body = lines[start_line - 1: line]
                results.append((start_line, line, body))
            head_start = i + 1
        elif c == ";" and function_depth is None:
            head_start = i + 1
    return results


def name_of(body):
    head = " ".join(l.strip() for l in body[:4])
    head = head.split("{")[0]
    m = re.search(r"([\w:~]+(?:operator\S+)?)\s*\(", head)
    return m.group(1) if m else head[:60]


def is_flat(body):
    # Only the body's outer statements count: the lines of a lambda given to an entry are
    # indented deeper, and closing lines carry nothing.
    lines = [l for l in body[1:-1] if l.strip() and not l.strip().startswith(("}", "//", "{\n")) and l.strip() != "{"]
    if not lines:
        return False
    outer = min(len(l) - len(l.lstrip()) for l in lines)
    statements = [l for l in lines if len(l) - len(l.lstrip()) <= outer + 4]
    if not statements:
        return False
    calls = sum(1 for l in statements if REGISTRATION.match(l))
    return calls >= 0.8 * len(statements)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--limit", type=int, default=200)
    parser.add_argument("--all", action="store_true", help="also list the flat registration lists")
    parser.add_argument("paths", nargs="*", default=["src"])
    args = parser.parse_args()
    files = []
    for root in args.paths:
        if os.path.isfile(root):
            files.append(root)
            continue
        for folder, _, names in os.walk(root):
            files += [os.path.join(folder, n) for n in names if n.endswith(SOURCE_SUFFIXES)]
    failing = 0
    for path in sorted(files):
        for start, end, body in functions_of(path):
            length = end - start + 1
            if length <= args.limit:
                continue
            flat = is_flat(body)
            if flat and not args.all:
                continue
            failing += not flat
            print(f"{path}:{start}: {name_of(body)} {length} lines{' (flat)' if flat else ''}")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
