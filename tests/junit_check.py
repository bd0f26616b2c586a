#!/usr/bin/env python3
"""junit_check.py CHECKER PROGRAM: the JUnit and JSON reports of a program that
writes NUL bytes, bytes that are not UTF-8 and "]]>" must parse, strictly."""
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

checker, program = sys.argv[1:3]


def report(fmt):
    done = subprocess.run([checker, "--format", fmt, "--only", "transcript", program],
                          stdout=subprocess.PIPE, check=False)
    if done.returncode != 1:
        sys.exit(f"junit check: --format {fmt} exited with {done.returncode}, not 1")
    return done.stdout


suite = ET.fromstring(report("junit")).find("testsuite")
cases = suite.findall("testcase")
failed = [c for c in cases if c.find("failure") is not None]
if not cases or len(failed) != len(cases) or int(suite.get("failures")) != len(cases):
    sys.exit(f"junit check: {len(failed)} of {len(cases)} test cases failed, not all")
if "]]>" not in failed[0].find("system-out").text:
    sys.exit("junit check: the program's output is not in <system-out>")

results = json.loads(report("json").decode("utf-8", errors="strict"))
if results["status"] != "fail" or len(results["tests"]) != len(cases):
    sys.exit("junit check: the JSON report does not match the JUnit one")
print(f"junit check: both reports parse; {len(cases)} failures in each")
