#!/usr/bin/env python3
"""Checks the zip packages the Wine tests left in a folder, with readers
nobody here wrote: Python's zipfile reads each one (names in order, bytes,
CRCs) against the manifest beside it, and `unzip -t` tests it. Each is also
extracted with zipfile under a scratch folder: every entry must land inside
it, where its name says, and every name must be one Windows creates as it is
(no reserved device name, no trailing dot or space, no character Windows
refuses, no component over 255 UTF-16 units).

Usage: check_zip_packages.py FOLDER UNZIP [REQUIRED.zip ...]

Every zip named after UNZIP must be there: the packages the Wine tests are
meant to leave (the testbed's own zips and the connector's item packages).
"""
import json
import pathlib
import subprocess
import sys
import tempfile
import zipfile

WINDOWS_RESERVED = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{i}" for d in ("COM", "LPT") for i in range(1, 10)}


def windows_name_problem(part):
    if any(c in '<>:"\\|?*' or ord(c) < 32 for c in part):
        return "a character Windows refuses"
    if part.endswith((".", " ")):
        return "a trailing dot or space"
    if part.split(".")[0].upper() in WINDOWS_RESERVED:
        return "a reserved device name"
    if len(part.encode("utf-16-le")) // 2 > 255:
        return "over 255 UTF-16 units"
    return None


def extraction_problems(zip_path, names):
    problems = []
    for name in names:
        for part in name.rstrip("/").split("/"):
            problem = windows_name_problem(part)
            if problem:
                problems.append(f"entry {name[:60]!r} has {problem}")
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch, "extracted").resolve()
        root.mkdir()
        # zipfile reads the UTF-8 flag whatever the locale; it drops what
        # would climb out (".." parts, drive letters), so an entry it had to
        # move is not found where its name says.
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(root)
        for name in names:
            target = (root / name).resolve()
            if root not in target.parents:
                problems.append(f"entry {name[:60]!r} lands outside the folder")
            elif not name.endswith("/") and not target.is_file():
                problems.append(f"entry {name[:60]!r} was not extracted where its name says")
    return problems


def check(zip_path, unzip):
    manifest = json.loads(zip_path.with_name(zip_path.name + ".json").read_text())
    expected = [(bytes.fromhex(e["name"]).decode("utf-8"), bytes.fromhex(e["bytes"])) for e in manifest["entries"]]
    problems = []
    with zipfile.ZipFile(zip_path) as archive:
        bad = archive.testzip()
        if bad is not None:
            problems.append(f"bad CRC in {bad!r}")
        infos = archive.infolist()
        names = [info.filename for info in infos]
        if names != [name for name, _ in expected]:
            problems.append(f"entries {names!r}, expected {[n for n, _ in expected]!r}")
        for info, (name, content) in zip(infos, expected):
            if archive.read(info) != content:
                problems.append(f"entry {name!r} holds other bytes")
            if not name.isascii() and not info.flag_bits & 0x800:
                problems.append(f"entry {name!r} is not marked UTF-8")
    problems += extraction_problems(zip_path, names)
    result = subprocess.run([unzip, "-t", "-q", str(zip_path)], capture_output=True, text=True)
    # unzip warns (code 1) about an archive without entries; it is still sound.
    if result.returncode not in ((0, 1) if not expected else (0,)):
        problems.append(f"unzip -t failed ({result.returncode}): {result.stdout.strip()} {result.stderr.strip()}")
    return problems


def main():
    folder, unzip, required = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3:]
    zips = sorted(folder.glob("*.zip"))
    if not zips:
        print(f"no zip packages in {folder}")
        return 1
    failed = False
    present = {zip_path.name for zip_path in zips}
    for name in required:
        if name not in present:
            print(f"{name}: missing")
            failed = True
    for zip_path in zips:
        problems = check(zip_path, unzip)
        print(f"{zip_path.name}: {'ok' if not problems else '; '.join(problems)}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
