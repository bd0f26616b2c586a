// Points from a rubric: the default one, or a TOML file of the teacher's.
#include "verdict/score.h"

#define TOML_HEADER_ONLY 1 // NOLINT(cppcoreguidelines-macro-usage): the library's own switch
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

Rubric default_rubric()
{
    return {{{{"transcript"}, 50}, {{"prompts"}, 15}, {{"streams"}, 10}, {{"random", "input"}, 10},
        {{"terminal"}, 5}, {{"limits"}, 5}, {{"locale"}, 5}}};
}

Rubric read_rubric(const std::string& file, const std::set<std::string>& known, std::string& why)
{
    const auto at = [&](const toml::source_region& where, const std::string& what) {
        why = file + ":" + std::to_string(where.begin.line) + ": " + what;
        return Rubric{};
    };
    if (!std::ifstream(file)) {
        why = file + ": " + std::strerror(errno);
        return {};
    }
    toml::table doc;
    try {
        doc = toml::parse_file(file);
    } catch (const toml::parse_error& e) {
        if (e.source().begin.line == 0) { // not read at all
            why = file + ": " + std::string(e.description());
            return {};
        }
        return at(e.source(), std::string(e.description()));
    }
    Rubric r;
    for (const auto& [name, node] : doc) {
        if (name.str() != "points" || !node.is_table()) {
            return at(name.source(),
                "a rubric has one table, [points], not \"" + std::string(name.str()) + "\"");
        }
    }
    const toml::table* table = doc["points"].as_table();
    if (table == nullptr) {
        why = file + ": no [points] table";
        return {};
    }
    for (const auto& [name, node] : *table) {
        const std::string key(name.str());
        if (known.count(key) == 0) {
            return at(name.source(), "no check or group is called \"" + key + "\" (see --list)");
        }
        if (node.is_table()) {
            return at(
                name.source(), "a check's id is written in quotes, as in \"" + key + ".ID\" = 5");
        }
        const std::optional<double> p = node.value<double>();
        if (!p || !node.is_number() || !std::isfinite(*p) || *p < 0 || *p > 1e9) {
            return at(node.source(), "the points of \"" + key + "\" must be a number of 0 or more");
        }
        r.entries.push_back({{key}, *p});
    }
    if (r.entries.empty()) {
        why = file + ": the [points] table names no check or group";
    }
    // Points are kept in hundredths: a rubric worth less than one is worth nothing.
    double worth = 0;
    for (const Rubric::Entry& e : r.entries) {
        worth += e.points;
    }
    if (why.empty() && worth < 0.01) {
        why = file + ": the [points] table is worth 0 points in all: nothing could be earned";
        return {};
    }
    return r;
}

double full_marks(const Rubric& rubric)
{
    double sum = 0;
    for (const Rubric::Entry& e : rubric.entries) {
        sum += e.points;
    }
    return sum;
}

namespace {

// Rounds the points `raw[i]` of the checks that `in` takes to hundredths in
// `cents`, so that they add up to `target`: each is rounded down, then the
// largest remainders get one more.
template<typename Take>
void share_out(
    const std::vector<double>& raw, std::vector<long long>& cents, long long target, const Take& in)
{
    std::vector<std::size_t> order;
    long long given = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (in(i)) {
            cents[i] = static_cast<long long>(std::floor(raw[i] * 100 + 1e-9));
            given += cents[i];
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return raw[a] * 100 - static_cast<double>(cents[a]) >
            raw[b] * 100 - static_cast<double>(cents[b]);
    });
    for (std::size_t k = 0; given < target && k < order.size(); ++k) {
        if (raw[order[k]] > 0) {
            ++cents[order[k]];
            ++given;
        }
    }
}

// Whether a check keeps its points in the total: every check but one skipped
// as it cannot apply here (the terminal on Windows, say). A check that the
// budget left unrun keeps them, and earns none: the grade is incomplete, and
// what did not run is not given to what ran.
bool counted(const Verdict& v)
{
    return v.status != Status::skip || v.unrun;
}

} // namespace

Scores score(const Rubric& rubric, const std::vector<Outcome>& results)
{
    // Each check goes to the entry of its own id, else to its group's.
    std::map<std::string, std::size_t> by_id;
    std::map<std::string, std::size_t> by_group;
    for (std::size_t e = 0; e < rubric.entries.size(); ++e) {
        for (const std::string& key : rubric.entries[e].keys) {
            by_id.emplace(key, e);
            by_group.emplace(key, e);
        }
    }
    const std::size_t none = rubric.entries.size();
    std::vector<std::size_t> entry(results.size(), none);
    std::vector<std::size_t> ran(rubric.entries.size(), 0);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Case& c = *results[i].c;
        const auto own = by_id.find(c.id);
        const auto group = by_group.find(c.group);
        entry[i] = own != by_id.end() ? own->second
            : group != by_group.end() ? group->second
                                      : none;
        if (entry[i] != none && counted(results[i].v)) {
            ++ran[entry[i]];
        }
    }
    // Entries whose checks all were skipped hand their points to the others.
    double live = 0;
    double dead = 0;
    for (std::size_t e = 0; e < rubric.entries.size(); ++e) {
        (ran[e] > 0 ? live : dead) += rubric.entries[e].points;
    }
    std::vector<double> raw(results.size(), 0);
    double sum = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (entry[i] == none || !counted(results[i].v)) {
            continue;
        }
        const double p = rubric.entries[entry[i]].points;
        raw[i] = (p + (live > 0 ? dead * p / live : 0)) / static_cast<double>(ran[entry[i]]);
        sum += raw[i];
    }
    // In hundredths, each rounded so that the checks that passed add up to the
    // rounded score and all of them to the rounded total (the largest
    // remainders get the hundredths left over): every format then gives the
    // same sums, test by test or in all.
    std::vector<long long> cents(results.size(), 0);
    double passed = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        passed += results[i].v.status == Status::pass ? raw[i] : 0;
    }
    const long long passed_cents = std::llround(passed * 100);
    share_out(raw, cents, passed_cents,
        [&](std::size_t i) { return results[i].v.status == Status::pass; });
    share_out(raw, cents, std::llround(sum * 100) - passed_cents,
        [&](std::size_t i) { return results[i].v.status != Status::pass; });
    long long given = 0;
    for (const long long c : cents) {
        given += c;
    }
    Scores s;
    s.checks.resize(results.size());
    long long earned = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        s.checks[i].worth = static_cast<double>(cents[i]) / 100;
        if (results[i].v.status == Status::pass) {
            s.checks[i].earned = s.checks[i].worth;
            earned += cents[i];
        }
    }
    s.worth = static_cast<double>(given) / 100;
    s.earned = static_cast<double>(earned) / 100;
    return s;
}

double rounded(double p)
{
    return std::round(p * 100) / 100;
}

std::string points(double p)
{
    std::array<char, 32> s{};
    std::snprintf(s.data(), s.size(), "%.2f", rounded(p));
    std::string t = s.data();
    while (t.back() == '0') {
        t.pop_back();
    }
    if (t.back() == '.') {
        t.pop_back();
    }
    return t == "-0" ? "0" : t;
}

std::string score_line(const Scores& s)
{
    return "score: " + points(s.earned) + " of " + points(s.worth);
}
