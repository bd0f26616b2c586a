#!/usr/bin/env python3
"""windows_check.py WINE CHECKER PROGRAM LEARNERS: worksheet-check.exe under
Wine, from a folder that holds nothing but the programs it runs: it passes
worksheet.exe; learner programs cross-built with one fault each fail their
check with a report that names the fault (the hang, the crash and the flood
each by what stopped it); its machine formats parse; --build runs through cmd /c;
a bad option gives status 2."""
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
    run("--build", "exit 3", "--report", "json=results.json", "built.exe", status=2,
        says=["the build (exit 3) failed: it exited with status 3"])
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as f:
        if json.load(f)["status"] != "error":
            failures.append("a failed build does not give the status error")
    run("--timeout", "0", "worksheet.exe", status=2, says=["--timeout: must be a number"])
    run("no-such-program.exe", status=2, says=["no-such-program.exe: command not found"])
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    sys.exit("windows check:\n" + "\n".join(failures))
print("windows check: worksheet-check.exe passes worksheet.exe and fails each faulty learner; "
      "skipped on Windows:")
for line in skipped:
    print("  " + line)
