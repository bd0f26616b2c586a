#!/usr/bin/env python3
"""scores_check.py CHECKER WORKSHEET_C: the scores of a class follow its
mistakes. A class made of WORKSHEET_C, once correct and once with each
one-line slip (a C file that defines the slip's FAULT_ macro before the rest),
one that crashes on a count that is not a number, two that read the name or
the count as a whole line, and one that does not build, is graded with
--class: the correct one has 100; each slip at least 60 and less than 100 (CR
LF at least 40), and more than the crash and the whole-line reads; the one that
does not build 0, with the status error. Each submission's Gradescope results
give the score of grades.csv, and a slip's page says which part lost points."""
import csv
import json
import os
import subprocess
import sys
import tempfile

checker, source = sys.argv[1:3]

SLIPS = {  # student: the slip, as its FAULT_ macro
    "ten-lines": "TEN_LINES",  # i < 10
    "one-line-feed": "ONE_LINE_FEED",  # one \n after the greeting
    "no-last-blank": "NO_LAST_BLANK",
    "rule-order": "RULE_ORDER",
    "count-from-one": "COUNT_FROM_ONE",
    "exclaimed-name": "EXCLAIMED_NAME",  # "Hello Ada!"
    "trailing-space": "TRAILING_SPACE",
    "crlf": "CRLF",
    "loop-count-drives": "LOOP_COUNT_DRIVES",
}
WORSE = {"crash-on-word": "CRASH_ON_WORD", "line-as-name": "LINE_AS_NAME",
         "count-as-line": "COUNT_AS_LINE"}
failures = []

with open(source, encoding="utf-8") as f:
    program = f.read()
with tempfile.TemporaryDirectory() as tmp:
    submissions, out = os.path.join(tmp, "class"), os.path.join(tmp, "out")
    students = {"correct": None, **SLIPS, **WORSE, "no-build": "NO_SUCH"}
    for student, fault in students.items():
        os.makedirs(os.path.join(submissions, student))
        text = program if fault is None else f"#define FAULT_{fault} 1\n{program}"
        if student == "no-build":
            text = "int main(void) { return undeclared; }\n"
        with open(os.path.join(submissions, student, "worksheet.c"), "w", encoding="utf-8") as f:
            f.write(text)
    done = subprocess.run([checker, "--class", submissions, "--out", out, "--random", "20"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=1800,
                          check=False)
    if done.returncode != 0:
        sys.exit(f"scores check: exit status {done.returncode}:\n{done.stderr}")
    with open(os.path.join(out, "grades.csv"), newline="", encoding="utf-8") as f:
        rows = {row["student"]: row for row in csv.DictReader(f)}
    score = {s: float(rows[s]["score"]) for s in students}
    print("scores: " + ", ".join(f"{s} {score[s]:g}" for s in students))

    if score["correct"] != 100:
        failures.append(f"the correct program scores {score['correct']}")
    worst = max(score[s] for s in WORSE)
    for slip in SLIPS:
        low = 40 if slip == "crlf" else 60
        if not low <= score[slip] < 100:
            failures.append(f"{slip} scores {score[slip]}, not from {low} to less than 100")
        if score[slip] <= worst:
            failures.append(f"{slip} scores {score[slip]}, no more than a worse mistake's {worst}")
    if score["no-build"] != 0 or not rows["no-build"]["status"].startswith("error"):
        failures.append(f"no-build: {score['no-build']}, {rows['no-build']['status']!r}")
    for student in students:
        with open(os.path.join(out, student + ".json"), encoding="utf-8") as f:
            gradescope = json.load(f)
        if abs(gradescope["score"] - score[student]) > 0.005:
            failures.append(f"{student}: Gradescope says {gradescope['score']}, "
                            f"grades.csv {score[student]}")
    with open(os.path.join(out, "ten-lines.html"), encoding="utf-8") as f:
        if "the message loop: " not in f.read():
            failures.append("the page of a ten-line loop does not say what the loop lost")

if failures:
    sys.exit("scores check:\n" + "\n".join(failures))
print("scores check: each slip scores from 60 to less than 100, above a crash and a whole-line "
      "read")
