#!/usr/bin/env python3
"""manual_languages.py CHECKER MANUAL: the manual's list of built-in recipes is
the one that worksheet-check --languages prints, row for row."""
import re
import subprocess
import sys

checker, manual = sys.argv[1:3]
listed = subprocess.run([checker, "--languages"], stdout=subprocess.PIPE, text=True,
                        check=True).stdout.splitlines()
lines = open(manual, encoding="utf-8").read().split("\n")
start = next(i for i, line in enumerate(lines) if line.startswith("The built-in recipes"))
rows = []
for i in range(start, len(lines) - 2):
    name = re.fullmatch(r'\.BR (\S+) " \((.*)\)"', lines[i + 1])
    if lines[i] == ".TP" and name:
        recipe = lines[i + 2].replace("\\-", "-")
        rows.append(f"{name.group(1)} ({name.group(2)}): {recipe}")
if rows != listed:
    sys.exit("the manual's recipes differ from worksheet-check --languages:\n  manual: " +
             "\n          ".join(rows) + "\n  --languages: " + "\n               ".join(listed))
print(f"{len(rows)} languages, the same in the manual")
