#!/usr/bin/env python3
"""Linux-side check of a built DLL with a reader no one here wrote (objdump):
machine type, PE32 format, DLL flag, the undecorated export names given
(with --exact: those and no other), and, for each --imports DLL=LIST, exactly the names listed in that
file imported from that DLL (one name a line; blank lines and lines starting
with # are ignored)."""
import argparse
import subprocess
import sys


def exported_names(out):
    names = set()
    in_table = False
    for line in out.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            parts = line.split()
            if len(parts) >= 2 and parts[0].startswith("["):
                names.add(parts[-1])
            elif line.strip() == "":
                in_table = False
    return names


def imported_names(out):
    """{lower-case DLL name: set of names imported by name}"""
    imports = {}
    current = None
    for line in out.splitlines():
        stripped = line.strip()
        if stripped.startswith("DLL Name:"):
            current = imports.setdefault(stripped.split(":", 1)[1].strip().lower(), set())
            continue
        if current is None:
            continue
        parts = stripped.split()
        # "<hint-table address> <hint> <name>" rows; anything else ends the DLL's list.
        if len(parts) == 3 and parts[1].isdigit():
            current.add(parts[2])
        elif stripped == "" or not parts[0][0].isalnum():
            current = None
    return imports


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return {l.strip() for l in f if l.strip() and not l.strip().startswith("#")}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("objdump")
    parser.add_argument("exports", nargs="+")
    parser.add_argument("--exact", action="store_true", help="no export beyond the names given")
    parser.add_argument("--imports", action="append", default=[], metavar="DLL=LIST")
    args = parser.parse_args()

    out = subprocess.run([args.objdump, "-p", args.dll], check=True, capture_output=True, text=True).stdout
    failures = []
    if "file format pei-i386" not in out:
        failures.append("not a PE32 i386 image")
    if "Magic\t\t\t010b" not in out:
        failures.append("optional header is not PE32 (magic 010b)")
    chars = [l for l in out.splitlines() if l.startswith("Characteristics")]
    if not chars or not (int(chars[0].split()[1], 16) & 0x2000):
        failures.append("the DLL characteristic is not set")

    exported = exported_names(out)
    for name in sorted(set(args.exports) - exported):
        failures.append(f"export {name} missing (exports: {sorted(exported)})")
    if args.exact:
        for name in sorted(exported - set(args.exports)):
            failures.append(f"unexpected export {name}")

    imports = imported_names(out)
    for spec in args.imports:
        dll, path = spec.split("=", 1)
        allowed = read_list(path)
        imported = imports.get(dll.lower(), set())
        for name in sorted(imported - allowed):
            failures.append(f"{dll}: {name} is imported but not in {path}")
        for name in sorted(allowed - imported):
            failures.append(f"{dll}: {name} is listed in {path} but no longer imported")

    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        exactly = "exactly " if args.exact else ""
        print(f"{args.dll}: PE32 i386 DLL exporting {exactly}{', '.join(args.exports)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
