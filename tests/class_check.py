#!/usr/bin/env python3
"""class_check.py CHECKER CLASS CHROMIUM SCREENSHOT: worksheet-check --class on
the small class in CLASS (correct programs in C, C++ and Python, two that read
the name as a whole line, one that does not build, a folder with no program),
copied read-only with one more submission whose folder name is hostile. Every
submission has its row in grades.csv with the right status and its points,
the correct ones full marks; each has its page and Gradescope results, and
no learner's page names a folder of the teacher's; the class's page names the
common finding and, rendered by CHROMIUM (or "" for none), has a row for each
submission and nothing in it acts. SCREENSHOT gets a picture of the class's
page."""
import csv
import html.parser
import json
import os
import re
import shutil
import stat
import statistics
import subprocess
import sys
import tempfile

checker, class_dir, chromium, screenshot = sys.argv[1:5]
HOSTILE = '=..\n"x,<b>'
OPTIONS = ["--random", "20", "--report", "markdown", "--report", "text"]


def fail(message):
    sys.exit(f"class check: {message}")


def grade(submissions, out, *extra):
    return subprocess.run([checker, "--class", submissions, "--out", out, *extra],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=900, check=False)


def read_only(folder):
    for root, dirs, files in os.walk(folder):
        for name in files:
            os.chmod(os.path.join(root, name), stat.S_IRUSR)
        os.chmod(root, stat.S_IRUSR | stat.S_IXUSR)


class Entries(html.parser.HTMLParser):
    """The class's page as a teacher reads it: each entry of its findings
    (the names shown, and those folded), each row's score cell, the
    statistics line."""

    def __init__(self):
        super().__init__()
        self.entries, self.scores, self.stats = [], {}, ""
        self.entry, self.folded, self.row, self.cell, self.in_stats = None, False, None, None, False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "li" and (a.get("id") or "").startswith("finding-"):
            self.entry = {"title": "", "shown": [], "folded": [], "in_title": False}
            self.entries.append(self.entry)
        elif tag == "p" and a.get("class") == "title" and self.entry is not None:
            self.entry["in_title"] = True
        elif tag == "details" and self.entry is not None:
            self.folded = True
        elif tag == "a" and self.entry is not None and not self.entry["in_title"]:
            self.entry["folded" if self.folded else "shown"].append(a["href"][:-len(".html")])
        elif tag == "tr" and (a.get("id") or "").startswith("s-"):
            self.row = a["id"][2:]
        elif tag == "td" and self.row is not None and "n" in (a.get("class") or "").split() \
                and self.row not in self.scores:
            self.cell, self.scores[self.row] = self.row, ""
        elif tag == "p" and a.get("id") == "statistics":
            self.in_stats = True

    def handle_endtag(self, tag):
        if tag == "li":
            self.entry, self.folded = None, False
        elif tag == "p" and self.entry is not None:
            self.entry["in_title"] = False
        elif tag == "td":
            self.cell = None
        elif tag == "p":
            self.in_stats = False

    def handle_data(self, data):
        if self.entry is not None and self.entry["in_title"]:
            self.entry["title"] += data
        if self.cell is not None:
            self.scores[self.cell] += data
        if self.in_stats:
            self.stats += data


def entries_of(out):
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        source = f.read()
    page = Entries()
    page.feed(source)
    return source, page


def records_of(out):
    """Each submission's record, by the name of its files."""
    found = {}
    for name in sorted(os.listdir(os.path.join(out, "build"))):
        if name.endswith(".result.json"):
            with open(os.path.join(out, "build", name), encoding="utf-8") as f:
                found[name[:-len(".result.json")]] = json.load(f)
    return found


def check_page(out, what):
    """The class's page in `out` against its records: each entry names exactly
    the graded submissions whose finding is that mistake (by the rule that
    recognised it, or by its title), each once, the first 8 shown and the rest
    folded; every low score is marked as such in words; the statistics are of
    the graded scores."""
    source, page = entries_of(out)
    records = records_of(out)
    due = {}
    for file, r in records.items():
        rules = r.get("finding_rules") or [""] * len(r["findings"])
        for title, rule in zip(r["findings"], rules):
            if r["status"] != "error":
                due.setdefault(("rule", rule) if rule else ("title", title), set()).add(file)
    listed = []
    for e in page.entries:
        names = e["shown"] + e["folded"]
        count = int(re.match(r"(\d+) of ", e["title"]).group(1))
        if len(set(names)) != len(names) or count != len(names) or len(e["shown"]) > 8 or \
                (e["folded"] and len(e["shown"]) != 8):
            fail(f"{what}: the entry {e['title']!r} lists {e['shown']} and folds {e['folded']}")
        listed.append(sorted(names))
    if sorted(listed) != sorted(sorted(v) for v in due.values()):
        fail(f"{what}: the entries list {sorted(listed)}, not the submissions of each finding "
             f"{sorted(sorted(v) for v in due.values())}")
    graded = sorted(r["score"] for r in records.values() if r["status"] != "error")
    for file, r in records.items():
        low = r["status"] != "error" and r["score"] < r["max_score"] / 2
        if ("low" in page.scores.get(file, "")) != low:
            fail(f"{what}: {file} scored {r['score']}, its cell says {page.scores.get(file)!r}")
    said = [float(x) for x in re.findall(r"(?:median|quartiles|and|mean) ([0-9.]+)", page.stats)]
    quartiles = statistics.quantiles(graded, n=4, method="inclusive")
    due_stats = [statistics.median(graded), quartiles[0], quartiles[2], statistics.mean(graded)]
    if len(said) != 4 or any(abs(a - b) > 0.006 for a, b in zip(said, due_stats)) or \
            f"of the {len(graded)} graded" not in page.stats:
        fail(f"{what}: the statistics say {page.stats!r}, not of {graded}")
    if "\\\\" in source:
        fail(f"{what}: a backslash escaped twice on the class's page")
    return source


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.title, self.in_title, self.rows, self.links, self.acting = "", False, [], set(), []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "title":
            self.in_title = True
        elif tag == "tr" and "submission" in (a.get("class") or ""):
            self.rows.append(a.get("id"))
        elif tag == "a":
            self.links.add(a.get("href"))
        if tag in ("script", "img", "iframe", "object", "form", "b"):
            self.acting.append(tag)

    def handle_endtag(self, tag):
        self.in_title = self.in_title and tag != "title"

    def handle_data(self, data):
        if self.in_title:
            self.title += data


with tempfile.TemporaryDirectory() as tmp:
    submissions, out = os.path.join(tmp, "class"), os.path.join(tmp, "out")
    shutil.copytree(class_dir, submissions)  # the programs that are links to learners/, as files
    os.mkdir(os.path.join(submissions, HOSTILE))
    shutil.copy(os.path.join(submissions, "grace", "worksheet.py"),
                os.path.join(submissions, HOSTILE))
    # A program that does not start: in the sandbox too, it is told after one run.
    os.mkdir(os.path.join(submissions, "edsger"))
    with open(os.path.join(submissions, "edsger", "worksheet.py"), "w", encoding="utf-8") as f:
        f.write('print("Hello World!"\n')
    # One that ships a record of full marks, and whose check cannot be made:
    # the record of its own is never taken for the check's.
    os.mkdir(os.path.join(submissions, "eve"))
    with open(os.path.join(submissions, "eve", "worksheet.py"), "w", encoding="utf-8") as f:
        f.write('import sys\nsys.stderr.write("x" * 3000000)\nsys.exit(1)\n')
    forged = {"version": 1, "status": "pass", "message": "", "command": "", "isolation": "",
              "when": "", "score": 100, "max_score": 100, "time": 0, "groups": [], "checks": [],
              "findings": []}
    for name in ["result.json", "eve.result.json"]:
        with open(os.path.join(submissions, "eve", name), "w", encoding="utf-8") as f:
            json.dump(forged, f)
    read_only(submissions)
    done = grade(submissions, out, *OPTIONS)
    if done.returncode != 0:
        fail(f"exit status {done.returncode}, not 0:\n{done.stderr}")
    # Standard error, which is no terminal: a line for each submission as it is
    # graded, and the one line that says the system refuses the sandbox, where it does.
    said = [line for line in done.stderr.splitlines()
            if not line.startswith("worksheet-check: --class: the runs are not sandboxed: ")]
    logged = [line for line in said if re.match(r"\d+ of 10: .* (graded, [0-9.]+|not graded: )",
                                                line)]
    if said != logged or len(logged) != 10 or \
            not any(line.endswith(": ada graded, 100") for line in logged):
        fail(f"standard error, which is no terminal, is not a line of each: {done.stderr!r}")
    if sorted(os.listdir(tmp)) != ["class", "out"]:
        fail(f"files outside OUT: {sorted(os.listdir(tmp))}")

    with open(os.path.join(out, "grades.csv"), newline="", encoding="utf-8") as f:
        rows = {row["student"]: row for row in csv.DictReader(f)}
    hostile = "'=..\\n\"x,<b>"  # its line feed made visible, and no formula for a spreadsheet
    # student: language, status (its start), full marks, the first finding (a part of it)
    expected = {
        "ada": ("c", "graded", True, ""),
        "linus": ("cpp", "graded", True, ""),
        "grace": ("python", "graded", True, ""),
        hostile: ("python", "graded", True, ""),
        "alan": ("c", "graded", False, "whole line"),
        "margaret": ("python", "graded", False, "whole line"),
        "dennis": ("c", "error: the build (cc ", False, ""),
        "notes": ("", "error: no program: the folder holds README.txt", False, ""),
        "edsger": ("python", "error: ", False, ""),
        "eve": ("python", "error: ", False, ""),
    }
    if sorted(rows) != sorted(expected):
        fail(f"rows {sorted(rows)}, not {sorted(expected)}")
    groups = [g for g in next(iter(rows.values())) if g not in (
        "student", "language", "status", "score", "max_score", "first_finding")]
    for student, (language, status, full, finding) in expected.items():
        row = rows[student]
        score, worth = float(row["score"]), float(row["max_score"])
        if row["language"] != language or not row["status"].startswith(status):
            fail(f"{student}: {row['language']}, {row['status']!r}")
        if worth != 100 or (score == worth) != full or (finding and score == 0):
            fail(f"{student}: {score} of {worth}")
        if abs(sum(float(row[g]) for g in groups) - score) > 0.02:
            fail(f"{student}: the points of its groups do not add up to {score}")
        if finding not in row["first_finding"] or (full and row["first_finding"]):
            fail(f"{student}: first finding {row['first_finding']!r}")
        if not row["status"].startswith("graded") and score != 0:
            fail(f"{student}: {score} points, not graded")
    files = sorted(os.listdir(out))
    for name in ["ada", "alan", "dennis", "grace", "linus", "margaret", "notes", "_..__x__b_"]:
        with open(os.path.join(out, name + ".json"), encoding="utf-8") as f:
            results = json.load(f)
        if name + ".html" not in files or "score" not in results:
            fail(f"no page or results of {name}: {files}")
    with open(os.path.join(out, "dennis.html"), encoding="utf-8") as f:
        page = f.read()
    if "worksheet.c" not in page or "error" not in page:
        fail("the page of a build that failed does not show the compiler's messages")
    # A learner's pages name no folder of the teacher's: not the build's (where
    # a compiler's messages and a Python traceback would name its files), nor
    # OUT, nor the submissions'.
    for name in files:
        if name in ("index.html", "grades.csv") or not os.path.isfile(os.path.join(out, name)):
            continue
        with open(os.path.join(out, name), encoding="utf-8") as f:
            page = f.read()
        for folder in {tmp, os.path.realpath(tmp)}:
            if folder in page:
                at = page.index(folder)
                fail(f"{name} names {folder}: {page[max(0, at - 80):at + 80]!r}")

    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        source = f.read()
    if "did not start: in the first check" not in rows["edsger"]["status"] or \
            "SyntaxError" not in rows["edsger"]["status"]:
        fail(f"edsger: {rows['edsger']['status']!r}, not a program that did not start")
    if "2 of 6 graded:</span> The name is read as a whole line" not in source:
        fail("the class's page does not lead with the finding that two submissions share")
    check_page(out, "the class")
    if "<b>" in source or "<script" in source:
        fail("a folder's name reached the class's page unescaped")
    if chromium:
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                 "--user-data-dir=" + os.path.join(tmp, "browser")]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        dom = subprocess.run([chromium, *flags, "--dump-dom", "file://" + out + "/index.html"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                             check=True).stdout.decode("utf-8")
        page = Page()
        page.feed(dom)
        if page.title != "worksheet-check: the class" or page.acting:
            fail(f"the page acted: title {page.title!r}, elements {page.acting}")
        if len(page.rows) != len(expected):
            fail(f"{len(page.rows)} rows rendered, not {len(expected)}")
        missing = {n + ".html" for n in ["ada", "dennis", "notes", "_..__x__b_"]} - page.links
        if missing:
            fail(f"no link to {missing}")
        subprocess.run([chromium, *flags, "--window-size=1100,800", "--screenshot=" + screenshot,
                        "file://" + out + "/index.html"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)

    # A class file's recipe is the one used: a C build that makes the message loop ten lines.
    own = os.path.join(tmp, "own")
    os.makedirs(os.path.join(own, "ada"))
    shutil.copy(os.path.join(class_dir, "ada", "worksheet.c"), os.path.join(own, "ada"))
    with open(os.path.join(own, "worksheet-check.toml"), "w", encoding="utf-8") as f:
        f.write('[c]\nbuild = ["cc", "-DFAULT_TEN_LINES", "-o", "worksheet", "{sources}"]\n')
    done = grade(own, os.path.join(tmp, "own-out"), "--only", "transcript.typical")
    with open(os.path.join(tmp, "own-out", "grades.csv"), newline="", encoding="utf-8") as f:
        row = next(csv.DictReader(f))
    if done.returncode != 0 or row["status"] != "graded" or "10 lines" not in row["first_finding"]:
        fail(f"the class file's recipe was not used: {row}")
    # The class's page shows a finding's words once made visible: CR LF (\r\n), not (\\r\\n).
    crlf = os.path.join(tmp, "crlf")
    os.makedirs(os.path.join(crlf, "ken"))
    shutil.copy(os.path.join(class_dir, "ada", "worksheet.c"), os.path.join(crlf, "ken"))
    with open(os.path.join(crlf, "worksheet-check.toml"), "w", encoding="utf-8") as f:
        f.write('[c]\nbuild = ["cc", "-DFAULT_CRLF", "-o", "worksheet", "{sources}"]\n')
    done = grade(crlf, os.path.join(tmp, "crlf-out"), "--only", "transcript.typical")
    with open(os.path.join(tmp, "crlf-out", "index.html"), encoding="utf-8") as f:
        source = f.read()
    if done.returncode != 0 or "CR LF (\\r\\n)" not in source or "\\\\r" in source:
        fail("the class's page does not show the finding of CR LF as its report does")
    # A class of 300, made of copies of the records above (grading 300 would
    # take long): its page keeps to a few names an entry, and a size a browser
    # opens at once.
    many = os.path.join(tmp, "many")
    os.makedirs(os.path.join(many, "build"))
    records = list(records_of(out).values()) + list(records_of(os.path.join(tmp, "crlf-out")).values())
    for i in range(300):
        record = dict(records[i % len(records)], submission=f"student {i:03}")
        with open(os.path.join(many, "build", f"student_{i:03}.result.json"), "w",
                  encoding="utf-8") as f:
            json.dump(record, f)
    done = subprocess.run([checker, "--merge", many, "--out", os.path.join(tmp, "many-out")],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300,
                          check=False)
    if done.returncode != 0:
        fail(f"--merge of 300 records: exit status {done.returncode}: {done.stderr}")
    source = check_page(os.path.join(tmp, "many-out"), "a class of 300")
    size = len(source.encode("utf-8"))
    if size >= 300_000 or "CR LF (\\r\\n)" not in source:
        fail(f"the page of a class of 300 is {size} bytes, or lacks the finding of CR LF")
    bad = os.path.join(tmp, "bad.toml")
    with open(bad, "w", encoding="utf-8") as f:
        f.write('[c]\nbuild = "cc worksheet.c"\n')
    # A class file's numbers have the options' bounds; a recipe, only its placeholders.
    endless = os.path.join(tmp, "endless.toml")
    with open(endless, "w", encoding="utf-8") as f:
        f.write('build_timeout = 1e300\n')
    nosuch = os.path.join(tmp, "nosuch.toml")
    with open(nosuch, "w", encoding="utf-8") as f:
        f.write('[c]\nbuild = ["cc", "-o", "worksheet", "{nosuch}"]\n')

    # Usage errors: no submission, no OUT, OUT inside the submissions, class files.
    empty = os.path.join(tmp, "empty")
    os.mkdir(empty)
    for args, says in [([empty, "--out", out], "no submission"),
                       ([submissions], "--out is required"),
                       ([submissions, "--out", os.path.join(submissions, "ada", "out")], "inside"),
                       ([submissions, "--out", out, "--class-file", os.path.join(tmp, "none")],
                        "no such file"),
                       ([own, "--out", out, "--class-file", bad], "bad.toml:2: c.build"),
                       ([own, "--out", out, "--class-file", endless],
                        "endless.toml:1: build_timeout must be a number of seconds above 0 and "
                        "below 1000000"),
                       ([own, "--out", out, "--class-file", nosuch],
                        "nosuch.toml:2: c.build: {nosuch} is no placeholder"),
                       ([submissions, "--out", out, "--format", "text"],
                        "--format is not for --class"),
                       ([submissions, "--out", out, "--locale", "xx_XX.UTF-8"],
                        "--locale: no locale xx_XX.UTF-8 is installed here")]:
        done = subprocess.run([checker, "--class", *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60, check=False)
        if done.returncode != 2 or says not in done.stderr:
            fail(f"{args}: exit status {done.returncode}, {done.stderr!r}")
print("class check: a row for each of 10 submissions, full marks for the correct ones, "
      "the common finding named, nothing on the page acts")
