// A class's table and page: grades.csv and index.html, from a row for each submission.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
    std::vector<std::string> rules;  // of each finding, the rule that recognised it, or ""
    std::vector<std::string> failed; // the ids of the checks that failed
};

// The table and the page of the class, from its rows in the order of their
// folders; `groups` names the groups of checks, in the table's order.
std::string grades_csv(const std::vector<Graded>& rows, const std::vector<std::string>& groups);
std::string class_page(const std::vector<Graded>& rows, const std::vector<std::string>& groups,
    const std::string& when);
