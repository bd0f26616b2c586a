// The formats that a report can be written in, as a table, and the one table
// of what each status is called in them.
#pragma once

#include "reports/report.h"
#include "verdict/judge.h"
#include "verdict/result.h"
#include "verdict/score.h"

#include <string>
#include <string_view>
#include <vector>

struct Format {
    const char* name;
    std::string (*begin)(const Run& run); // before the first check (the checks are not done)
    // One check done, the `number`th (from 1); null when the format writes all at the end.
    // `keep`: the bytes kept of each text from the program (bound.h).
    std::string (*item)(const Outcome& r, std::size_t number, bool colour, std::size_t keep);
    std::string (*end)(const Run& run, std::size_t keep);
};
// The format called `name`, or null.
const Format* format_named(std::string_view name);
std::vector<std::string> format_names();

// The whole report in `format`, of checks that are done, within the bound of
// every report (bound.h).
std::string whole(const Format& format, const Run& run);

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
    void item(const Outcome& r); // one check done, in the table's order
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

// The new machine formats (the others are in report.h).
std::string gradescope(const Run& run, std::size_t keep);
std::string classroom(const Run& run, std::size_t keep);
std::string tap_begin(const Run& run);
std::string tap_item(const Outcome& r, std::size_t number, bool colour, std::size_t keep);
std::string tap_end(const Run& run, std::size_t keep);
std::string markdown(const Run& run, std::size_t keep);
