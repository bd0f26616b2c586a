#!/usr/bin/env python3
"""windows_check.py WINE CHECKER PROGRAM LEARNERS: worksheet-check.exe under
Wine, from a folder that holds nothing but the programs it runs: it passes
worksheet.exe; learner programs cross-built with one fault each fail their
check with a report that names the fault (the hang, the crash and the flood
each by what stopped it); its machine formats parse; --build runs through cmd /c;
--class builds each submission through cmd /c and grades it; a bad option gives
status 2."""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

wine, checker, program, learners = sys.argv[1:5]
failures = []


def run(*args, status, says=()):
    # The timeout is a watchdog for a run that hangs, not a measure of speed.
    done = subprocess.run([wine, "worksheet-check.exe", *args], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, check=False)
    out = done.stdout.decode("utf-8", errors="replace")
    joined = " ".join(out.split())
    problems = [f"exit status {done.returncode}, not {status}"] if done.returncode != status else []
    problems += [f"no {w!r}" for w in says if " ".join(w.split()) not in joined]
    if problems:
        failures.append(f"worksheet-check.exe {' '.join(args)}: {'; '.join(problems)}\n{out}")
    return done.stdout


folder = tempfile.mkdtemp(prefix="windows-check-")
try:
    shutil.copy(checker, folder)
    shutil.copy(program, folder)
    for name in os.listdir(learners):
        if name.endswith(".exe"):
            shutil.copy(os.path.join(learners, name), folder)

    out = run("worksheet.exe", status=0, says=[" passed, 0 failed, "]).decode()
    skipped = [line for line in out.splitlines() if line.startswith("skip")]
    run("--skip", "random", "learner_none.exe", status=0, says=[" passed, 0 failed, "])
    run("--only", "transcript.typical", "learner_ten_lines.exe", status=1,
        says=["The message loop writes 10 lines"])
    run("--timeout", "2", "--only", "transcript.typical", "learner_hang.exe", status=1,
        says=["It ran for 2.0 s without reading input or writing output",
              'after the prompt "INPUT NAME:"'])
    run("--only", "transcript.typical", "learner_crash.exe", status=1,
        says=["It was ended by status 0xC0000005 (access violation)."])
    # Wine's pipes are slow: the flood may meet the deadline before the bound.
    run("--timeout", "5", "--only", "transcript.typical", "learner_flood.exe", status=1,
        says=['| "FIZZ! 3\\r\\n"', "was stopped"])
    report = run("--format", "json", "--only", "transcript", "learner_not_text.exe", status=1)
    if json.loads(report.decode("utf-8"))["status"] != "fail":
        failures.append("the JSON report does not say fail")
    ET.fromstring(run("--format", "junit", "--only", "transcript", "learner_not_text.exe",
                      status=1))
    page = run("--format", "html", "--only", "transcript.typical", "learner_markup.exe", status=1)
    if b"<script" in page or b"<img" in page:
        failures.append("the HTML report holds the program's markup unescaped")
    # --build through cmd /c, in the current folder; a report file replaced whole.
    with open(os.path.join(folder, "results.json"), "w") as f:
        f.write("an earlier report")
    run("--build", "copy learner_none.exe built.exe", "--only", "streams", "--report",
        "gradescope=results.json", "built.exe", status=0, says=["score: 100 of 100"])
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as f:
        if json.load(f)["score"] != 100:
            failures.append("the Gradescope results do not give 100")
    # A quoted name in the command reaches cmd as typed, not escaped as for a C runtime.
    run("--build", 'copy "learner_none.exe" "built two.exe"', "--only", "streams",
        "built two.exe", status=0, says=["score: 100 of 100"])
    run("--build", "exit 3", "--report", "json=results.json", "built.exe", status=2,
        says=["the build (exit 3) failed: it exited with status 3"])
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as f:
        if json.load(f)["status"] != "error":
            failures.append("a failed build does not give the status error")
    # A class: each folder holds a C source, which tells its language, and a
    # prebuilt program, which the class file's build copies in place of a
    # compiler (Wine has none); the build runs through cmd /c in a folder of
    # its own under OUT (whose name has a space, as has the copied file's), and
    # the checker itself checks ./worksheet, run as worksheet.exe.
    submissions = os.path.join(folder, "submissions")
    given = {"ada lovelace": program, "alan": os.path.join(learners, "learner_ten_lines.exe"),
             "dennis": None}
    for student, prebuilt in given.items():
        os.makedirs(os.path.join(submissions, student))
        with open(os.path.join(submissions, student, "worksheet.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        if prebuilt:
            shutil.copy(prebuilt, os.path.join(submissions, student, "learner prog.exe"))
    with open(os.path.join(folder, "class.toml"), "w") as f:
        f.write('[c]\nbuild = ["copy", "learner prog.exe", "worksheet.exe"]\n')
    run("--class", "submissions", "--class-file", "class.toml", "--out", "class out",
        "--only", "transcript", status=0, says=["3 submissions, 2 graded, 1 not"])
    out = os.path.join(folder, "class out")
    try:
        with open(os.path.join(out, "grades.csv"), encoding="utf-8", newline="") as f:
            rows = {r["student"]: r for r in csv.DictReader(f)}
    except OSError as e:
        rows = {}
        failures.append(f"--class wrote no grades.csv: {e}")
    score = {s: (r["status"], float(r["score"])) for s, r in rows.items()}
    if score.get("ada lovelace") != ("graded", 100) or score.get("alan", ("", 100))[1] >= 100:
        failures.append(f"--class: the correct program does not have 100, or the faulty one "
                        f"does: {score}")
    if not rows.get("dennis", {}).get("status", "").startswith(
            "error: the build (copy learner prog.exe worksheet.exe) failed"):
        failures.append(f"--class: the build that failed is not the reason: {rows.get('dennis')}")
    for page in ("index.html", "ada_lovelace.html", "alan.json", "dennis.html"):
        if not os.path.isfile(os.path.join(out, page)):
            failures.append(f"--class wrote no {page}")
    run("--timeout", "0", "worksheet.exe", status=2, says=["--timeout: must be a number"])
    run("no-such-program.exe", status=2, says=["no-such-program.exe: command not found"])
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    sys.exit("windows check:\n" + "\n".join(failures))
print("windows check: worksheet-check.exe passes worksheet.exe, fails each faulty learner and "
      "grades a class; skipped on Windows:")
for line in skipped:
    print("  " + line)
