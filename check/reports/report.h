// The reports: text for people, JUnit XML and JSON for machines, all written
// from the same verdicts, with one way of making bytes visible.
#pragma once

#include "exercise/cases.h"
#include "exercise/visible.h"
#include "verdict/diagnose.h"
#include "verdict/judge.h"
#include "verdict/result.h"
#include "verdict/score.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A status in each format's words.
struct StatusLook {
    Status status;
    const char* word;       // of the text report, in its column ("FAIL ")
    const char* colour;     // of that word, as an SGR code ("1;31")
    const char* junit;      // the element inside a JUnit test case, or "" for none
    const char* css;        // the HTML page's class
    const char* html;       // the HTML page's word for it (markup)
    const char* gradescope; // a Gradescope test's status, or "" for none
};
const StatusLook& status_look(Status status);

// The checks whose details a learner's report leaves out: those that the
// rubric hides (Score::visibility). The default one hides nothing, as the
// teachers' formats (JSON, JUnit, the result, TAP) do.
class Hidden {
public:
    Hidden() = default;
    explicit Hidden(const Scores& s);
    [[nodiscard]] bool operator()(std::size_t i) const; // check `i` of the results
    // The check whose input a finding shows: its own unless it is hidden, else
    // the first of its checks that is not; none when all of them are hidden.
    [[nodiscard]] std::optional<std::size_t> example(const Finding& f) const;

private:
    std::vector<bool> hidden_;
};

// What a learner's report says of a hidden check beside its id, by its status:
// "a hidden check failed: its input is not shown".
std::string hidden_words(Status status);
// The title that stands for a finding of hidden checks alone.
extern const char* const hidden_finding;

// One check in the text report: its line, and for a failure what went wrong;
// a failure that a finding explains (`finding`, from 1) is its line alone, and
// a `hidden` check is its id and status.
std::string text_item(const Outcome& r, bool colour, std::size_t finding = 0, bool hidden = false);
// The text report's findings, numbered, each with the input that shows it
// (of a check that is not hidden).
std::string text_findings(
    const std::vector<Outcome>& results, const Diagnosis& d, const Hidden& hidden = {});
std::string describe_input(const Case& c);
// A failure's details for a machine report (check `i` of the results), led
// by its finding.
std::string message(const Outcome& r, const Diagnosis& d, std::size_t i);
// The ids of a finding's checks, a whole group said as one.
std::string finding_checks(const std::vector<Outcome>& results, const Finding& f);

// Said once, after the checks, when a shell's own warnings were left out of
// standard error: where they come from, and what to type instead. `command` is
// as the user gave it, `path` the program found for its first word. "" if none.
std::string shell_note(const std::vector<Outcome>& results, const std::vector<std::string>& command,
    const std::string& path);

// What the text report says when nothing could be checked: the reason, and the
// lines that a build wrote, if any.
std::string text_error(const std::string& error, const std::string& log);

// A program that did not start its run at all: a run that gave no output and
// an exit status other than 0 (an interpreter whose script is missing).
bool did_not_start(const Observation& first);
