// Points: a rubric gives each group of checks (or a single check) its share
// of the points, and the score of a run is what the checks that passed earn.
#pragma once

#include "verdict/diagnose.h"

#include <set>
#include <string>
#include <vector>

struct Rubric {
    struct Entry {
        std::vector<std::string> keys; // groups or check ids
        double points = 0;
    };
    std::vector<Entry> entries;
};

// Without --rubric: 100 points over the groups, the transcript and the prompts
// carrying most of them; the inputs of --input files share the random inputs'.
Rubric default_rubric();

// Reads a rubric from a TOML file ([points], a key for each group or check).
// A file that does not parse, a key that names no check or group of `known`,
// or points that are not a number of 0 or more make `why` say so, with the
// file's name and line ("rubric.toml:3: ..."), and give an empty rubric.
Rubric read_rubric(const std::string& file, const std::set<std::string>& known, std::string& why);

double full_marks(const Rubric& rubric);

// The points that each check could earn and earned, in the order of the results.
struct Score {
    double earned = 0;
    double worth = 0;
};
struct Scores {
    std::vector<Score> checks;
    double earned = 0;
    double worth = 0; // the rubric's total, wherever the checks ran
};

// An entry's points are shared equally among the checks it covers that ran
// or that the budget left unrun (a check's own entry wins over its group's);
// an unrun check earns nothing. The points of a check skipped as it cannot
// apply here go to the other checks of its entry; an entry whose checks were
// all skipped so, or not chosen, hands its points to the other entries in
// proportion to theirs.
Scores score(const Rubric& rubric, const std::vector<Outcome>& results);

// Points as they are written: "87", "86.5", "86.96"; and as a number, so rounded.
double rounded(double p);
std::string points(double p);
std::string score_line(const Scores& s); // "score: 87 of 100"
