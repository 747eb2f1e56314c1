#!/usr/bin/env python3
"""Linux-side check that every quoted include follows the folder rule.

The rule is the table of the section "Folders as layers" in docs/design.md
(the one place it is written): each row names a folder and the folders it may
include. A file belongs to the row of the longest folder that holds it, and so
does an included path; a file may include its own row's folder and the
folders its row lists, nothing else.

Prints each offending include as "file:line: #include "path": rule" and exits
1 when there is one, 2 when the table cannot be read, 0 otherwise."""
import argparse
import os
import re
import sys

SECTION = "## Folders as layers"
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FOLDER = re.compile(r"`([^`]+)`")


class TableError(Exception):
    pass


def table_rows(lines):
    """Yields the cells of each row of the markdown table starting at lines[0]."""
    for line in lines:
        line = line.strip()
        if not line.startswith("|"):
            return
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if all(re.fullmatch(r":?-+:?", cell) for cell in cells):
            continue
        yield cells


def read_rules(page):
    """{folder: set of folders it may include}"""
    with open(page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == SECTION)
    except StopIteration:
        raise TableError(f'{page}: no section "{SECTION}"')
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    first = next((i for i in range(start + 1, end) if lines[i].lstrip().startswith("|")), None)
    if first is None:
        raise TableError(f"{page}: the section has no table")
    rules = {}
    for cells in list(table_rows(lines[first:end]))[1:]:
        if len(cells) < 2:
            raise TableError(f"{page}: a row of the rule table has no 'may include' cell: {cells}")
        for folder in FOLDER.findall(cells[0]):
            rules[folder.rstrip("/") + "/"] = {f.rstrip("/") + "/" for f in FOLDER.findall(cells[1])}
    for allowed in rules.values():
        unknown = allowed - rules.keys()
        if unknown:
            raise TableError(f"{page}: a row lets include folders that have no row: {sorted(unknown)}")
    return rules


def row_of(path, rules):
    best = None
    for folder in rules:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def sources(root, rules):
    tops = sorted({folder.split("/")[0] for folder in rules})
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def resolve(root, source, included):
    """The included path relative to the root: next to the including file
    when it is there, from the root otherwise."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included)).replace(os.sep, "/")
    if "/" in included and not included.startswith("..") and os.path.exists(os.path.join(root, included)):
        return os.path.normpath(included).replace(os.sep, "/")
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return os.path.normpath(included).replace(os.sep, "/")


def check(root, rules):
    offences = []
    for source in sources(root, rules):
        own = row_of(source, rules)
        if own is None:
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, source, m.group(1))
                if target.startswith("../"):
                    offences.append(f'{source}:{number}: #include "{m.group(1)}": reaches outside the tree')
                    continue
                row = row_of(target, rules)
                if row is None or row == own or row in rules[own]:
                    continue
                allowed = ", ".join(sorted(rules[own])) or "nothing outside itself"
                offences.append(f'{source}:{number}: #include "{m.group(1)}": {own} may not include {row} '
                                f"(it may include {allowed})")
    return offences


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the tree to walk (default: this script's tree)")
    parser.add_argument("--rules", help="the page holding the table (default: ROOT/docs/design.md)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    try:
        rules = read_rules(args.rules or os.path.join(root, "docs", "design.md"))
    except (OSError, TableError) as e:
        print(e, file=sys.stderr)
        return 2
    offences = check(root, rules)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} include(s) break the folder rule", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
