#!/usr/bin/env python3
"""pool_check.py CHECKER WORKSHEET_C CLASS: the pool of workers that a class's
checks share. A check given a pool (the variable that a class hands it) gives
back every token it took, finishes with no token to take, and ignores a
variable that another process set; and no program that it runs, nor any
build or check of a class, sees the variable or the pool's pipe. The class
removes its pipe at the end."""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

checker, worksheet_c, class_dir = sys.argv[1:4]
VARIABLE = "WORKSHEET_CHECK_POOL"
# A shell's words that fail when the pool reaches the process that runs them.
LEAKS = (f'[ -z "${VARIABLE}" ] || exit 3; '
         'case "$(ls -l /proc/$$/fd/ 2>/dev/null)" in *.pool*) exit 3;; esac; ')
PY_LEAKS = f'''import os as _os, sys as _sys
def _leaks():
    if "{VARIABLE}" in _os.environ:
        return True
    try:
        fds = _os.listdir("/proc/self/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            if _os.readlink("/proc/self/fd/" + fd).endswith(".pool"):
                return True
        except OSError:
            pass
    return False
if _leaks():
    _sys.exit(3)
'''


def fail(message):
    sys.exit(f"pool check: {message}")


def tokens_in(fd):
    """The tokens that the pipe holds now, taken out."""
    got = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return got
        got += chunk


with tempfile.TemporaryDirectory() as tmp:
    program = os.path.join(tmp, "worksheet")
    subprocess.run(["cc", "-O2", "-o", program, worksheet_c], check=True)
    wrapper = os.path.join(tmp, "wrapped")
    # The program is the wrapper's argument: a run's sandbox holds the command's files.
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\n{LEAKS}exec "$@"\n')
    os.chmod(wrapper, 0o755)
    fifo = os.path.join(tmp, ".pool")
    os.mkfifo(fifo, 0o600)
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # held, so that its tokens stay
    # name, the variable's value, tokens in the pool
    cases = [("a pool with no token to take", f"{os.getpid()}:{fifo}", 0),
             ("a pool of two tokens", f"{os.getpid()}:{fifo}", 2),
             ("another's pool", f"1:{fifo}", 2),
             ("a variable that names no pool", "nonsense", 0)]
    for name, value, tokens in cases:
        os.write(fd, b"+" * tokens)
        done = subprocess.run([checker, "--jobs", "4", "--only", "transcript", wrapper, program],
                              env=dict(os.environ, **{VARIABLE: value}), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600, check=False)
        left = tokens_in(fd)
        if done.returncode != 0:
            fail(f"{name}: exit status {done.returncode}:\n{done.stdout}{done.stderr}")
        if left != b"+" * tokens:
            fail(f"{name}: the pool holds {len(left)} tokens after the check, not {tokens}")
    os.close(fd)

    # A class: a build and the runs of a check that would fail if the pool reached them,
    # the class started with a variable of the pool's set by hand, which is not handed on.
    submissions, out = os.path.join(tmp, "class"), os.path.join(tmp, "out")
    for student in ("ada", "alan"):
        os.makedirs(os.path.join(submissions, student))
        shutil.copy(worksheet_c, os.path.join(submissions, student, "worksheet.c"))
    for student in ("grace", "hopper"):
        os.makedirs(os.path.join(submissions, student))
        with open(os.path.join(class_dir, "grace", "worksheet.py"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(submissions, student, "worksheet.py"), "w",
                  encoding="utf-8") as f:
            f.write(PY_LEAKS + text)
    recipes = os.path.join(tmp, "recipes.toml")
    with open(recipes, "w", encoding="utf-8") as f:
        build = LEAKS + 'exec cc -O2 -o worksheet "$@"'  # a literal string, in quotes '...'
        f.write(f"[c]\nbuild = ['sh', '-c', '{build}', 'sh', '{{sources}}']\n")
    done = subprocess.run([checker, "--class", submissions, "--out", out, "--class-file", recipes,
                           "--jobs", "3", "--only", "transcript"],
                          env=dict(os.environ, **{VARIABLE: f"{os.getpid()}:{fifo}"}),
                          stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=900, check=False)
    if done.returncode != 0:
        fail(f"the class: exit status {done.returncode}:\n{done.stderr}")
    with open(os.path.join(out, "grades.csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    wrong = [r for r in rows if r["status"] != "graded" or r["score"] != r["max_score"]]
    if len(rows) != 4 or wrong:
        fail(f"the class's rows, where the pool reached none: {rows}")
    if os.path.lexists(os.path.join(out, "build", ".pool")):
        fail("the class left its pool's pipe in OUT/build")
print("pool check: tokens given back, no hang without one, the pool reaches no program")
