// The HTML report: one page, with no script, that loads nothing. Attributes
// are in single quotes, which markup() escapes like double ones. Every text in
// it, the program's bytes and the checker's own words alike, is made visible
// (visible()) and then escaped for HTML; the page's policy would stop a script
// or a request even if escaping ever missed one.
#include "reports/report_html.h"
#include "system/output.h"

#include "reports/bound.h"
#include "reports/report.h"

#include <algorithm>
#include <sstream>

namespace {

// A backtick is a character reference too: a program's bytes may hold one
// (a name of every byte does), and on the page backticks stand only where
// words() sets code.
std::string markup(std::string_view text)
{
    const std::string e = escape_markup(text);
    std::string s;
    for (const char c : e) {
        s += c == '`' ? std::string("&#96;") : std::string(1, c);
    }
    return s;
}

// Made visible, then escaped: the only way program bytes reach the page.
std::string shown_html(std::string_view bytes)
{
    return markup(visible(bytes));
}

// Words of ours, escaped, with `code` in backticks set as code.
std::string words(std::string_view text)
{
    const std::string e = escape_markup(text);
    std::string s;
    bool in_code = false;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] != '`') {
            s += e[i];
        } else if (in_code || e.find('`', i + 1) != std::string::npos) {
            s += in_code ? "</code>" : "<code>";
            in_code = !in_code;
        } else {
            s += "&#96;";
        }
    }
    return s;
}

constexpr std::size_t width = 120;    // columns of a shown line
constexpr std::size_t all_lines = 25; // a transcript up to this long is shown whole

// The columns shown of a line, and of `n` lines those shown, when `keep` bytes
// are kept of each text (bound.h): fewer when a page would be over the bound.
std::size_t columns_kept(std::size_t keep)
{
    return std::min(width, std::max<std::size_t>(keep / 8, 16));
}

std::size_t lines_kept(std::size_t n, std::size_t keep)
{
    return std::min(n, std::max<std::size_t>(keep / 100, 4));
}

// A line in a cell: quoted, cut around `column` if long, and the byte at
// `column` marked when `mark` (or the end of the line, when it is shorter).
std::string cell(std::string_view line, std::size_t column, bool mark, std::size_t shown_width,
    const std::vector<LongRun>& counted = {})
{
    const auto [from, to] = window(line, column, shown_width);
    const Unshown out = unshown(line, {from, to}, counted);
    std::string s;
    if (out.before > 0) {
        s += "<span class='note'>[" + bytes_word(out.before) + " before]</span> ";
    }
    s += "&quot;";
    if (mark && column >= from && column <= to) {
        const std::size_t at = std::min(column, to);
        const std::size_t n = at < to ? 1 : 0;
        s += shown_html(line.substr(from, at - from));
        s += n > 0 ? "<mark>" + shown_html(line.substr(at, 1)) + "</mark>"
                   : "<mark class='end' title='the line ends here'>&#8203;</mark>";
        s += shown_html(line.substr(at + n, to - at - n));
    } else {
        s += shown_html(line.substr(from, to - from));
    }
    s += "&quot;";
    if (out.after > 0) {
        s += " <span class='note'>[and " + bytes_word(out.after) + " more]</span>";
    }
    return s;
}

std::string side_by_side(const Verdict& v, std::size_t keep)
{
    const std::size_t shown_width = columns_kept(keep);
    const std::size_t whole = lines_kept(all_lines, keep);
    const auto want = lines(v.expected);
    const auto got = lines(v.seen.out);
    const std::size_t k = v.diff->line;
    const std::size_t n = std::max(want.size(), got.size());
    std::size_t first = 0;
    std::size_t last = n;
    if (n > whole) {
        const std::size_t before = whole * 6 / all_lines; // the lines around the first difference
        first = k > before ? k - before : 0;
        last = std::min(n, k + 1 + whole * 8 / all_lines);
    }
    std::ostringstream s;
    s << "<table class='diff'><thead><tr><th colspan='2'>Expected</th>"
      << "<th colspan='2'>Actual</th></tr></thead><tbody>\n";
    if (first > 0) {
        s << "<tr class='gap'><td colspan='4'>" << first
          << " lines before, the same on both sides</td></tr>\n";
    }
    for (std::size_t j = first; j < last; ++j) {
        const bool has_want = j < want.size();
        const bool has_got = j < got.size();
        const bool same = has_want && has_got && want[j] == got[j];
        const char* row = j == k ? " class='differs'" : same ? "" : " class='other'";
        const std::size_t column = j == k ? v.diff->column : 0;
        s << "<tr" << row << "><td class='n'>" << (has_want ? std::to_string(j + 1) : "")
          << "</td><td><code>"
          << (has_want ? cell(want[j], column, j == k, shown_width,
                             runs_within(v.expected, want[j], v.expected_runs))
                       : "<span class='note'>(no line)</span>")
          << "</code></td><td class='n'>" << (has_got ? std::to_string(j + 1) : "")
          << "</td><td><code>"
          << (has_got ? cell(got[j], column, j == k, shown_width,
                            runs_within(v.seen.out, got[j], v.seen.left_out))
                      : "<span class='note'>(no line)</span>")
          << "</code></td></tr>\n";
    }
    if (last < n) {
        s << "<tr class='gap'><td colspan='4'>" << n - last
          << " lines after, not shown</td></tr>\n";
    }
    s << "</tbody></table>\n";
    return s.str();
}

// Lines of `text`, numbered: `first` (from 0) and at most `n` of them.
// Numbered as if `before` more lines came ahead of them (counted, not held).
std::string listing(std::string_view text, std::size_t first, std::size_t n,
    std::size_t shown_width, std::size_t before = 0)
{
    const auto all = lines(text);
    std::ostringstream s;
    s << "<table class='lines'><tbody>\n";
    for (std::size_t k = first; k < all.size() && k < first + n; ++k) {
        s << "<tr><td class='n'>" << k + 1 + before << "</td><td><code>"
          << cell(all[k], 0, false, shown_width) << "</code></td></tr>\n";
    }
    s << "</tbody></table>\n";
    return s.str();
}

std::string link(const std::string& id)
{
    return "<a href='#" + markup(id) + "'><code>" + markup(id) + "</code></a>";
}

// A hidden check: its id and status, and nothing that it ran.
std::string hidden_section(const Outcome& r)
{
    const StatusLook& l = status_look(r.v.status);
    return "<details class='check " + std::string(l.css) + "' id='" + markup(r.c->id) +
        "'>\n<summary><span class='status'>" + l.html + "</span> <code class='id'>" +
        markup(r.c->id) + "</code> " + markup(hidden_words(r.v.status)) +
        "</summary>\n</details>\n";
}

// One check; `n` is the number of the finding that explains it, or 0.
std::string section(
    const Outcome& r, const Diagnosis& d, std::size_t n, bool shown, std::size_t keep)
{
    const std::size_t cols = columns_kept(keep);
    const std::size_t rows = lines_kept(20, keep);
    const Verdict& v = r.v;
    const Case& c = v.ran != nullptr ? *v.ran : *r.c;
    const StatusLook& l = status_look(v.status);
    // A failure is open unless a finding shows it elsewhere.
    const bool open = (v.status == Status::fail && (n == 0 || shown)) || v.status == Status::error;
    std::ostringstream s;
    s << "<details class='check " << l.css << "' id='" << markup(r.c->id) << "'"
      << (open ? " open" : "") << ">\n<summary><span class='status'>" << l.html
      << "</span> <code class='id'>" << markup(r.c->id) << "</code> " << markup(r.c->description)
      << "</summary>\n<div class='body'>\n";
    if (n > 0) {
        s << "<p class='explained'>Explained by <a href='#finding-" << n << "'>finding " << n
          << "</a>: " << words(d.findings[n - 1].title) << "</p>\n";
    }
    if (v.status == Status::skip || v.status == Status::error) {
        s << "<p>" << words(cut_short(v.summary, keep)) << "</p>\n";
    }
    if (v.status != Status::skip && v.status != Status::error) {
        s << "<p class='input'>Input: <code>" << markup(describe_input(c)) << "</code></p>\n";
    }
    if (!v.problems.empty()) {
        s << "<ul class='problems'>\n";
        for (const std::string& p : v.problems) {
            s << "<li>" << words(cut_short(p, keep)) << "</li>\n";
        }
        s << "</ul>\n";
    }
    if (v.diff) {
        s << side_by_side(v, keep);
    }
    const Observation& seen = v.seen;
    if (seen.timed_out || seen.flooded) {
        const auto out = lines(seen.out);
        const std::size_t first = out.size() > rows ? out.size() - rows : 0;
        const Written w = output_written(seen);
        s << "<h3>Its output up to then (" << bytes_word(w.bytes) << ", " << w.lines << " lines"
          << (w.counted > 0 ? ", " + bytes_word(w.counted) +
                         " of them in long runs of one byte, each shown as its first MiB"
                            : "")
          << (first > 0 ? "; the last " + std::to_string(rows) : "") << ")</h3>\n"
          << listing(seen.out, first, rows, cols, counted_lines_before(seen, first));
    }
    if (!seen.err.empty()) {
        const auto err = lines(seen.err);
        s << "<h3>Standard error (" << bytes_word(seen.err.size()) << ", " << err.size() << " lines"
          << (err.size() > rows ? "; the first " + std::to_string(rows) : "") << ")</h3>\n"
          << listing(seen.err, 0, rows, cols);
    }
    if (n == 0) {
        for (const std::string& h : v.hints) {
            s << "<p class='hint'><strong>Hint:</strong> " << words(h) << "</p>\n";
        }
    }
    s << "</div>\n</details>\n";
    return s.str();
}

// A finding's title, hint and the input of `example`, which shows it.
std::string finding_shown(const Finding& f, const Outcome& example, std::size_t keep)
{
    const Case& c = example.v.ran != nullptr ? *example.v.ran : *example.c;
    std::ostringstream s;
    s << "<p class='title'>" << words(f.title) << "</p>\n";
    if (!f.hint.empty()) {
        s << "<p class='hint'><strong>Hint:</strong> " << words(f.hint) << "</p>\n";
    }
    s << "<p class='input'>Input of " << link(example.c->id) << ": <code>"
      << markup(describe_input(c)) << "</code></p>\n";
    if (example.v.diff) {
        s << side_by_side(example.v, keep);
    } else if (!example.v.problems.empty()) {
        s << "<p>" << words(cut_short(example.v.problems.back(), keep)) << "</p>\n";
    }
    return s.str();
}

// The findings, each with the input that shows it (of a check that is not
// hidden) and links to its checks.
std::string findings(
    const std::vector<Outcome>& results, const Diagnosis& d, const Hidden& hidden, std::size_t keep)
{
    std::ostringstream s;
    s << "<section class='findings'>\n<h2>Findings</h2>\n<ol>\n";
    for (std::size_t n = 0; n < d.findings.size(); ++n) {
        const Finding& f = d.findings[n];
        s << "<li id='finding-" << n + 1 << "'>\n";
        if (const std::optional<std::size_t> told = hidden.example(f)) {
            s << finding_shown(f, results[*told], keep);
        } else {
            s << "<p class='title'>" << words(hidden_finding) << "</p>\n";
        }
        s << "<p class='checks'>" << (f.checks.size() == 1 ? "Check" : "Checks") << " ("
          << f.checks.size() << "):";
        for (std::size_t k = 0; k < f.checks.size(); ++k) {
            s << (k == 0 ? " " : ", ") << link(results[f.checks[k]].c->id);
        }
        s << "</p>\n</li>\n";
    }
    s << "</ol>\n</section>\n";
    // An index of what failed.
    s << "<nav class='failed'>\n<h2>Failed checks</h2>\n<ul>\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Status st = results[i].v.status;
        if (st == Status::fail || st == Status::error) {
            s << "<li>" << link(results[i].c->id)
              << (hidden(i)                    ? " (a hidden check)"
                         : d.of[i] > 0         ? " (finding " + std::to_string(d.of[i]) + ")"
                         : st == Status::error ? " (the checker&#39;s own error)"
                                               : "")
              << "</li>\n";
        }
    }
    s << "</ul>\n</nav>\n";
    return s.str();
}

const char* const style = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 1.5em auto; max-width: 78em; padding: 0 1em;
  color: #1d1d1f; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
dl.meta { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; margin: 0; }
dl.meta dt { font-weight: 600; }
dl.meta dd { margin: 0; }
.summary { font-size: 1.15em; font-weight: 600; margin: .8em 0 1.2em; }
details.check { border: 1px solid #ccc; border-left-width: 6px; border-radius: 4px; margin: .4em 0; }
details.check > summary { cursor: pointer; padding: .35em .6em; }
details.pass { border-left-color: #2e7d32; }
details.fail { border-left-color: #c62828; background: #fffafa; }
details.skip { border-left-color: #9e9e9e; }
details.error { border-left-color: #6a1b9a; }
.status { display: inline-block; min-width: 6.5em; font-weight: 700; }
.pass .status { color: #2e7d32; } .fail .status { color: #c62828; }
.skip .status { color: #616161; } .error .status { color: #6a1b9a; }
.body { padding: .2em .9em .8em; }
code { font: 13px/1.4 ui-monospace, monospace; white-space: pre-wrap; word-break: break-all; }
table { border-collapse: collapse; width: 100%; margin: .5em 0; }
table.diff th { text-align: left; background: #f2f2f2; padding: .2em .5em; }
td { vertical-align: top; padding: .05em .5em; border-top: 1px solid #eee; }
td.n { color: #777; text-align: right; width: 3em; font: 12px ui-monospace, monospace; }
tr.differs td { background: #ffe0e0; border-top: 2px solid #c62828; border-bottom: 2px solid #c62828; }
tr.other td { background: #fff3f3; }
tr.gap td { color: #777; font-style: italic; text-align: center; }
mark { background: #ffd54f; outline: 2px solid #c62828; color: inherit; }
mark.end { display: inline-block; width: .6em; height: 1em; vertical-align: text-bottom; }
.note { color: #777; font-style: italic; }
.hint { background: #eef6ff; border-left: 4px solid #1565c0; padding: .4em .7em; }
ul.problems { padding-left: 1.2em; }
h3 { font-size: 1em; margin: .8em 0 .2em; }
h2 { font-size: 1.2em; margin: 1em 0 .3em; }
section.findings li { margin: .4em 0 1em; }
section.findings p.title { font-weight: 600; font-size: 1.05em; margin: .2em 0; }
p.explained { font-style: italic; }
)";

} // namespace

std::string html(const Run& run, std::size_t keep)
{
    const std::vector<Outcome>& results = run.results;
    const Diagnosis& d = run.diagnosis;
    const std::string& command = run.command;
    const std::string& when = run.when;
    const Counts n = count(results);
    std::ostringstream s;
    s << "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
      << R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"
         R"(style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">)"
      << "\n"
      << "<meta name='viewport' content='width=device-width, initial-scale=1'>\n"
      << "<title>worksheet-check report</title>\n<style>" << style << "</style>\n</head>\n<body>\n"
      << "<header>\n<h1>worksheet-check report</h1>\n<dl class='meta'>\n"
      << "<dt>Command</dt><dd><code>" << shown_html(command) << "</code></dd>\n"
      << "<dt>Date</dt><dd>" << markup(when) << "</dd>\n"
      << "<dt>Checker</dt><dd>worksheet-check " << markup(WORKSHEET_VERSION) << "</dd>\n"
      << (run.isolation.empty() ? "" : "<dt>Isolation</dt><dd>" + markup(run.isolation) + "</dd>\n")
      << "</dl>\n"
      << "<p class='summary'>" << markup(summary_line(n)) << "</p>\n"
      << "<p class='score'>" << markup(score_line(run.scores)) << "</p>\n";
    const std::vector<std::string> lost = part_lines(run.scores);
    if (!lost.empty()) {
        s << "<ul class='parts' aria-label='The parts that lost points'>\n";
        for (const std::string& line : lost) {
            s << "<li>" << markup(line) << "</li>\n";
        }
        s << "</ul>\n";
    }
    s << "</header>\n<main>\n";
    if (!run.error.empty()) {
        s << "<details class='check error' id='nothing-checked' open>\n<summary><span "
             "class='status'>"
          << "! error</span> Nothing could be checked</summary>\n"
          << "<div class='body'>\n<p>" << markup(plain_quotes(visible(run.error))) << "</p>\n";
        if (!run.log.empty()) {
            const std::string_view log = std::string_view(run.log).substr(0, keep);
            s << "<h3>Its output</h3>\n" << listing(log, 0, lines(log).size(), width);
            if (log.size() < run.log.size()) {
                s << "<p class='note'>[and " << bytes_word(run.log.size() - log.size())
                  << " more, not shown]</p>\n";
            }
        }
        s << "</div>\n</details>\n";
    }
    const Hidden hidden(run.scores);
    if (!d.findings.empty()) {
        s << findings(results, d, hidden, keep);
    }
    // The checks, group by group.
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string& group = results[i].c->group;
        if (i == 0 || results[i - 1].c->group != group) {
            s << (i == 0 ? "" : "</section>\n") << "<section class='group' id='group-"
              << markup(group) << "'>\n<h2>" << markup(group) << "</h2>\n";
        }
        const std::size_t f = d.of[i];
        s << (hidden(i)
                ? hidden_section(results[i])
                : section(results[i], d, f, f > 0 && hidden.example(d.findings[f - 1]) == i, keep));
    }
    s << (results.empty() ? "" : "</section>\n") << "</main>\n</body>\n</html>\n";
    return s.str();
}
