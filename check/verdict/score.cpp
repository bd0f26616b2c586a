// Points from a rubric: the default one, or a TOML file of the teacher's.
#include "verdict/score.h"

#include "exercise/visible.h"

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
                {{"terminal"}, 5}, {{"limits"}, 5}, {{"locale"}, 5}},
        {}};
}

namespace {

// clang-format off
const std::array<std::pair<const char*, Visibility>, 4> visibility_names{{
    {"visible",         Visibility::visible},
    {"hidden",          Visibility::hidden},
    {"after_due_date",  Visibility::after_due_date},
    {"after_published", Visibility::after_published},
}};
// clang-format on

// Where `file` goes wrong, and what: "rubric.toml:3: ...".
std::string wrong_at(
    const std::string& file, const toml::source_region& where, const std::string& what)
{
    return file + ":" + std::to_string(where.begin.line) + ": " + what;
}

// What is wrong with a key of a table, or "": it names no check or group, or
// it is a check's id without quotes, which TOML reads as tables (`value`
// shows how to write one).
std::string wrong_key(const std::string& file, const toml::key& name, const toml::node& node,
    const std::set<std::string>& known, const char* value)
{
    const std::string key(name.str());
    if (known.count(key) == 0) {
        return wrong_at(
            file, name.source(), "no check or group is called \"" + key + "\" (see --list)");
    }
    if (node.is_table()) {
        return wrong_at(file, name.source(),
            "a check's id is written in quotes, as in \"" + key + ".ID\" = " + value);
    }
    return "";
}

// The [points] table's entries; `why` says what is wrong with it.
Rubric::Entry points_of(const std::string& file, const toml::key& name, const toml::node& node,
    const std::set<std::string>& known, std::string& why)
{
    const std::string key(name.str());
    why = wrong_key(file, name, node, known, "5");
    const std::optional<double> p = node.value<double>();
    if (why.empty() && (!p || !node.is_number() || !std::isfinite(*p) || *p < 0 || *p > 1e9)) {
        why = wrong_at(
            file, node.source(), "the points of \"" + key + "\" must be a number of 0 or more");
    }
    return {{key}, p.value_or(0)};
}

// A key of the [visibility] table and its value; `why` says what is wrong with it.
std::pair<std::string, Visibility> visibility_of(const std::string& file, const toml::key& name,
    const toml::node& node, const std::set<std::string>& known, std::string& why)
{
    const std::string key(name.str());
    why = wrong_key(file, name, node, known, "\"hidden\"");
    const std::optional<std::string> word = node.value<std::string>();
    for (const auto& [named, v] : visibility_names) {
        if (why.empty() && node.is_string() && word == named) {
            return {key, v};
        }
    }
    if (why.empty()) {
        why = wrong_at(file, node.source(),
            "the visibility of \"" + key +
                "\" must be \"visible\", \"hidden\", \"after_due_date\" or "
                "\"after_published\"" +
                (node.is_string() ? std::string(", not \"").append(visible(*word)).append("\"")
                                  : ""));
    }
    return {key, Visibility::unsaid};
}

// The rubric of the tables of `doc`; `why` says what is wrong with them.
Rubric rubric_of(const std::string& file, const toml::table& doc,
    const std::set<std::string>& known, std::string& why)
{
    for (const auto& [name, node] : doc) {
        if ((name.str() != "points" && name.str() != "visibility") || !node.is_table()) {
            why = wrong_at(file, name.source(),
                "a rubric's tables are [points] and [visibility], not \"" +
                    std::string(name.str()) + "\"");
            return {};
        }
    }
    const toml::table* table = doc["points"].as_table();
    if (table == nullptr) {
        why = file + ": no [points] table";
        return {};
    }
    Rubric r;
    for (const auto& [name, node] : *table) {
        if (name.str() == "mode") {
            const std::optional<std::string> mode = node.value<std::string>();
            if (!mode || (*mode != "parts" && *mode != "strict")) {
                why = wrong_at(
                    file, node.source(), R"(the mode of the points is "parts" or "strict")");
                return {};
            }
            r.strict = *mode == "strict";
            continue;
        }
        r.entries.push_back(points_of(file, name, node, known, why));
        if (!why.empty()) {
            return {};
        }
    }
    if (const toml::table* seen = doc["visibility"].as_table(); seen != nullptr) {
        for (const auto& [name, node] : *seen) {
            r.visibility.push_back(visibility_of(file, name, node, known, why));
            if (!why.empty()) {
                return {};
            }
        }
    }
    return r;
}

} // namespace

const char* visibility_name(Visibility v)
{
    for (const auto& [name, named] : visibility_names) {
        if (named == v) {
            return name;
        }
    }
    return "";
}

bool is_hidden(Visibility v)
{
    return v != Visibility::unsaid && v != Visibility::visible;
}

Rubric read_rubric(const std::string& file, const std::set<std::string>& known, std::string& why)
{
    if (!std::ifstream(file)) {
        why = file + ": " + std::strerror(errno);
        return {};
    }
    toml::table doc;
    try {
        doc = toml::parse_file(file);
    } catch (const toml::parse_error& e) {
        why = e.source().begin.line == 0 // not read at all
            ? file + ": " + std::string(e.description())
            : wrong_at(file, e.source(), std::string(e.description()));
        return {};
    }
    Rubric r = rubric_of(file, doc, known, why);
    if (!why.empty()) {
        return {};
    }
    if (r.entries.empty()) {
        why = file + ": the [points] table names no check or group";
        return {};
    }
    // Points are kept in hundredths: a rubric worth less than one is worth nothing.
    if (full_marks(r) < 0.01) {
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

// The parts that a check looks at and got wrong; a check with none of its
// own (the checker's error, a check not judged by parts) is how it ran.
PartsSeen parts_or_run(const Outcome& r)
{
    PartsSeen p = r.v.parts;
    if (p.judged.none() || (r.v.status != Status::pass && p.broken.none())) {
        p.judged = p.broken = Parts().set(static_cast<std::size_t>(Part::run));
        p.broken.reset(static_cast<std::size_t>(Part::run));
        p.broken.set(static_cast<std::size_t>(Part::run), r.v.status != Status::pass);
    }
    return p;
}

// Part `k`'s share of what the parts `of` are worth together.
double weight_in(const Parts& of, std::size_t k)
{
    double all = 0;
    for (std::size_t j = 0; j < part_count; ++j) {
        all += of.test(j) ? part_weight(static_cast<Part>(j)) : 0;
    }
    return part_weight(static_cast<Part>(k)) / all;
}

// What one entry's checks (those `in` it, that ran) lose by parts. Each part
// of the run is worth its share of every check that looks at it (`value`); a
// part that a check of the entry got wrong is lost to the entry (`cost`), once:
// each of its checks loses its share of that part, whether it showed the
// mistake or not. A check that failed outright (a strict rubric, the
// checker's own error) loses all of its worth, and costs no part more.
struct EntryLoss {
    std::vector<double> lost;               // by check
    std::array<double, part_count> value{}; // by part
    std::array<double, part_count> cost{};
};

EntryLoss losses(const Scores& s, const std::vector<Outcome>& results,
    const std::vector<PartsSeen>& seen, const std::vector<bool>& in)
{
    EntryLoss e;
    e.lost.assign(results.size(), 0);
    const auto outright = [&](std::size_t i) {
        return results[i].v.status != Status::pass &&
            (s.strict || results[i].v.status != Status::fail);
    };
    Parts wrong; // in the entry
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (in[i] && !outright(i)) {
            wrong |= seen[i].broken;
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (std::size_t k = 0; k < part_count && in[i]; ++k) {
            if (!seen[i].judged.test(k)) {
                continue;
            }
            const double share = s.checks[i].worth * weight_in(seen[i].judged, k);
            e.value[k] += share;
            if (wrong.test(k) || outright(i)) {
                e.cost[k] += share;
                e.lost[i] += share;
            }
        }
    }
    return e;
}

// Each check's earned points, in hundredths that add up to the rounded sum
// (none over its worth), and what each part earned of its worth.
void earn(Scores& s, const std::vector<Outcome>& results, const std::vector<std::size_t>& entry)
{
    std::vector<PartsSeen> seen;
    seen.reserve(results.size());
    for (const Outcome& r : results) {
        seen.push_back(parts_or_run(r));
    }
    std::vector<double> raw(results.size(), 0);
    std::vector<bool> in(results.size(), false);
    for (const std::size_t e : std::set<std::size_t>(entry.begin(), entry.end())) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            in[i] = entry[i] == e && results[i].v.status != Status::skip;
        }
        const EntryLoss loss = losses(s, results, seen, in);
        for (std::size_t i = 0; i < results.size(); ++i) {
            raw[i] += in[i] ? std::max(0.0, s.checks[i].worth - loss.lost[i]) : 0;
        }
        for (std::size_t k = 0; k < part_count; ++k) {
            s.parts[k].worth += loss.value[k];
            s.parts[k].earned += std::max(0.0, loss.value[k] - loss.cost[k]);
        }
    }
    double sum = 0;
    for (const double r : raw) {
        sum += r;
    }
    std::vector<long long> cents(results.size(), 0);
    share_out(raw, cents, std::llround(sum * 100), [](std::size_t) { return true; });
    long long earned = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        s.checks[i].earned = static_cast<double>(cents[i]) / 100;
        earned += cents[i];
    }
    s.earned = static_cast<double>(earned) / 100;
}

// Each check's visibility: its own id's, else its group's.
void set_visibility(const Rubric& rubric, const std::vector<Outcome>& results, Scores& s)
{
    const std::map<std::string, Visibility> by_key(
        rubric.visibility.begin(), rubric.visibility.end());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto own = by_key.find(results[i].c->id);
        const auto group = by_key.find(results[i].c->group);
        s.checks[i].visibility = own != by_key.end() ? own->second
            : group != by_key.end()                  ? group->second
                                                     : Visibility::unsaid;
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
    s.strict = rubric.strict;
    s.checks.resize(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        s.checks[i].worth = static_cast<double>(cents[i]) / 100;
    }
    s.worth = static_cast<double>(given) / 100;
    earn(s, results, entry);
    set_visibility(rubric, results, s);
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

std::vector<std::string> part_lines(const Scores& s)
{
    std::vector<std::string> v;
    if (s.strict || s.earned >= s.worth) {
        return v;
    }
    for (std::size_t k = 0; k < part_count; ++k) {
        const Score& p = s.parts[k];
        if (rounded(p.earned) < rounded(p.worth)) {
            std::string line = part_name(static_cast<Part>(k));
            line.append(": ").append(points(p.earned)).append(" of ").append(points(p.worth));
            v.push_back(line);
        }
    }
    return v;
}

std::string score_line(const Scores& s)
{
    return "score: " + points(s.earned) + " of " + points(s.worth);
}

std::string score_lines(const Scores& s)
{
    std::string text = score_line(s) + "\n";
    for (const std::string& line : part_lines(s)) {
        text.append("  ").append(line).append("\n");
    }
    return text;
}
