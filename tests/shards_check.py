#!/usr/bin/env python3
"""shards_check.py CHECKER CLASS: a class graded on many machines, as
worksheet-check --class ... --shard K/N, --merge and --resume do it. CLASS's
submissions (one of them a link to its folder, whose file is a link too) are
graded whole, then in three parts put together again with --merge, and then
stopped with Ctrl-C after the first submission and resumed: the grades.csv
of each is the whole run's, byte for byte (it holds no time), and the resumed
run grades only what was left. Standard error, a pipe here, has a line for
each submission; a submission given twice, a record that does not read and a
build that the checker could not start are said, with their exit statuses."""
import csv
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

checker, class_dir = sys.argv[1:3]
OPTIONS = ["--random", "20", "--skip", "locale"]  # the locales add runs, not shards
LOG = re.compile(r"^(\d+) of (\d+): (\S+) (graded, [0-9.]+|not graded: .+)$")


def fail(message):
    sys.exit(f"shards check: {message}")


def run(*args):
    return subprocess.run([checker, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=900, check=False)


def grade(submissions, out, *extra):
    return run("--class", submissions, "--out", out, *OPTIONS, *extra)


def logged(stderr, total=None):
    """The names in the log lines of standard error, checked as lines of N in order."""
    lines = [line for line in stderr.splitlines() if LOG.match(line)]
    names = []
    for i, line in enumerate(lines):
        done, of, name, _ = LOG.match(line).groups()
        if int(done) != i + 1 or (total is not None and int(of) != total):
            fail(f"log line {line!r}, not {i + 1} of {total}")
        names.append(name)
    return names


def table(out):
    with open(os.path.join(out, "grades.csv"), "rb") as f:
        return f.read()


def rows(out):
    with open(os.path.join(out, "grades.csv"), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


with tempfile.TemporaryDirectory() as tmp:
    submissions = os.path.join(tmp, "class")
    os.mkdir(submissions)
    for name in ["alan", "dennis", "grace", "notes"]:
        shutil.copytree(os.path.join(class_dir, name), os.path.join(submissions, name))
    # A teacher's link to where a submission is kept: its folder, and its file, are followed.
    os.symlink(os.path.abspath(os.path.join(class_dir, "ada")), os.path.join(submissions, "ada"))
    names = sorted(os.listdir(submissions))

    whole = os.path.join(tmp, "whole")
    done = grade(submissions, whole)
    if done.returncode != 0:
        fail(f"a whole class: exit status {done.returncode}:\n{done.stderr}")
    graded = {r["student"]: r for r in rows(whole)}
    if graded["ada"]["status"] != "graded" or graded["ada"]["score"] != "100":
        fail(f"the linked folder: {graded['ada']}")
    said = logged(done.stderr, len(names))
    if sorted(said) != names:
        fail(f"log lines of {said}, not of {names}:\n{done.stderr}")
    for line in done.stderr.splitlines():
        name, what = LOG.match(line).group(3, 4) if LOG.match(line) else (None, None)
        if name and what.startswith("graded") and what != f"graded, {graded[name]['score']}":
            fail(f"{line!r}, and grades.csv has {graded[name]['score']}")

    # Three parts, each on a machine of its own: submission i in part i mod 3 + 1.
    parts = []
    for k in range(1, 4):
        part = os.path.join(tmp, f"part{k}")
        done = grade(submissions, part, "--shard", f"{k}/3")
        mine = names[k - 1::3]
        if done.returncode != 0 or [r["student"] for r in rows(part)] != mine:
            fail(f"part {k}: exit status {done.returncode}, rows "
                 f"{[r['student'] for r in rows(part)]}, not {mine}:\n{done.stderr}")
        if sorted(logged(done.stderr, len(mine))) != mine:
            fail(f"part {k}: log {done.stderr!r}")
        parts.append(part)
    merged = os.path.join(tmp, "merged")
    done = run("--merge", *parts, "--out", merged)
    if done.returncode != 0 or done.stderr or table(merged) != table(whole):
        fail(f"three parts merged: exit status {done.returncode}, {done.stderr!r}, grades.csv\n"
             f"{table(merged).decode()}\nnot\n{table(whole).decode()}")
    missing = [f"{n}.{e}" for n in names for e in ["html", "json"]
               if not os.path.isfile(os.path.join(merged, f"{n}.{e}"))]
    if missing or not os.path.isfile(os.path.join(merged, "index.html")):
        fail(f"the merged class lacks {missing or 'index.html'}")

    # A submission in two parts, and a record that does not read: each said in a line.
    broken = os.path.join(tmp, "broken")
    shutil.copytree(parts[1], broken)
    with open(os.path.join(broken, "build", names[1] + ".result.json"), "w",
              encoding="utf-8") as f:
        f.write("{\"version\": 1, \"status\": ")
    for given, says in [([parts[0], parts[0], parts[1], parts[2]],
                         [f"{n} is graded in {parts[0]} and in {parts[0]}"
                          for n in names[0::3]]),
                        ([parts[0], broken, parts[2]],
                         [os.path.join(broken, "build", names[1] + ".result.json")])]:
        done = run("--merge", *given, "--out", os.path.join(tmp, "again"))
        lines = done.stderr.splitlines()
        if done.returncode != 1 or len(lines) != len(says) or \
                any(s not in line for s, line in zip(says, lines)):
            fail(f"--merge {given}: exit status {done.returncode}, {done.stderr!r}")

    # Ctrl-C after the first submission's line; then --resume grades only what was left.
    stopped = os.path.join(tmp, "stopped")
    with subprocess.Popen([checker, "--class", submissions, "--out", stopped, *OPTIONS,
                           "--jobs", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True) as p:
        first = p.stderr.readline()
        p.send_signal(signal.SIGINT)
        out, rest = p.communicate(timeout=300)
    before = logged(first + rest)
    kept = [r["student"] for r in rows(stopped)]
    if p.returncode != 130 or not before or kept != sorted(before):
        fail(f"Ctrl-C: exit status {p.returncode}, rows {kept}, log {first + rest!r}")
    done = grade(submissions, stopped, "--resume")
    after = logged(done.stderr, len(names) - len(before))
    if done.returncode != 0 or sorted(before + after) != names or table(stopped) != table(whole):
        fail(f"resumed: exit status {done.returncode}, graded {after} after {before}, "
             f"grades.csv\n{table(stopped).decode()}")
    # A submission whose file changed is graded again, and only it.
    with open(os.path.join(submissions, "grace", "worksheet.py"), "a", encoding="utf-8") as f:
        f.write("# handed in again\n")
    done = grade(submissions, stopped, "--resume")
    if done.returncode != 0 or logged(done.stderr, 1) != ["grace"]:
        fail(f"a changed submission resumed: {done.returncode}, {done.stderr!r}")

    # A build the checker could not start, and a link to a folder that is gone,
    # are its own faults: exit status 3, and graded again by --resume. The
    # columns of a class with nothing graded are those of every class.
    own = os.path.join(tmp, "own")
    shutil.copytree(os.path.join(submissions, "dennis"), os.path.join(own, "dennis"))
    os.symlink(os.path.join(tmp, "nowhere"), os.path.join(own, "gone"))
    with open(os.path.join(own, "worksheet-check.toml"), "w", encoding="utf-8") as f:
        f.write('[c]\nbuild = ["no-such-compiler", "{sources}"]\n')
    for extra in [[], ["--resume"]]:
        done = grade(own, os.path.join(tmp, "own-out"), *extra)
        if done.returncode != 3 or sorted(logged(done.stderr, 2)) != ["dennis", "gone"] or \
                "dennis not graded: the build (no-such-compiler worksheet.c) could not be " \
                "started" not in done.stderr or \
                "gone not graded: its folder could not be read" not in done.stderr:
            fail(f"a build not started {extra}: {done.returncode}, {done.stderr!r}")
    header = table(whole).split(b"\r\n")[0]
    if table(os.path.join(tmp, "own-out")).split(b"\r\n")[0] != header:
        fail(f"nothing graded, and the columns {table(os.path.join(tmp, 'own-out'))!r}")

    # Usage errors: exit status 2.
    for args in [["--class", submissions, "--out", whole, "--shard", k] for k in
                 ["0/3", "4/3", "3", "1/0", "a/b", "-1/2"]] + \
            [["--shard", "1/2", "./a.out"], ["--resume", "./a.out"],
             ["--merge", parts[0]], ["--merge", parts[0], "--out", merged, "--class", submissions],
             ["--merge", submissions, "--out", merged]]:
        done = run(*args)
        if done.returncode != 2 or not done.stderr:
            fail(f"{args}: exit status {done.returncode}, {done.stderr!r}")
print(f"shards check: {len(names)} submissions graded whole, in three parts merged, and stopped "
      "and resumed: the same grades")
