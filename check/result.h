// The result of checking one program, as one record: its status, points and
// findings, each check's status and points, and what kept its runs apart.
// Written as versioned JSON (the format "result"), it is what --class reads
// of each submission, and what a teacher's own tools may read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Run;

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
};

Result result_of(const Run& run);
std::string to_json(const Result& result);
// The record in `text`; false with `why` when it is not one of this version.
bool from_json(const std::string& text, Result& result, std::string& why);
// The format "result": to_json(result_of(run)).
std::string result_report(const Run& run);
