#!/usr/bin/env python3
"""html_check.py CHROMIUM CHECKER FAULTY MARKUP SCREENSHOT: the HTML report,
rendered by a real browser. For FAULTY (a program with one fault), the page
leads with its findings and an index of the failed checks, holds a section for
each check, the failure open with its differing line marked and a hint, and no
backtick; for MARKUP (a program whose output and standard error hold
script and markup), nothing of that acts: the title stays, no script or image
comes to be, and every section still renders. SCREENSHOT gets a picture of
the first failing check of FAULTY's report."""
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

chromium, checker, faulty, markup, screenshot = sys.argv[1:6]
TITLE = "worksheet-check report"


def fail(message):
    sys.exit(f"html check: {message}")


def browser(*args):
    flags = ["--headless", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run",
             "--hide-scrollbars", "--user-data-dir=" + tempfile.mkdtemp(prefix="html-check-")]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    done = subprocess.run([chromium, *flags, *args], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=120, check=False)
    if done.returncode != 0:
        fail(f"{chromium} exited with {done.returncode}")
    return done.stdout.decode("utf-8")


class Page(html.parser.HTMLParser):
    """What the rendered page holds: its title, sections, marks and hints."""

    def __init__(self):
        super().__init__()
        self.title, self.in_title = "", False
        self.sections, self.open_failures, self.marks, self.hints = [], 0, 0, 0
        self.scripts, self.images, self.in_differs = 0, 0, False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "") or ""
        if tag == "title":
            self.in_title = True
        elif tag == "details" and "check" in cls:
            self.sections.append(a.get("id"))
            self.open_failures += "fail" in cls and "open" in a
        elif tag == "tr":
            self.in_differs = "differs" in cls
        elif tag == "mark" and self.in_differs:
            self.marks += 1
        elif tag == "p" and "hint" in cls:
            self.hints += 1
        elif tag == "script":
            self.scripts += 1
        elif tag == "img":
            self.images += 1

    def handle_endtag(self, tag):
        self.in_title = self.in_title and tag != "title"

    def handle_data(self, data):
        if self.in_title:
            self.title += data


def report(program, out):
    done = subprocess.run([checker, "--format", "html", "--output", out, "--skip", "limits",
                           "--skip", "random", program], check=False)
    if done.returncode != 1:
        fail(f"the checker exited with {done.returncode} for {program}, not 1")
    listed = subprocess.run([checker, "--list", "--skip", "limits", "--skip", "random"],
                            stdout=subprocess.PIPE, text=True, check=True).stdout
    return [line.split(" ")[0] for line in listed.splitlines()]


with tempfile.TemporaryDirectory() as tmp:
    page_of_faulty = os.path.join(tmp, "faulty.html")
    ids = report(faulty, page_of_faulty)
    page = Page()
    page.feed(browser("--dump-dom", "file://" + page_of_faulty))
    if page.sections != ids:
        fail(f"the page has {len(page.sections)} sections, not one for each of {len(ids)} checks")
    if page.open_failures == 0 or page.marks < 2 or page.hints == 0:
        fail(f"open failures {page.open_failures}, marked bytes {page.marks}, hints {page.hints}")
    with open(page_of_faulty, encoding="utf-8") as f:
        source = f.read()
    # The findings lead, each linking to its checks; code is set as code, not in backticks.
    if "<li id='finding-1'>" not in source or source.find("id='finding-1'") > source.find(
            "<details"):
        fail("the page does not lead with its findings")
    if "<nav class='failed'>" not in source or "`" in source:
        fail("no index of the failed checks, or a backtick on the page")
    # The picture: a short report, with one check that passes and one that fails.
    picture = os.path.join(tmp, "picture.html")
    shutil.copy(faulty, os.path.join(tmp, "a.out"))
    subprocess.run([checker, "--format", "html", "--output", picture, "--only",
                    "transcript.typical", "--only", "transcript.count-on-name-line", "./a.out"],
                   cwd=tmp, check=False)
    browser("--window-size=900,900", "--screenshot=" + screenshot, "file://" + picture)

    page_of_markup = os.path.join(tmp, "markup.html")
    ids = report(markup, page_of_markup)
    with open(page_of_markup, encoding="utf-8") as f:
        source = f.read()
    if "<script" in source or "<img" in source:
        fail("the report's source holds the program's markup unescaped")
    page = Page()
    page.feed(browser("--dump-dom", "file://" + page_of_markup))
    if page.title != TITLE or page.scripts or page.images:
        fail(f"the program's output acted: title {page.title!r}, {page.scripts} scripts, "
             f"{page.images} images")
    if page.sections != ids:
        fail(f"the page renders {len(page.sections)} of {len(ids)} sections")
print(f"html check: both reports render in {os.path.basename(chromium)}; nothing in the "
      f"program's output acts; a screenshot is in {screenshot}")
