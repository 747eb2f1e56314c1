#!/usr/bin/env python3
"""Linux-side check of a built DLL with a reader no one here wrote (objdump):
machine type, PE32 format, DLL flag and the undecorated export names."""
import subprocess
import sys


def main() -> int:
    dll, objdump, *names = sys.argv[1:]
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    failures = []
    if "file format pei-i386" not in out:
        failures.append("not a PE32 i386 image")
    if "Magic\t\t\t010b" not in out:
        failures.append("optional header is not PE32 (magic 010b)")
    chars = [l for l in out.splitlines() if l.startswith("Characteristics")]
    if not chars or not (int(chars[0].split()[1], 16) & 0x2000):
        failures.append("the DLL characteristic is not set")
    exported = set()
    in_table = False
    for line in out.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            parts = line.split()
            if len(parts) >= 2 and parts[0].startswith("["):
                exported.add(parts[-1])
            elif line.strip() == "":
                in_table = False
    for name in names:
        if name not in exported:
            failures.append(f"export {name} missing (exports: {sorted(exported)})")
    for f in failures:
        print(f"FAIL: {f}")
    if not failures:
        print(f"{dll}: PE32 i386 DLL exporting {', '.join(names)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
