// The formats of a report, as a table, and the graders' own formats: Gradescope,
// GitHub Classroom, TAP and Markdown. Every byte from the program passes
// through visible() first; JSON is made with its library, never by hand.
#include "reports/formats.h"

#include "reports/bound.h"
#include "reports/report_html.h"
#include "reports/report_machine.h"
#include "system/files.h"
#include "system/output.h"
#include "verdict/result.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& doc)
{
    // Everything is valid UTF-8 already (visible()); replace, should anything not be.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Points as a JSON number: a whole one when they are whole.
Json amount(double p)
{
    const double r = rounded(p);
    return r == std::floor(r) ? Json(static_cast<long long>(r)) : Json(r);
}

// A string as JSON writes it, which YAML reads as a double-quoted scalar.
std::string quoted(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Case& ran(const Outcome& r)
{
    return r.v.ran != nullptr ? *r.v.ran : *r.c;
}

// What nothing checked says, with a build's output (its first `keep` bytes).
std::string problem(const Run& run, std::size_t keep)
{
    return plain_quotes(visible(run.error)) +
        (run.log.empty() ? "" : "\n\n" + cut_short(visible(run.log, true), keep));
}

// --- text ---------------------------------------------------------------------------

std::string text_begin(const Run& run)
{
    return run.heading + "\n";
}

// The findings lead, so the checks are written once all are done: a failure
// that a finding explains is then one line.
std::string text_end(const Run& run, std::size_t keep)
{
    if (!run.error.empty()) {
        return text_error(run.error, run.log) + score_line(run.scores) + "\n";
    }
    const Hidden hidden(run.scores);
    std::string s = text_findings(run.results, run.diagnosis, hidden);
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        s += cut_short(text_item(run.results[i], run.colour, run.diagnosis.of[i], hidden(i)), keep);
    }
    return s + run.note + summary_line(count(run.results)) + "\n" + score_lines(run.scores);
}

// --- TAP -----------------------------------------------------------------------

// A test point's description: one line, with # and \ escaped as TAP reads them.
std::string tap_text(const std::string& text)
{
    std::string s;
    for (const char c : plain_quotes(visible(text))) { // each \ is \\ already
        s += c == '#' ? "\\#" : std::string(1, c);
    }
    return s;
}

std::string yaml_line(const char* key, const std::string& value)
{
    return std::string("  ") + key + ": " + quoted(value) + "\n";
}

// The first line that differs, expected or actual, as the text report shows it.
std::string differing(const Verdict& v, bool actual)
{
    const std::string& text = actual ? v.seen.out : v.expected;
    const auto all = lines(text);
    std::size_t caret = 0;
    return v.diff->line < all.size()
        ? shown(all[v.diff->line], v.diff->column, 200, caret,
              runs_within(text, all[v.diff->line], actual ? v.seen.left_out : v.expected_runs))
        : "(the end of the output)";
}

// --- Markdown ---------------------------------------------------------------------

// Text in Markdown: every byte that could start markup escaped (within a line
// that starts with words of ours, as each line here does).
std::string md(const std::string& text)
{
    std::string s;
    for (const char c : plain_quotes(visible(text))) {
        if (std::string_view("\\`*_[]<>|#!~&").find(c) != std::string_view::npos) {
            s += '\\';
        }
        s += c;
    }
    return s;
}

// A fenced block that no run of backticks in `text` can close.
std::string fenced(const std::string& text)
{
    std::size_t longest = 0;
    std::size_t streak = 0;
    for (const char c : text) {
        streak = c == '`' ? streak + 1 : 0;
        longest = std::max(longest, streak);
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    return fence + "text\n" + text + (text.empty() || text.back() == '\n' ? "" : "\n") + fence +
        "\n";
}

// The result record, with its message (a build's log) cut to `keep` bytes.
std::string result_kept(const Run& run, std::size_t keep)
{
    Result r = result_of(run);
    r.message = cut_short(r.message, keep);
    return to_json(r);
}

// clang-format off
const std::array<Format, 9> formats{{
    {"text",       text_begin, nullptr,    text_end},
    {"junit",      nullptr,    nullptr,    junit},
    {"json",       nullptr,    nullptr,    json},
    {"html",       nullptr,    nullptr,    html},
    {"gradescope", nullptr,    nullptr,    gradescope},
    {"classroom",  nullptr,    nullptr,    classroom},
    {"tap",        tap_begin,  tap_item,   tap_end},
    {"markdown",   nullptr,    nullptr,    markdown},
    {"result",     nullptr,    nullptr,    result_kept},
}};
// clang-format on

} // namespace

const Format* format_named(std::string_view name)
{
    const auto* const found = std::find_if(
        formats.begin(), formats.end(), [&](const Format& f) { return f.name == name; });
    return found == formats.end() ? nullptr : found;
}

std::vector<std::string> format_names()
{
    std::vector<std::string> names;
    names.reserve(formats.size());
    for (const Format& f : formats) {
        names.emplace_back(f.name);
    }
    return names;
}

std::string whole(const Format& format, const Run& run)
{
    return within(report_bytes, [&](std::size_t keep) {
        std::string s = format.begin != nullptr ? format.begin(run) : "";
        if (format.item != nullptr) {
            for (std::size_t i = 0; i < run.results.size(); ++i) {
                s += format.item(run.results[i], i + 1, false, keep);
            }
        }
        return s + format.end(run, keep);
    });
}

Reports::Reports(const Format* on_stdout, std::vector<std::pair<const Format*, std::string>> files)
    : on_stdout_(on_stdout)
    , files_(std::move(files))
{
}

std::string Reports::unwritable()
{
    std::string why;
    std::vector<std::pair<const Format*, std::string>> kept;
    for (auto& file : files_) {
        const std::filesystem::path folder = std::filesystem::path(file.second).parent_path();
        const std::string named = folder.empty() ? "." : folder.string();
        std::error_code e;
        const bool is_folder = std::filesystem::is_directory(named, e);
        std::string refused;
        const bool writable = is_folder && can_write(file.second, refused);
        // Two reports to one file would leave only the last; a folder cannot be one.
        const bool twice = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
            std::error_code same;
            return k.second == file.second ||
                std::filesystem::equivalent(k.second, file.second, same);
        });
        const bool a_folder = std::filesystem::is_directory(file.second, e);
        if (writable && !twice && !a_folder) {
            kept.push_back(file);
        } else if (why.empty()) {
            why = "cannot write " + file.second + ": " +
                (twice             ? std::string("another report goes to that file too")
                        : a_folder ? std::string("that is a folder")
                        : !is_folder
                        ? "there is no folder " + named
                        : "no file can be made in " + named + " (" + refused.append(")"));
        }
    }
    // Nor the first of two to one file: what was there before is kept.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                   [&](const auto& k) {
                       return std::count_if(files_.begin(), files_.end(),
                                  [&](const auto& f) { return f.second == k.second; }) > 1;
                   }),
        kept.end());
    files_ = std::move(kept);
    return why;
}

void Reports::begin(bool colour)
{
    colour_ = colour;
    if (on_stdout_ != nullptr && on_stdout_->begin != nullptr) {
        std::cout << on_stdout_->begin(run) << std::flush;
    }
}

void Reports::item(const Outcome& r)
{
    ++done_;
    if (on_stdout_ != nullptr && on_stdout_->item != nullptr) {
        // Written before the others are done: each check within its share of the bound.
        const std::size_t share = report_bytes / std::max<std::size_t>(run.planned, 1);
        std::cout << within(share, [&](std::size_t keep) {
            return on_stdout_->item(r, done_, colour_, keep);
        }) << std::flush;
    }
}

bool Reports::finish()
{
    bool written = true;
    if (on_stdout_ != nullptr) {
        run.colour = colour_; // on standard output alone
        std::cout << within(report_bytes, [&](std::size_t keep) {
            return on_stdout_->end(run, keep);
        }) << std::flush;
        run.colour = false;
        if (!std::cout) {
            std::cerr << "worksheet-check: the report could not be written\n";
            written = false;
        }
    }
    return write_files() && written;
}

void Reports::nothing(const std::string& reason, const std::string& log)
{
    run.error = reason;
    run.log = log;
    run.results.clear();
    run.scores = Scores{{}, 0, run.scores.worth};
    if (on_stdout_ != nullptr && (std::string_view(on_stdout_->name) != "text" || !log.empty())) {
        std::cout << whole(*on_stdout_, run) << std::flush;
    }
    static_cast<void>(write_files()); // each failure is said on standard error
}

bool Reports::write_files() const
{
    bool written = true;
    for (const auto& [format, path] : files_) {
        std::string why;
        if (!write_whole(path, whole(*format, run), why)) {
            std::cerr << "worksheet-check: " << why << "\n";
            written = false;
        }
    }
    return written;
}

// --- Gradescope -------------------------------------------------------------------------

// The text report's findings without the heading of the checks after them:
// what every learner reads, so a hidden check's input is left out.
std::string findings_alone(const Run& run)
{
    std::string s = text_findings(run.results, run.diagnosis, Hidden(run.scores));
    const std::string checks = "Checks:\n";
    if (s.size() >= checks.size() &&
        s.compare(s.size() - checks.size(), checks.size(), checks) == 0) {
        s.resize(s.size() - checks.size());
    }
    return s.empty() ? "" : "\n" + s;
}

std::string gradescope(const Run& run, std::size_t keep)
{
    Json doc;
    doc["score"] = amount(run.scores.earned);
    doc["max_score"] = amount(run.scores.worth);
    doc["execution_time"] = rounded(static_cast<double>(run.took.count()) / 1000);
    if (!run.error.empty()) {
        doc["output"] = "Nothing could be checked: " + problem(run, keep) + "\n" +
            score_line(run.scores) + "\n";
        doc["output_format"] = "text";
        doc["tests"] = Json::array();
        return dump(doc);
    }
    // The summary, and each mistake once: what a learner reads first.
    doc["output"] = summary_line(count(run.results)) + "\n" + score_lines(run.scores) +
        cut_short(findings_alone(run), keep);
    doc["output_format"] = "text";
    Json tests = Json::array();
    std::map<std::string, std::size_t> in_group;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const Outcome& r = run.results[i];
        const Score& s = run.scores.checks[i];
        Json t;
        t["name"] = r.c->id + ": " + visible(r.c->description);
        t["number"] = r.c->group + "." + std::to_string(++in_group[r.c->group]);
        t["score"] = amount(s.earned);
        t["max_score"] = amount(s.worth);
        const char* status = status_look(r.v.status).gradescope;
        if (*status != '\0') {
            t["status"] = status;
        }
        // Gradescope shows a test as its visibility says: its output is whole.
        if (const char* word = visibility_name(s.visibility); *word != '\0') {
            t["visibility"] = word;
        }
        t["output"] = cut_short(text_item(r, false), keep);
        t["output_format"] = "text";
        tests.push_back(t);
    }
    doc["tests"] = tests;
    return dump(doc);
}

// --- GitHub Classroom ---------------------------------------------------------------------

// GitHub Classroom's grading reporter gives Classroom the sum of the tests'
// scores, but its log counts the tests that passed instead: so the result
// says its points in words, in the names that the log shows, the score first.
// No line is named ("line_no" 0), which the log would show.
namespace {
Json classroom_test(const std::string& name, const std::string& status, double score)
{
    Json t;
    t["name"] = name;
    t["status"] = status;
    t["score"] = amount(score);
    t["line_no"] = 0;
    return t;
}
} // namespace

std::string classroom(const Run& run, std::size_t keep)
{
    Json doc;
    doc["version"] = 1;
    doc["status"] = run_status(run);
    doc["max_score"] = amount(run.scores.worth);
    Json tests = Json::array();
    if (!run.error.empty()) {
        Json t = classroom_test("worksheet-check: " + score_line(run.scores), "error", 0);
        t["message"] = "Nothing could be checked: " + problem(run, keep);
        tests.push_back(t);
    } else {
        Json t = classroom_test("worksheet-check: " + score_line(run.scores) + " (" +
                summary_line(count(run.results)) + ")",
            run_status(run), 0);
        t["message"] = run_message(run);
        tests.push_back(t);
    }
    const Hidden hidden(run.scores);
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const Outcome& r = run.results[i];
        if (r.v.status == Status::skip && !r.v.unrun) {
            continue; // worth nothing, and no test's result
        }
        // One that the budget left unrun lost its points: an error, not a pass.
        const Score& worth = run.scores.checks[i];
        const bool hide = hidden(i);
        Json t = classroom_test(r.c->id + ": " +
                (hide ? std::string("a hidden check") : visible(r.c->description)) + " (" +
                points(worth.earned) + " of " + points(worth.worth) + " points)",
            r.v.unrun ? "error" : status_name(r.v.status), worth.earned);
        t["message"] = r.v.status == Status::pass ? ""
            : hide                                ? hidden_words(r.v.status)
                                                  : cut_short(text_item(r, false), keep);
        t["test_code"] = hide ? "" : describe_input(ran(r));
        tests.push_back(t);
    }
    doc["tests"] = tests;
    return dump(doc);
}

// --- TAP ----------------------------------------------------------------------------------

std::string tap_begin(const Run& run)
{
    // Version 13, which Perl's prove (TAP::Harness) reads, and which TAP 14
    // readers read too: nothing here is new in 14.
    return "TAP version 13\n" +
        (run.error.empty() ? "1.." + std::to_string(run.planned) + "\n" : std::string());
}

std::string tap_item(const Outcome& r, std::size_t number, bool /*colour*/, std::size_t keep)
{
    const Verdict& v = r.v;
    // A check that the budget left unrun is not ok: the check is incomplete,
    // as its exit status says, and a harness must not count it as passed.
    const bool skipped = v.status == Status::skip && !v.unrun;
    std::string s = std::string(v.status == Status::pass || skipped ? "" : "not ") + "ok " +
        std::to_string(number) + " - " + tap_text(r.c->id + ": " + r.c->description);
    if (skipped) {
        return s + " # SKIP " + tap_text(v.summary) + "\n";
    }
    s += "\n";
    if (v.status == Status::pass) {
        return s;
    }
    s += "  ---\n";
    s += yaml_line("message", cut_short(plain_quotes(visible(v.summary)), keep));
    s += yaml_line("severity", v.status == Status::fail ? "fail" : "error");
    if (v.status == Status::fail) {
        s += yaml_line("input", describe_input(ran(r)));
        if (v.diff) {
            s += yaml_line("expected", differing(v, false));
            s += yaml_line("actual", differing(v, true));
        }
    }
    // The check's text report as a literal block: each of its lines as it is
    // (made visible: no control byte), indented.
    s += "  report: |\n";
    const std::string report = cut_short(text_item(r, false), keep);
    for (const std::string_view line : lines(report)) {
        s += "    " + std::string(line);
    }
    return s + "  ...\n";
}

std::string tap_end(const Run& run, std::size_t keep)
{
    if (!run.error.empty()) {
        std::string s;
        const std::string log = cut_short(visible(run.log, true), keep);
        for (const std::string_view line : lines(log)) {
            s += "# " +
                std::string(
                    line.substr(0, line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0))) +
                "\n";
        }
        return s + "# " + score_line(run.scores) + "\nBail out! " + tap_text(run.error) + "\n";
    }
    return "# " + summary_line(count(run.results)) + "\n# " + score_line(run.scores) + "\n";
}

// --- Markdown -------------------------------------------------------------------------------

std::string markdown(const Run& run, std::size_t keep)
{
    if (!run.error.empty()) {
        return "## worksheet-check: nothing could be checked\n\nWhy: " + md(run.error) + "\n\n" +
            (run.log.empty() ? "" : fenced(cut_short(visible(run.log, true), keep)) + "\n") +
            md(score_line(run.scores)) + "\n";
    }
    const Counts n = count(run.results);
    std::string s = "## worksheet-check: " + md(summary_line(n)) + "; " +
        md(score_line(run.scores)) + "\n\n" + "Command: " + md(run.command) + "\n\n";
    struct Group {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t skipped = 0;
        Score points;
    };
    std::vector<std::pair<std::string, Group>> groups;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const Outcome& r = run.results[i];
        if (groups.empty() || groups.back().first != r.c->group) {
            groups.emplace_back(r.c->group, Group{});
        }
        Group& g = groups.back().second;
        const Status st = r.v.status;
        ++(st == Status::pass ? g.passed : st == Status::skip ? g.skipped : g.failed);
        g.points.earned += run.scores.checks[i].earned;
        g.points.worth += run.scores.checks[i].worth;
    }
    s += "| group | passed | failed | skipped | points |\n| --- | ---: | ---: | ---: | ---: |\n";
    for (const auto& [name, g] : groups) {
        s += "| " + md(name) + " | " + std::to_string(g.passed) + " | " + std::to_string(g.failed) +
            " | " + std::to_string(g.skipped) + " | " + points(g.points.earned) + " of " +
            points(g.points.worth) + " |\n";
    }
    const Hidden hidden(run.scores);
    const std::vector<std::string> lost = part_lines(run.scores);
    for (std::size_t k = 0; k < lost.size(); ++k) {
        s += (k == 0 ? "\nThe parts that lost points:\n\n- " : "- ") + md(lost[k]) + "\n";
    }
    if (!run.diagnosis.findings.empty()) {
        s += "\n### Findings\n\n";
        std::size_t number = 0;
        for (const Finding& f : run.diagnosis.findings) {
            const bool told = hidden.example(f).has_value();
            s += std::to_string(++number) + ". **" + md(told ? f.title : hidden_finding) + "** (" +
                md(finding_checks(run.results, f)) + ")" +
                (f.hint.empty() || !told ? "" : ": " + md(f.hint)) + "\n";
        }
    }
    if (n.failed > 0) {
        s += "\n### Failed\n\n";
        for (std::size_t i = 0; i < run.results.size(); ++i) {
            const Outcome& r = run.results[i];
            if (counts_as_failure(r.v.status)) {
                s += "- **" + md(r.c->id) + "**: " +
                    md(hidden(i) ? hidden_words(r.v.status) : cut_short(r.v.summary, keep)) + "\n";
            }
        }
    }
    return s;
}
