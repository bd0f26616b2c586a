// The result of checking one program, as one record: its status, points and
// findings, each check's status and points, and what kept its runs apart.
// Written as versioned JSON (the format "result"), it is what --class reads
// of each submission, and what a teacher's own tools may read.
#pragma once

#include "verdict/diagnose.h"
#include "verdict/score.h"

#include <cstddef>
#include <string>
#include <vector>

// Everything a report is made of.
struct Run {
    std::string heading;          // the text report's first line
    std::string command;          // the command checked, as typed
    std::string isolation;        // what kept its runs apart, in words ("" before any ran)
    std::size_t planned = 0;      // the checks chosen
    std::vector<Outcome> results; // in the table's order
    Scores scores;
    std::string when;    // the date of the run, UTC
    Millis took{0};      // the whole run's wall time
    std::string error;   // why nothing could be checked, or "" when the checks ran
    std::string log;     // what a build that failed wrote
    std::string note;    // for the text report, before its summary line (shell_note())
    Diagnosis diagnosis; // the findings, from all the results
    bool colour = false; // the text report's words in colour (on a terminal)
};

struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0; // failures and the checker's own errors
    std::size_t skipped = 0;
    std::size_t unrun = 0;   // of those skipped, the checks not made: the grade is incomplete
    std::size_t lacking = 0; // of those, for want of what this machine lacks, not of time:
                             // worth their points, and earning none
};
Counts count(const std::vector<Outcome>& results);
std::string summary_line(const Counts& n); // "N passed, N failed, N skipped"

// The status of a whole check in the machine formats: "error" where nothing
// could be checked or the budget left checks not run, else "fail" or "pass".
std::string run_status(const Run& run);
// What the machine formats say of the whole check beside its status: why
// nothing could be checked (with a build's log), or the summary when the
// budget left checks not run; "" for neither.
std::string run_message(const Run& run);

constexpr int result_version = 1;

struct CheckResult {
    std::string id;
    std::string group;
    std::string status; // pass, fail, error or skip
    double score = 0;
    double max_score = 0;
    std::size_t finding = 0; // the number of the finding that explains it (from 1), or 0
    double time = 0;         // seconds
};

struct GroupResult {
    std::string name;
    double score = 0;
    double max_score = 0;
};

struct Result {
    int version = result_version;
    std::string status;  // pass, fail, or error (nothing checked, or checks not run)
    std::string message; // why nothing could be checked, or what was not run; "" for neither
    std::string command;
    std::string isolation;
    std::string when;
    double score = 0;
    double max_score = 0;
    double time = 0;                   // seconds, the whole check
    std::vector<GroupResult> groups;   // in the table's order
    std::vector<CheckResult> checks;   // in the table's order
    std::vector<std::string> findings; // their titles, the one that explains the most first
    // For each finding, the name of the rule that recognised it, or "" (absent
    // from records of before): what makes two programs' findings one mistake.
    std::vector<std::string> finding_rules;
    // A class's own, in the record of each submission (absent from a check's
    // record, and in records of before): the folder's name, its language,
    // and the digest of its files and of the class's options.
    std::string submission;
    std::string language;
    std::string digest;
    bool retry = false; // not graded for the checker's own reasons: to be graded again
};

Result result_of(const Run& run);
std::string to_json(const Result& result);
// The record in `text`; false with `why` when it is not one of this version.
bool from_json(const std::string& text, Result& result, std::string& why);
// The format "result": to_json(result_of(run)).
std::string result_report(const Run& run);
