#!/usr/bin/env python3
"""class_languages.py CHECKER LEARNERS: every language that worksheet-check
--languages lists, graded in --class from its correct learner in LEARNERS
(one submission each, built with the language's own recipe): each has its row,
in its language, graded with full marks. A language whose tools are missing
here is left out and said, and the test is then skipped (exit 77), not passed."""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

checker, learners = sys.argv[1:3]
SKIPPED = 77
# The learner of each language, by the file that tells it; make builds the C one.
SOURCES = {"c": "worksheet.c", "cpp": "worksheet.cpp", "python": "worksheet.py",
           "java": "Worksheet.java", "javascript": "worksheet.js", "go": "worksheet.go",
           "rust": "worksheet.rs", "ruby": "worksheet.rb", "csharp": "Worksheet.cs",
           "make": "worksheet.c"}


def fail(message):
    sys.exit(f"class languages: {message}")


listed = subprocess.run([checker, "--languages"], stdout=subprocess.PIPE, text=True,
                        check=True).stdout.splitlines()
recipes = {line.split(" ")[0]: line.split(": ", 1)[1] for line in listed}
if set(recipes) != set(SOURCES):
    fail(f"the languages are {sorted(recipes)}; give each its learner here")
missing = []
with tempfile.TemporaryDirectory() as tmp:
    submissions, out = os.path.join(tmp, "class"), os.path.join(tmp, "out")
    for language, recipe in recipes.items():
        tools = {steps.split(" ")[0] for steps in recipe.split("; ")} - {"./worksheet"}
        absent = sorted(t for t in tools if shutil.which(t) is None)
        if absent:
            missing.append(f"{language} (no {', '.join(absent)})")
            continue
        folder = os.path.join(submissions, language)
        os.makedirs(folder)
        shutil.copy(os.path.join(learners, SOURCES[language]), folder)
        if language == "make":
            with open(os.path.join(folder, "Makefile"), "w", encoding="utf-8") as f:
                f.write("worksheet: worksheet.c\n\tcc -o worksheet worksheet.c\n")
    done = subprocess.run([checker, "--class", submissions, "--out", out, "--random", "20"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=1800, check=False)
    if done.returncode != 0:
        fail(f"exit status {done.returncode}:\n{done.stderr}")
    with open(os.path.join(out, "grades.csv"), newline="", encoding="utf-8") as f:
        rows = {row["student"]: row for row in csv.DictReader(f)}
    for language in os.listdir(submissions):
        row = rows.get(language)
        if row is None or row["language"] != language or row["status"] != "graded" or \
                row["score"] != row["max_score"]:
            fail(f"{language}: {row}")
print(f"class languages: {len(rows)} graded with full marks, each in its language")
if missing:
    print("left out, their tools missing: " + ", ".join(missing))
    sys.exit(SKIPPED)
