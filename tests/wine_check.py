#!/usr/bin/env python3
"""wine_check.py CHECKER WINE PROGRAM LEARNERS: the Linux checker with
--windows on Windows programs run by WINE, with no Wine prefix passed on to
it: worksheet.exe passes, none of Wine's own processes counted as left
running by it; the grader's HOME and WINEPREFIX are left as they were, and
TMPDIR as well once the check is over, with no process of Wine's left
running; and a learner that leaves a copy of itself running is still told."""
import os
import subprocess
import sys
import tempfile

checker, wine, program, learners = sys.argv[1:5]
failures = []
top = tempfile.mkdtemp(prefix="wine-check-")
home, tmp = os.path.join(top, "home"), os.path.join(top, "tmp")
graders_prefix = os.path.join(top, "graders-wine")
os.mkdir(home)
os.mkdir(tmp)
env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
env.update(HOME=home, TMPDIR=tmp, WINEPREFIX=graders_prefix, WINEDEBUG="-all", FC_LANG="en")


def wine_processes():
    """Processes of a Wine whose prefix is in the test's folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                names = [v for v in f.read().split(b"\0") if v.startswith(b"WINEPREFIX=")]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if any(v[len(b"WINEPREFIX="):].decode(errors="replace").startswith(top) for v in names):
            found.append(f"{pid}: {command}")
    return found


def check(args, status, says=(), never=()):
    # The timeout is a watchdog for a run that hangs, not a measure of speed.
    done = subprocess.run([checker, "--windows", "--env", "FC_LANG", *args],
                          env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900,
                          check=False)
    out = done.stdout.decode("utf-8", errors="replace")
    joined = " ".join(out.split())
    problems = [f"exit status {done.returncode}, not {status}"] if done.returncode != status else []
    problems += [f"no {w!r}" for w in says if w not in joined]
    problems += [f"{w!r}" for w in never if w in joined]
    for folder, name in ((home, "HOME"), (tmp, "TMPDIR")):
        problems += [f"{name} holds {entry}" for entry in os.listdir(folder)]
    if os.path.exists(graders_prefix):
        problems.append("the grader's WINEPREFIX was made")
    problems += [f"still running: {p}" for p in wine_processes()]
    if problems:
        failures.append(f"worksheet-check {' '.join(args)}: {'; '.join(problems)}\n{out}")


try:
    check(["--random", "50", "--", wine, program], 0, says=[" passed, 0 failed, "],
          never=["left", "processes running", "process running"])
    check(["--only", "transcript.typical", wine, os.path.join(learners, "learner_background.exe")],
          1, says=["It left 1 process running after it ended, which the checker then ended"])
finally:
    for line in wine_processes():
        os.kill(int(line.split(":")[0]), 9)
    subprocess.run(["rm", "-rf", top], check=False)

if failures:
    sys.exit("wine check:\n" + "\n".join(failures))
print("wine check: worksheet.exe passes in a Wine prefix of the checker's own, HOME untouched and "
      "nothing left running; a learner that leaves a process is told")
