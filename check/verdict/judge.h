// The judge: compares what was seen with what the case expects, and says
// what differs and why. Pure: no processes, no printing.
#pragma once

#include "exercise/cases.h"
#include "system/runner.h"
#include "verdict/parts.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class Status {
    pass,
    fail,
    skip,
    error, // the checker could not make the check: its own fault, not the program's
};

// A status's name in the result record and the machine-read reports ("pass").
const char* status_name(Status s);
// Whether a status counts as a failed check: a failure, or an error.
bool counts_as_failure(Status s);

// Where the output first differs from the expected: the line (from 0) and
// the byte within it.
struct Difference {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct Verdict {
    Status status = Status::pass;
    std::string summary;       // one line: what went wrong, or why it was skipped
    std::string note;          // of a check that passed: what it passed by
    std::string shell_warning; // the first of a shell's own warnings, left out of standard error
    std::vector<std::string> problems; // each thing that went wrong, in words
    std::vector<std::string> hints;
    std::string expected;               // the expected output, where it was compared
    std::vector<LongRun> expected_runs; // of expected: its long runs, counted as the run's are
    std::optional<Difference> diff;
    const Case* ran = nullptr;         // the case whose run this is (a locale check has many)
    std::shared_ptr<const Case> owned; // that case, when it was made for the run (a random input)
    Observation seen;
    std::string context;         // what the run was, where the check has many
    std::size_t output_size = 0; // of seen.out, before a passed check's was cut
    Millis took{0};              // all of the check's runs together
    bool unrun = false;          // skipped as not made: the grade is incomplete
    bool lacking = false;        // of those: not the budget's doing, but this machine lacks
                                 // what it needs (a locale that could not be made)
    PartsSeen parts;             // the parts of the run it looks at, and those it got wrong
};

// A check's result: the case that was run, and its verdict.
struct Outcome {
    const Case* c;
    Verdict v;
};

Verdict judge(const Case& c, Observation observed, const Platform& platform);

// Splits after each line feed; a last piece without one is a line of its own.
std::vector<std::string_view> lines(std::string_view text);

// The first difference between two texts, if any.
std::optional<Difference> first_difference(std::string_view expected, std::string_view actual);
// The line and column of byte `at` of `text`.
Difference difference_at(std::string_view text, std::size_t at);
