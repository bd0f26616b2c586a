#!/usr/bin/env python3
"""html_check.py CHROMIUM CHECKER FAULTY MARKUP NO_LAST_LINE_FEED LARGEST SCREENSHOT:
the HTML report,
rendered by a real browser. For FAULTY (a program with one fault), the page
leads with its findings and an index of the failed checks, holds a section for
each check, the failure open with its differing line marked and a hint, and no
backtick; for MARKUP (a program whose output and standard error hold
script and markup), nothing of that acts: the title stays, no script or image
comes to be, and every section still renders. Every table has a caption,
fixed columns and headers of a scope; a finding lists its first 5 checks and
folds the rest; code in words breaks only at a space; the mark of a line's
end (NO_LAST_LINE_FEED's) says so in words; the page of LARGEST (a program
that fails every check, writing megabytes of control bytes) is under 150 kB.
SCREENSHOT gets a picture of the first failing check of FAULTY's report."""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

chromium, checker, faulty, markup, no_last_line_feed, largest, screenshot = sys.argv[1:8]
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


class Structure(html.parser.HTMLParser):
    """The page's tables (caption, columns, the scope of each header), its
    findings' lists of checks, and its marks of a line's end."""

    def __init__(self):
        super().__init__()
        self.tables, self.lists, self.ends, self.stack = [], [], [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class") or ""
        if tag == "table":
            self.tables.append({"first": None, "scopes": []})
        elif self.tables and tag in ("caption", "colgroup") and self.tables[-1]["first"] is None:
            self.tables[-1]["first"] = tag
        elif self.tables and tag in ("thead", "tbody"):
            self.tables[-1]["in"] = tag
        elif self.tables and tag == "th":
            self.tables[-1]["scopes"].append((self.tables[-1].get("in"), a.get("scope")))
        elif tag == "p" and cls == "checks":
            self.lists.append({"said": "", "shown": 0, "folded": 0, "summary": ""})
            self.stack.append("checks")
        elif tag == "details" and cls == "more":
            self.stack.append("more")
        elif tag == "summary" and self.stack[-1:] == ["more"]:
            self.stack.append("summary")
        elif tag == "a" and self.stack[-1:] == ["checks"]:
            self.lists[-1]["shown"] += 1
        elif tag == "a" and self.stack[-1:] == ["more"]:
            self.lists[-1]["folded"] += 1
        elif tag == "mark" and cls == "end":
            self.ends.append("")
            self.stack.append("end")

    def handle_endtag(self, tag):
        if (tag, self.stack[-1:]) in (("p", ["checks"]), ("details", ["more"]),
                                      ("summary", ["summary"]), ("mark", ["end"])):
            self.stack.pop()

    def handle_data(self, data):
        if self.stack[-1:] == ["checks"]:
            self.lists[-1]["said"] += data
        elif self.stack[-1:] == ["summary"]:
            self.lists[-1]["summary"] += data
        elif self.stack[-1:] == ["end"]:
            self.ends[-1] += data


def structure(source):
    page = Structure()
    page.feed(source)
    for t in page.tables:
        if t["first"] != "caption" or any(s != ("col" if where == "thead" else "row")
                                          for where, s in t["scopes"]):
            fail(f"a table without its caption first, or a header without its scope: {t}")
    if source.count("<table") != source.count("<colgroup>") or \
            "table-layout: fixed" not in source:
        fail("a table whose columns do not keep their widths")
    for c in page.lists:
        n = int(re.search(r"\((\d+)\)", c["said"]).group(1))
        if c["shown"] != min(n, 5) or c["folded"] != max(n - 5, 0) or \
                (n > 5 and c["summary"] != f"and {n - 5} more check{'s' if n > 6 else ''}"):
            fail(f"a finding's checks are not its first 5 and the rest folded: {c}")
    # Code breaks where it has a space, never inside a word (in a hint: rang|e(31));
    # only the program's own lines, in their cells, may break anywhere.
    for rule in re.findall(r"([^{}]*)\{([^}]*)\}", source[source.find("<style>"):source.find("</style>")]):
        if re.search(r"break-all|anywhere", rule[1]) and not \
                all(re.search(r"\btd\b|\.input\b", sel) for sel in rule[0].split(",")):
            fail(f"the style breaks words inside: {rule}")
    return page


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
    if not structure(source).lists:
        fail("no finding lists its checks")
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

    # Where a line ends before the expected one does, the mark of its end says so in words.
    ends = os.path.join(tmp, "ends.html")
    subprocess.run([checker, "--format", "html", "--output", ends, "--only", "transcript.end-empty",
                    no_last_line_feed], stdout=subprocess.DEVNULL, check=False)
    with open(ends, encoding="utf-8") as f:
        marks = structure(f.read()).ends
    if not marks or any("the line ends here" not in m for m in marks):
        fail(f"the marks of a line's end say nothing a screen reader reads: {marks}")
    # The largest page: every check, each failing with megabytes of control bytes.
    largest_page = os.path.join(tmp, "largest.html")
    subprocess.run([checker, "--format", "html", "--output", largest_page, largest],
                   stdout=subprocess.DEVNULL, check=False)
    with open(largest_page, encoding="utf-8") as f:
        source = f.read()
    size = len(source.encode("utf-8"))
    if size >= 150_000 or "[cut short]" in source:
        fail(f"the page of every check failing is {size} bytes, or its words are cut short")
    structure(source)
print(f"html check: both reports render in {os.path.basename(chromium)}; nothing in the "
      f"program's output acts; the largest page is {size} bytes; a screenshot is in {screenshot}")
