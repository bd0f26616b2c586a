// Points: a rubric gives each group of checks (or a single check) its share
// of the points, and each check's points are shared over the parts of the run
// it looks at (parts.h): a check that passed earns them all, one that failed
// those of the parts it got right. A strict rubric gives a failed check none.
#pragma once

#include "verdict/diagnose.h"

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Who may see a check's details, in Gradescope's words: `unsaid` where the
// rubric does not say.
enum class Visibility { unsaid, visible, hidden, after_due_date, after_published };
// Gradescope's word for it ("after_due_date"), or "" for unsaid.
const char* visibility_name(Visibility v);
// A learner's report shows a check whole only when it is visible (or unsaid):
// one that is hidden, for good or until later, is its id and status alone.
bool is_hidden(Visibility v);

struct Rubric {
    struct Entry {
        std::vector<std::string> keys; // groups or check ids
        double points = 0;
    };
    std::vector<Entry> entries;
    // [visibility]: a group's or a check's, by its key.
    std::vector<std::pair<std::string, Visibility>> visibility;
    bool strict = false; // a failed check earns nothing ([points] mode = "strict")
};

// Without --rubric: 100 points over the groups, the transcript and the prompts
// carrying most of them; the inputs of --input files share the random inputs'.
Rubric default_rubric();

// Reads a rubric from a TOML file ([points], a key for each group or check,
// and `mode`, "parts" or "strict"; and [visibility], if any, keyed like
// [points]). A file that does not parse, a key that names no check or group
// of `known`, points that are not a number of 0 or more, a mode of another
// name, or a visibility that Gradescope has not make `why` say so, with the
// file's name and line ("rubric.toml:3: ..."), and give an empty rubric.
Rubric read_rubric(const std::string& file, const std::set<std::string>& known, std::string& why);

double full_marks(const Rubric& rubric);

// The points that each check could earn and earned, in the order of the
// results, and who may see it: decided here once, for every report.
struct Score {
    double earned = 0;
    double worth = 0;
    Visibility visibility = Visibility::unsaid;
};
struct Scores {
    std::vector<Score> checks;
    double earned = 0;
    double worth = 0; // the rubric's total, wherever the checks ran
    bool strict = false;
    // What each part of the run earned, over all checks, of what it was worth
    // (a check's points shared equally over the parts it looks at).
    std::array<Score, part_count> parts{};
};

// An entry's points are shared equally among the checks it covers that ran
// or that the budget left unrun (a check's own entry wins over its group's);
// an unrun check earns nothing. The points of a check skipped as it cannot
// apply here go to the other checks of its entry; an entry whose checks were
// all skipped so, or not chosen, hands its points to the other entries in
// proportion to theirs.
// A check's visibility is its own key's, else its group's; it changes no points.
Scores score(const Rubric& rubric, const std::vector<Outcome>& results);
// The parts that lost points, each as "the message loop: 43.75 of 50", in the
// order of the run; none where the rubric is strict or nothing was lost.
std::vector<std::string> part_lines(const Scores& s);

// Points as they are written: "87", "86.5", "86.96"; and as a number, so rounded.
double rounded(double p);
std::string points(double p);
std::string score_line(const Scores& s); // "score: 87 of 100"
// The score line and, below it, indented, the part lines: each line ends with a line feed.
std::string score_lines(const Scores& s);
