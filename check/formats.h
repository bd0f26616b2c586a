// The formats that a report can be written in, as a table, and the one table
// of what each status is called in them.
#pragma once

#include "judge.h"
#include "report.h"
#include "score.h"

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
    const char* exercism;   // a test's status in Exercism's and GitHub Classroom's results
    bool failure;           // counts as a failure
};
const StatusLook& status_look(Status status);

// Everything a report is made of.
struct Run {
    std::string heading;          // the text report's first line
    std::string command;          // the command checked, as typed
    std::string isolation;        // what kept its runs apart, in words ("" before any ran)
    std::size_t planned = 0;      // the checks chosen
    std::vector<Checked> results; // in the table's order
    Scores scores;
    std::string when;    // the date of the run, UTC
    Millis took{0};      // the whole run's wall time
    std::string error;   // why nothing could be checked, or "" when the checks ran
    std::string log;     // what a build that failed wrote
    std::string note;    // for the text report, before its summary line (shell_note())
    Diagnosis diagnosis; // the findings, from all the results
    bool colour = false; // the text report's words in colour (on a terminal)
};

struct Format {
    const char* name;
    std::string (*begin)(const Run& run); // before the first check (the checks are not done)
    // One check done, the `number`th (from 1); null when the format writes all at the end.
    std::string (*item)(const Checked& r, std::size_t number, bool colour);
    std::string (*end)(const Run& run);
};
// The format called `name`, or null.
const Format* format_named(std::string_view name);
std::vector<std::string> format_names();

// The whole report in `format`, of checks that are done.
std::string whole(const Format& format, const Run& run);

// The status of a whole check in the machine formats: "error" where nothing
// could be checked or the budget left checks not run, else "fail" or "pass".
std::string run_status(const Run& run);
// What the machine formats say of the whole check beside its status: why
// nothing could be checked (with a build's log), or the summary when the
// budget left checks not run; "" for neither.
std::string run_message(const Run& run);

// The reports of one run: one on standard output (or none), written as the
// checks are done, and files, each written whole at the end.
class Reports {
public:
    Run run;

    // `on_stdout` may be null; each file is a format and a path.
    Reports(const Format* on_stdout, std::vector<std::pair<const Format*, std::string>> files);
    // Why a file could not be written, at once, before the checks (its folder
    // is missing or not writable), or "" when each can; leaves out those that
    // cannot.
    std::string unwritable();
    void begin(bool colour);     // before the first check
    void item(const Checked& r); // one check done, in the table's order
    // The checks are done: the end of the report on standard output, and every
    // file. False when one could not be written (said on standard error).
    bool finish();
    // Nothing could be checked: every report says so, with `reason` (and a
    // build's `log`) and the score 0. On standard output the text report is
    // left out unless there is a log to show: the one line on standard error
    // says it all.
    void nothing(const std::string& reason, const std::string& log);

private:
    [[nodiscard]] bool write_files() const;

    const Format* on_stdout_;
    std::vector<std::pair<const Format*, std::string>> files_;
    bool colour_ = false;
    std::size_t done_ = 0;
};

// Writes `text` to `path` whole or not at all: to a temporary name in the same
// folder, then renamed over `path`. Returns false and sets `why` when it could not.
bool write_whole(const std::string& path, const std::string& text, std::string& why);

// The new machine formats (the others are in report.h).
std::string gradescope(const Run& run);
std::string classroom(const Run& run);
std::string tap_begin(const Run& run);
std::string tap_item(const Checked& r, std::size_t number, bool colour);
std::string tap_end(const Run& run);
std::string markdown(const Run& run);
