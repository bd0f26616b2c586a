#!/usr/bin/env python3
"""formats_check.py CHECKER NOT_TEXT FLOOD CONTROL_BYTES: every machine format of
a program that writes NUL bytes, bytes that are not UTF-8 and "]]>" parses with
its own tool (JSON, XML) or passes a strict check of its grammar (TAP 13,
Markdown as text, HTML's tags); the Exercism results of a program that floods
its output keep to Exercism's limits (500 characters a test's output, the file
under 500 kB); and every report of a program that writes 3 MiB of bytes that
each take several in a report stays under 1 MB, says where it was cut, and
still parses."""
import html
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

checker, not_text, flood, control_bytes = sys.argv[1:5]
formats = ["json", "junit", "gradescope", "classroom", "tap", "markdown", "html", "result"]


def fail(why):
    sys.exit(f"formats check: {why}")


def run(args, status):
    done = subprocess.run([checker, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)
    if done.returncode != status:
        fail(f"{args} exited with {done.returncode}, not {status}: {done.stderr!r}")
    return done


def text(path):
    with open(path, "rb") as f:
        data = f.read()
    s = data.decode("utf-8", errors="strict")  # raises on invalid UTF-8
    bad = [c for c in s if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f]
    if bad:
        fail(f"{path} holds control characters {bad[:5]!r}")
    return s


def tap13(s):
    """A strict check of the TAP 13 grammar, for what the checker writes: the
    version, one plan, numbered test points in order, YAML blocks after them,
    directives, comments and "Bail out!"."""
    lines = s.split("\n")
    if lines.pop() != "":
        fail("TAP: the last line has no line feed")
    if lines[0] != "TAP version 13":
        fail(f"TAP: the first line is {lines[0]!r}")
    plan, numbers, i = None, [], 1
    point = re.compile(r"(not )?ok (\d+) - ((?:[^#\\]|\\[#\\]|\\(?=[^#\\]))*)(?: # (SKIP|TODO)(?: (.*))?)?")
    while i < len(lines):
        line = lines[i]
        m = re.fullmatch(r"1\.\.(\d+)(?: # .*)?", line)
        if m:
            if plan is not None or (numbers and i != len(lines) - 1):
                fail(f"TAP: a second plan, or one in the middle: {line!r}")
            plan = int(m.group(1))
        elif point.fullmatch(line):
            numbers.append(int(point.fullmatch(line).group(2)))
            if i + 1 < len(lines) and lines[i + 1] == "  ---":
                end = lines.index("  ...", i + 2)
                block = lines[i + 2:end]
                yaml_block(block)
                i = end
        elif line.startswith("Bail out!") or line.startswith("#"):
            pass
        else:
            fail(f"TAP: a line that is none of TAP's: {line!r}")
        i += 1
    if "Bail out!" not in s and (plan is None or numbers != list(range(1, plan + 1))):
        fail(f"TAP: plan {plan} for the test points {numbers[:5]}...")
    return numbers


def yaml_block(block):
    try:
        import yaml  # python3-yaml, where it is installed
        doc = yaml.safe_load("\n".join(block))
        if not isinstance(doc, dict) or "message" not in doc:
            fail(f"TAP: a YAML block without a message: {doc!r}")
        return
    except ImportError:
        pass
    literal = False
    for line in block:
        if literal and (line.startswith("    ") or line == ""):
            continue
        literal = False
        m = re.fullmatch(r"  ([a-z_]+): (.*)", line)
        if not m:
            fail(f"TAP: not a line of a YAML block: {line!r}")
        if m.group(2) == "|":
            literal = True
        else:
            json.loads(m.group(2))  # a double-quoted scalar, as JSON writes it


class Tags(html.parser.HTMLParser):
    """Each element of the page closed, in order (but those that are never closed)."""
    void = {"meta", "br", "img", "hr", "input", "link", "col"}

    def __init__(self):
        super().__init__()
        self.open = []

    def handle_starttag(self, tag, attrs):
        if tag not in self.void:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open.pop() != tag:
            fail(f"HTML: </{tag}> closes no <{tag}>")


def html_tags(s):
    tags = Tags()
    tags.feed(s)
    tags.close()
    if tags.open:
        fail(f"HTML: elements not closed: {tags.open[-5:]}")


with tempfile.TemporaryDirectory() as folder:
    path = {f: os.path.join(folder, "report." + f) for f in formats}
    reports = [a for f in formats for a in ("--report", f"{f}={path[f]}")]
    done = run([*reports, "--only", "transcript", not_text], 1)
    # The text report's first line says which isolation held (by default the
    # sandbox, unless one line on standard error says it was refused), and
    # every other report says the same.
    heading = done.stdout.decode("utf-8").split("\n")[0]
    isolation = heading[heading.find("; each run") + 2:]
    sandboxed = "each run sandboxed (user, PID, network and mount namespaces)"
    refused = "worksheet-check: the runs are not sandboxed: " in done.stderr.decode("utf-8")
    # The filter's words where this system gives one.
    held = isolation.removesuffix(", its system calls filtered")
    if "; each run" not in heading or (held == sandboxed) == refused:
        fail(f"the heading {heading!r} does not say the sandbox held, nor standard error why not: "
             f"{done.stderr!r}")

    results = json.loads(text(path["json"]))
    if results["version"] != 3 or results["status"] != "fail" or not results["tests"]:
        fail("the Exercism results are not a failure of version 3")
    for t in results["tests"]:
        if len(t["output"]) > 500 or "test_code" not in t:
            fail(f"Exercism test {t['name']}: output of {len(t['output'])} characters")

    suite = ET.fromstring(text(path["junit"])).find("testsuite")
    cases = suite.findall("testcase")
    if len(cases) != len(results["tests"]):
        fail("JUnit and Exercism do not have the same checks")
    if any(not c.get("classname").startswith("worksheet-check.") for c in cases):
        fail("a JUnit classname is not worksheet-check.GROUP")
    if '\\"' in "".join(c.find("failure").get("message") for c in cases):
        fail('a JUnit message has \\" where a quote is')
    props = {p.get("name"): p.get("value") for p in suite.find("properties")}
    # Each check fails at the same part, and keeps the others: one score in all formats.
    score = results["score"]
    if not 0 < score < 100 or \
            props != {"score": f"{score:g}", "max_score": "100", "isolation": isolation}:
        fail(f"JUnit properties {props}")
    if results["isolation"] != isolation:
        fail(f"JSON isolation {results['isolation']!r}")
    shown = re.search(r"<dt>Isolation</dt><dd>(.*?)</dd>", text(path["html"]))
    if not shown or html.unescape(shown.group(1)) != isolation:
        fail("the HTML page does not say which isolation was in force")

    gradescope = json.loads(text(path["gradescope"]))
    if gradescope["score"] != score or len(gradescope["tests"]) != len(cases):
        fail("Gradescope's results do not match")
    if any(t["status"] != "failed" or "]]>" not in t["output"] for t in gradescope["tests"]):
        fail("a Gradescope test is not failed with its report")

    classroom = json.loads(text(path["classroom"]))
    if classroom["version"] != 1 or classroom["status"] != "fail":
        fail("GitHub Classroom's result is not a failure of version 1")

    result = json.loads(text(path["result"]))
    if result["version"] != 1 or result["status"] != "fail" or result["score"] != score or \
            [c["id"] for c in result["checks"]] != [c["name"] for c in results["tests"]] or \
            any(c["status"] != "fail" or c["finding"] < 1 for c in result["checks"]) or \
            abs(sum(g["max_score"] for g in result["groups"]) - result["max_score"]) > 0.05:
        fail(f"the result record does not match the checks: {result}")

    numbers = tap13(text(path["tap"]))
    if len(numbers) != len(cases):
        fail(f"TAP has {len(numbers)} test points, not {len(cases)}")

    if "| transcript | 0 |" not in text(path["markdown"]):
        fail("the Markdown summary has no row for the transcript")

    flooded = os.path.join(folder, "flood.json")
    run(["--format", "json", "--output", flooded, flood], 1)
    size = os.path.getsize(flooded)
    results = json.loads(text(flooded))
    longest = max(len(t["output"]) for t in results["tests"])
    if size >= 500_000 or longest > 500:
        fail(f"the flood's Exercism results: {size} bytes, an output of {longest} characters")
    if not any(t["output"].endswith("Please limit to 500 chars.") for t in results["tests"]):
        fail("no output of the flood's says that it was cut")

    # Every report, on standard output or in a file.
    path = {f: os.path.join(folder, "control." + f) for f in formats + ["text"]}
    reports = [a for f in formats for a in ("--report", f"{f}={path[f]}")]
    run([*reports, "--output", path["text"], control_bytes], 1)
    sizes = {f: os.path.getsize(path[f]) for f in path}
    if max(sizes.values()) >= 1_000_000:
        fail(f"the reports of 3 MiB of such bytes take {sizes} bytes")
    json.loads(text(path["json"]))
    json.loads(text(path["gradescope"]))
    json.loads(text(path["classroom"]))
    json.loads(text(path["result"]))
    ET.fromstring(text(path["junit"]))
    tap13(text(path["tap"]))
    html_tags(text(path["html"]))
    for f in ["junit", "html", "json"]:  # those that the bound, or Exercism's, cuts here
        said = ("[cut short]", " more, not shown]", " more]</span>", "Output was truncated")
        if not any(words in text(path[f]) for words in said):
            fail(f"the {f} report does not say where it was cut")
print(f"formats check: {len(formats)} formats parse; {len(cases)} failures in each; the flood's "
      f"Exercism results take {size} bytes; the reports of 3 MiB of control bytes {sizes}")
