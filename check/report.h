// The reports: text for people, JUnit XML and JSON for machines, all written
// from the same verdicts, with one way of making bytes visible.
#pragma once

#include "cases.h"
#include "diagnose.h"
#include "judge.h"
#include "visible.h"

#include <string>
#include <string_view>
#include <vector>

// The output of visible() with its double quotes as they were (\" back to "),
// for formats that escape them in their own way (markup, YAML).
std::string plain_quotes(const std::string& shown);

// `text` with & < > " and ' written as references, for XML and HTML alike.
std::string escape_markup(std::string_view text);

struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0; // failures and the checker's own errors
    std::size_t skipped = 0;
    std::size_t unrun = 0; // of those skipped, the checks not made as the budget ran out
};
Counts count(const std::vector<Checked>& results);
std::string summary_line(const Counts& n); // "N passed, N failed, N skipped"

// One check in the text report: its line, and for a failure what went wrong;
// a failure that a finding explains (`finding`, from 1) is its line alone.
std::string text_item(const Checked& r, bool colour, std::size_t finding = 0);
// The text report's findings, numbered, each with the input that shows it.
std::string text_findings(const std::vector<Checked>& results, const Diagnosis& d);
std::string describe_input(const Case& c);
// A failure's details for a machine report (check `i` of the results), led
// by its finding.
std::string message(const Checked& r, const Diagnosis& d, std::size_t i);
// The ids of a finding's checks, a whole group said as one.
std::string finding_checks(const std::vector<Checked>& results, const Finding& f);

// Said once, after the checks, when a shell's own warnings were left out of
// standard error: where they come from, and what to type instead. `command` is
// as the user gave it, `path` the program found for its first word. "" if none.
std::string shell_note(const std::vector<Checked>& results, const std::vector<std::string>& command,
    const std::string& path);

// What the text report says when nothing could be checked: the reason, and the
// lines that a build wrote, if any.
std::string text_error(const std::string& error, const std::string& log);

struct Run; // formats.h: the results, the score, and what else a report says
std::string junit(const Run& run);
// One self-contained page that can run no script and load nothing.
std::string html(const Run& run);
std::string json(const Run& run); // Exercism's results, version 3

// A program that did not start its run at all: a run that gave no output and
// an exit status other than 0 (an interpreter whose script is missing).
bool did_not_start(const Observation& first);
