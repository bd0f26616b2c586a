// --class: a whole class's folder of submissions graded in one command, each
// found by its files, built with its language's recipe and checked by this
// same checker; the class's table, page and each learner's reports in OUT.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Options;

// Grades the class that the options name; the exit status (0 when every
// submission has its row). `argv0`: how this checker was started.
int check_class(const Options& o, const char* argv0);

// One submission's row, as grades.csv and index.html show it.
struct Graded {
    std::string student;  // the folder's name, as it is
    std::string file;     // the safe name of its files in OUT ("ada", "x_y")
    std::string language; // "c", "python", ... or "" when none was found
    std::string error;    // why it was not graded, or "" when it was
    double score = 0;
    double max_score = 0;
    std::vector<std::pair<std::string, double>> groups; // points of each group, in table order
    std::vector<std::string> findings;                  // their titles, the most telling first
    std::vector<std::string> failed;                    // the ids of the checks that failed
};

// The table and the page of the class, from its rows in the order of their
// folders; `groups` names the groups of checks, in the table's order.
std::string grades_csv(const std::vector<Graded>& rows, const std::vector<std::string>& groups);
std::string class_page(const std::vector<Graded>& rows, const std::vector<std::string>& groups,
    const std::string& when);
