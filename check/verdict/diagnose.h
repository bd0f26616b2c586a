// The diagnosis: from all the verdicts, the findings. Failures that share a
// cause (a recognised mistake, the same crash or hang, or the same first
// difference) are one finding, told once in the learner's words.
#pragma once

#include "exercise/cases.h"
#include "exercise/words.h"
#include "verdict/judge.h"

#include <optional>
#include <string>
#include <vector>

// What one failure shows, for a rule to look at.
struct Evidence {
    const Case& c;    // the case that was run (for a locale check, the one that failed)
    const Verdict& v; // v.expected, v.seen.out, v.diff
};

// A mistake recognised in a failure. Words of ours only: nothing that the
// program wrote goes into them (the reports show its bytes, made visible).
struct Mistake {
    std::string rule;  // the name of the rule that recognised it
    std::string key;   // the same for each failure that the mistake explains
    std::string title; // one line, in the learner's words
    std::string hint;  // what to do, in the learner's language
};

// A named rule: what it recognises, and its words when it does.
struct Recogniser {
    const char* name;
    const char* recognises;
    std::optional<Mistake> (*match)(const Evidence& e, Language language);
};

// Every rule, in the order in which they are tried: the first that fires names
// the mistake.
const std::vector<Recogniser>& recognisers();
std::optional<Mistake> recognise(const Evidence& e, Language language);

// The hint of the check itself, if it applies to this failure: only where the
// first difference lies in the part of the transcript that the check is about
// (or the check is about the whole run). Empty when it does not apply.
std::string own_hint(const Evidence& e, Language language);

struct Finding {
    std::string title;
    std::string rule;                // the name of the rule that recognised it, or ""
    std::string hint;                // empty when the mistake is not recognised
    std::vector<std::size_t> checks; // indexes of the results it explains, in the table's order
    std::size_t shown = 0;           // the one whose input is the smallest
};

struct Diagnosis {
    std::vector<Finding> findings; // the one that explains the most checks first
    std::vector<std::size_t> of;   // for each result, the number of its finding (from 1), or 0
};

Diagnosis diagnose(const std::vector<Outcome>& results, Language language);
