#!/usr/bin/env python3
"""Runs a test program and checks how it ended: its exit code and what its
output holds or must not hold. Used where the suite checks its own rules.

  check_outcome.py --exit N [--require RE]... [--forbid RE]... -- command...
"""
import argparse
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exit", type=int, required=True)
    parser.add_argument("--require", action="append", default=[])
    parser.add_argument("--forbid", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    output = run.stdout.decode("utf-8", "replace")
    problems = []
    if run.returncode != args.exit:
        problems.append(f"exit code {run.returncode}, expected {args.exit}")
    problems += [f"no line matches {p!r}" for p in args.require if not re.search(p, output)]
    problems += [f"a line matches {p!r}" for p in args.forbid if re.search(p, output)]
    sys.stdout.write(output)
    for problem in problems:
        print(f"check_outcome: {problem}")
    if not problems:
        print("check_outcome: as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
