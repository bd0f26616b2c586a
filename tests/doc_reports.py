#!/usr/bin/env python3
"""doc_reports.py CHECKER PROGRAM LEARNERS SOURCE: what the documents show is what the programs
print. The README's session is the program's run on its input; the report in doc/learners.md is
worksheet-check's, whole, with its exit status, on the learner program that does not flush
(run as ./a.out, as the guide shows it); the report in the manual's examples is a part of
worksheet-check's on the learner program whose message loop writes ten lines."""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

checker, program, learners, source = map(os.path.abspath, sys.argv[1:5])
failures = []


def block_after(path, opening):
    """The lines of the first fenced block (``` or .EX) whose first line starts with
    `opening`, or that follows a line that does."""
    lines = open(os.path.join(source, path), encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith(opening):
            start = i if lines[i - 1] in ("```", ".EX") else next(
                j for j in range(i, len(lines)) if lines[j] in ("```", ".EX")) + 1
            end = next(j for j in range(start, len(lines)) if lines[j] in ("```", ".EE"))
            return lines[start:end]
    sys.exit(f"{path}: no block at {opening!r}")


def differs(what, shown, real):
    if shown != real:
        failures.append(f"{what} differs from a real run:\n" + "\n".join(
            difflib.unified_diff(shown, real, "shown", "real", lineterm="")))


# The README's session: the typed input after each prompt, and "..." for the lines left out.
session = block_after("README.md", "$ worksheet")
typed = {"INPUT NAME:": "Ada", "INPUT LOOP COUNT:": "7"}
real = []
for line in subprocess.run([program], input="Ada\n7\n", stdout=subprocess.PIPE, text=True,
                           check=True).stdout.split("\n")[:-1]:
    real += [line] + ([typed[line]] if line in typed else [])
cut = session.index("...")
differs("README.md's session", session[1:cut] + session[cut + 1:],
        real[:cut - 1] + real[len(real) - (len(session) - cut - 1):])



def as_sandboxed(run):
    """The run's report as it is where the system allows the sandbox (the
    default, which the documents show): where it was refused, standard error
    says so, and the heading's isolation is the sandbox's."""
    lines = run.stdout.split("\n")
    if "worksheet-check: the runs are not sandboxed: " in run.stderr and "; each run" in lines[0]:
        lines[0] = lines[0][:lines[0].index("; each run")] + \
            "; each run sandboxed (user, PID, network and mount namespaces)"
    return lines


# The guide's report, with the command and the exit status that it shows.
report = block_after("doc/learners.md", "$ worksheet-check ")
command = report[0][2:].split(" ")
with tempfile.TemporaryDirectory() as folder:
    shutil.copy(os.path.join(learners, "learner_no_flush"), os.path.join(folder, "a.out"))
    run = subprocess.run([checker, *command[1:]], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
shown_status = report.index("$ echo $?")
differs("doc/learners.md's report", report[1:shown_status] + report[shown_status + 1:],
        as_sandboxed(run)[:-1] + [str(run.returncode)])

# The manual's report: its options are given before it, and it is a part of the whole.
manual = open(os.path.join(source, "doc/worksheet-check.1"), encoding="utf-8").read()
options = re.search(r'A report of two checks.*\n\.RB \( "([^"]*)" \)', manual).group(1)
shown = [line.replace("\\e", "\\").replace("\\-", "-") for line in
         block_after("doc/worksheet-check.1", "A report of two checks")]
run = subprocess.run([checker, *options.replace("\\-", "-").split(" "), "./learner_ten_lines"],
                     cwd=learners, stdout=subprocess.PIPE, text=True)
real = run.stdout.split("\n")
first = real.index(shown[0]) if shown[0] in real else 0
differs("the manual's report", shown, real[first:first + len(shown)])

if failures:
    sys.exit("\n".join(failures))
print("the README's session and the reports of the guide and the manual are real runs'")
