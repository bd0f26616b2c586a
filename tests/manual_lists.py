#!/usr/bin/env python3
"""manual_lists.py CHECKER MANUAL: the manual's lists are the checker's own
tables: its groups of checks are those that worksheet-check --list gives (with
--input, the input group too), in order, and its built-in recipes are the rows
that worksheet-check --languages prints."""
import os
import re
import subprocess
import sys
import tempfile

checker, manual = sys.argv[1:3]
lines = open(manual, encoding="utf-8").read().split("\n")


def fail(message):
    sys.exit(f"manual: {message}")


def listed(*args):
    return subprocess.run([checker, *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.splitlines()


def after(heading):
    return next(i for i, line in enumerate(lines) if line.startswith(heading))


# The groups: each ".TP" then ".B NAME" up to the paragraph's end.
groups, i = [], after("The checks come in groups:")
while lines[i] != ".PP":
    if lines[i] == ".TP" and lines[i + 1].startswith(".B "):
        groups.append(lines[i + 1][3:])
    i += 1
with tempfile.TemporaryDirectory() as tmp:
    given = os.path.join(tmp, "input")
    with open(given, "w", encoding="utf-8") as f:
        f.write("Ada\n7\n")
    ids = [line.split(" ")[0] for line in listed("--list", "--input", given)]
table = list(dict.fromkeys(i.split(".")[0] for i in ids))
if groups != table:
    fail(f"its groups are {groups}; the checker's are {table}")

# The recipes: each ".TP", then ".BR ID " (FILES)"", then the recipe's line.
rows, start = [], after("The built-in recipes")
for i in range(start, len(lines) - 2):
    name = re.fullmatch(r'\.BR (\S+) " \((.*)\)"', lines[i + 1])
    if lines[i] == ".TP" and name:
        recipe = lines[i + 2].replace("\\-", "-")
        rows.append(f"{name.group(1)} ({name.group(2)}): {recipe}")
languages = listed("--languages")
if rows != languages:
    fail("its recipes differ from worksheet-check --languages:\n  manual: " +
         "\n          ".join(rows) + "\n  --languages: " + "\n               ".join(languages))
print(f"manual: {len(groups)} groups and {len(rows)} languages, the checker's own")
