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
    return escape_markup(text, {true, true});
}

// Text between tags, where a quote means nothing: only what could start a tag
// or a reference is escaped (and a backtick, as above). Of the lines of a
// large output, a page is a fifth smaller than with every quote a reference.
std::string text_html(std::string_view text)
{
    return escape_markup(text, {false, true});
}

// Made visible, then escaped: the only way program bytes reach the page.
std::string shown_html(std::string_view bytes)
{
    return text_html(visible(bytes));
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

constexpr std::size_t page_bytes = 150'000; // the bound of a page (bound.h's is for every format)
constexpr std::size_t width = 120;          // columns of a shown line
constexpr std::size_t all_lines = 25;       // a transcript up to this long is shown whole
constexpr std::size_t brief_width = 40;     // columns of a line told in a line of words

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
    s += '"';
    if (mark && column >= from && column <= to) {
        const std::size_t at = std::min(column, to);
        const std::size_t n = at < to ? 1 : 0;
        s += shown_html(line.substr(from, at - from));
        s += n > 0 ? "<mark>" + shown_html(line.substr(at, 1)) + "</mark>"
                   : "<mark class='end' title='the line ends here'><span class='unseen'>(the "
                     "line ends here)</span></mark>";
        s += shown_html(line.substr(at + n, to - at - n));
    } else {
        s += shown_html(line.substr(from, to - from));
    }
    s += '"';
    if (out.after > 0) {
        s += " <span class='note'>[and " + bytes_word(out.after) + " more]</span>";
    }
    return s;
}

// The rows of a table of lines: the line's number heads its row.
std::string numbered(std::size_t number, const char* css = "")
{
    std::string s = "<tr";
    if (*css != '\0') {
        s.append(" class='").append(css).append("'");
    }
    s.append("><th scope='row'>").append(std::to_string(number)).append("</th>");
    return s;
}

// The first difference alone, in a line: for a check whose finding shows it
// from another check, with the lines around it.
std::string first_difference(const Verdict& v, std::size_t keep)
{
    const auto want = lines(v.expected);
    const auto got = lines(v.seen.out);
    const std::size_t k = v.diff->line;
    const auto side = [&](const std::vector<std::string_view>& all, const std::string& text,
                          const std::vector<LongRun>& runs) {
        return k < all.size() ? "<code>" +
                cell(all[k], v.diff->column, true, std::min(columns_kept(keep), brief_width),
                    runs_within(text, all[k], runs)) +
                "</code>"
                              : std::string("<span class='note'>(no line)</span>");
    };
    std::string s = "<p class='first'>The first difference, at line ";
    s.append(std::to_string(k + 1)).append(": expected ");
    s.append(side(want, v.expected, v.expected_runs)).append(", actual ");
    s.append(side(got, v.seen.out, v.seen.left_out)).append("</p>\n");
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
    s << "<table class='diff'><caption>The expected output and the actual, line by line"
      << "</caption><colgroup><col class='n'><col><col></colgroup>\n<thead><tr><th "
         "scope='col'>Line</th><th scope='col'>Expected</th><th scope='col'>Actual</th></tr>"
         "</thead><tbody>\n";
    if (first > 0) {
        s << "<tr class='gap'><td colspan='3'>" << first
          << " lines before, the same on both sides</td></tr>\n";
    }
    const std::string no_line = "<span class='note'>(no line)</span>";
    for (std::size_t j = first; j < last; ++j) {
        const bool has_want = j < want.size();
        const bool has_got = j < got.size();
        const bool same = has_want && has_got && want[j] == got[j];
        const std::size_t column = j == k ? v.diff->column : 0;
        s << numbered(j + 1,
                 j == k     ? "differs"
                     : same ? ""
                            : "other")
          << "<td><code>"
          << (has_want ? cell(want[j], column, j == k, shown_width,
                             runs_within(v.expected, want[j], v.expected_runs))
                       : no_line)
          << "</code></td><td><code>"
          << (has_got ? cell(got[j], column, j == k, shown_width,
                            runs_within(v.seen.out, got[j], v.seen.left_out))
                      : no_line)
          << "</code></td></tr>\n";
    }
    if (last < n) {
        s << "<tr class='gap'><td colspan='3'>" << n - last
          << " lines after, not shown</td></tr>\n";
    }
    s << "</tbody></table>\n";
    return s.str();
}

// Lines of `text`, numbered, under `caption`: `first` (from 0) and at most `n`
// of them. Numbered as if `before` more lines came ahead of them (counted, not held).
std::string listing(const std::string& caption, std::string_view text, std::size_t first,
    std::size_t n, std::size_t shown_width, std::size_t before = 0)
{
    const auto all = lines(text);
    std::ostringstream s;
    s << "<table class='lines'><caption>" << caption
      << "</caption><colgroup><col class='n'><col></colgroup>\n<thead><tr><th "
         "scope='col'>Line</th><th scope='col'>Text</th></tr></thead><tbody>\n";
    for (std::size_t k = first; k < all.size() && k < first + n; ++k) {
        s << numbered(k + 1 + before) << "<td><code>" << cell(all[k], 0, false, shown_width)
          << "</code></td></tr>\n";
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

// What a run wrote beside the difference: its output up to a stop (the last
// `rows` lines), and its standard error (the first `rows`); in brief, the
// last line of one and the first of the other, in a line.
std::string written(const Observation& seen, std::size_t rows, std::size_t cols, bool brief)
{
    const auto one_line = [&](const char* what, std::string_view line, const char* which) {
        std::string s = "<p class='written'>";
        s.append(what).append("; its ").append(which).append(" line: <code>");
        s.append(cell(line, 0, false, std::min(cols, brief_width))).append("</code></p>\n");
        return s;
    };
    std::string s;
    if (seen.timed_out || seen.flooded) {
        const auto out = lines(seen.out);
        const std::size_t first = out.size() > rows ? out.size() - rows : 0;
        const Written w = output_written(seen);
        std::string heading = "Its output up to then (" + bytes_word(w.bytes) + ", ";
        heading.append(std::to_string(w.lines)).append(" lines");
        if (w.counted > 0) {
            heading.append(", ").append(bytes_word(w.counted));
            heading.append(" of them in long runs of one byte, each shown as its first MiB");
        }
        if (brief && !out.empty()) {
            s += one_line((heading + ")").c_str(), out.back(), "last");
        } else {
            heading.append(first > 0 ? "; the last " + std::to_string(rows) : "").append(")");
            s += listing(heading, seen.out, first, rows, cols, counted_lines_before(seen, first));
        }
    }
    if (!seen.err.empty()) {
        const auto err = lines(seen.err);
        std::string heading = "Standard error (" + bytes_word(seen.err.size()) + ", ";
        heading.append(std::to_string(err.size())).append(err.size() == 1 ? " line" : " lines");
        if (brief) {
            s += one_line((heading + ")").c_str(), err.front(), "first");
        } else {
            heading.append(err.size() > rows ? "; the first " + std::to_string(rows) : "")
                .append(")");
            s += listing(heading, seen.err, 0, rows, cols);
        }
    }
    return s;
}

// One check; `n` is the number of the finding that explains it, or 0. Where
// the finding shows its difference from another check (`shown` false), the
// check's own is told in brief: its first difference in a line, and a line
// of what it wrote.
std::string section(
    const Outcome& r, const Diagnosis& d, std::size_t n, bool shown, std::size_t keep)
{
    const bool brief = n > 0 && !shown;
    const std::size_t cols = columns_kept(keep);
    const std::size_t rows = lines_kept(20, keep);
    const Verdict& v = r.v;
    // In brief, the line of its first difference says this problem.
    std::string differs;
    if (v.diff) {
        differs = "The output differs from the expected transcript at line ";
        differs.append(std::to_string(v.diff->line + 1)).append(".");
    }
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
          << "</a>" << (brief ? "" : ": " + words(d.findings[n - 1].title)) << "</p>\n";
    }
    if (v.status == Status::skip || v.status == Status::error) {
        s << "<p>" << words(cut_short(v.summary, keep)) << "</p>\n";
    }
    if (v.status != Status::skip && v.status != Status::error) {
        s << "<p class='input'>Input: <code>" << text_html(describe_input(c)) << "</code></p>\n";
    }
    if (!v.problems.empty()) {
        s << "<ul class='problems'>\n";
        for (const std::string& p : v.problems) {
            if (!brief || !v.diff || p != differs) {
                s << "<li>" << words(cut_short(p, keep)) << "</li>\n";
            }
        }
        s << "</ul>\n";
    }
    if (v.diff) {
        s << (brief ? first_difference(v, keep) : side_by_side(v, keep));
    }
    s << written(v.seen, rows, cols, brief);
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
      << text_html(describe_input(c)) << "</code></p>\n";
    if (example.v.diff) {
        s << side_by_side(example.v, keep);
    } else if (!example.v.problems.empty()) {
        s << "<p>" << words(cut_short(example.v.problems.back(), keep)) << "</p>\n";
    }
    return s.str();
}

constexpr std::size_t checks_shown = 5; // of a finding's checks, before the rest are folded

// Links to the checks of a finding: the first few, and the rest folded.
std::string checks_of(const Finding& f, const std::vector<Outcome>& results)
{
    const std::size_t all = f.checks.size();
    std::string s = "<p class='checks'>";
    s.append(all == 1 ? "Check" : "Checks").append(" (").append(std::to_string(all)).append("):");
    for (std::size_t k = 0; k < all && k < checks_shown; ++k) {
        s.append(k == 0 ? " " : ", ").append(link(results[f.checks[k]].c->id));
    }
    s += "</p>\n";
    if (all > checks_shown) {
        s.append("<details class='more'><summary>and ").append(std::to_string(all - checks_shown));
        s.append(all - checks_shown == 1 ? " more check" : " more checks")
            .append("</summary>\n<p>");
        for (std::size_t k = checks_shown; k < all; ++k) {
            s.append(k == checks_shown ? "" : ", ").append(link(results[f.checks[k]].c->id));
        }
        s += "</p>\n</details>\n";
    }
    return s;
}

// An index of what failed: the checks that a finding explains as its number
// of them (the finding lists them), each other one by its id.
std::string failed_index(
    const std::vector<Outcome>& results, const Diagnosis& d, const Hidden& hidden)
{
    std::vector<std::size_t> explained(d.findings.size(), 0);
    std::ostringstream s;
    s << "<nav class='failed'>\n<h2>Failed checks</h2>\n<ul>\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Status st = results[i].v.status;
        if (st != Status::fail && st != Status::error) {
            continue;
        }
        if (d.of[i] > 0 && !hidden(i)) {
            ++explained[d.of[i] - 1];
            continue;
        }
        s << "<li>" << link(results[i].c->id)
          << (hidden(i)                    ? " (a hidden check)"
                     : st == Status::error ? " (the checker&#39;s own error)"
                                           : "")
          << "</li>\n";
    }
    for (std::size_t n = 0; n < explained.size(); ++n) {
        if (explained[n] > 0) {
            s << "<li>" << explained[n] << (explained[n] == 1 ? " check" : " checks")
              << " explained by <a href='#finding-" << n + 1 << "'>finding " << n + 1
              << "</a></li>\n";
        }
    }
    s << "</ul>\n</nav>\n";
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
        s << checks_of(f, results) << "</li>\n";
    }
    s << "</ol>\n</section>\n";
    s << failed_index(results, d, hidden);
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
code { font: 13px/1.4 ui-monospace, monospace; white-space: pre-wrap; overflow-wrap: normal; }
td code, .input code { word-break: break-all; }
p.hint, p.title, p.explained, ul.problems { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; margin: .5em 0; table-layout: fixed; }
caption { text-align: left; font-weight: 600; padding: .3em 0 .1em; }
table.diff caption { position: absolute; width: 1px; height: 1px; overflow: hidden;
  clip-path: inset(50%); white-space: nowrap; }
col.n { width: 3.5em; }
thead th { text-align: left; background: #f2f2f2; padding: .2em .5em; }
td, tbody th { vertical-align: top; padding: .05em .5em; border-top: 1px solid #eee; }
tbody th { color: #777; text-align: right; font: 12px/1.55 ui-monospace, monospace; }
tr.differs td, tr.differs th { background: #ffe0e0; border-top: 2px solid #c62828;
  border-bottom: 2px solid #c62828; }
tr.other td, tr.other th { background: #fff3f3; }
tr.gap td { color: #777; font-style: italic; text-align: center; }
mark { background: #ffd54f; outline: 2px solid #c62828; color: inherit; }
mark.end { display: inline-block; width: .6em; height: 1em; vertical-align: text-bottom; }
.unseen { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%);
  white-space: nowrap; }
.note { color: #777; font-style: italic; }
.hint { background: #eef6ff; border-left: 4px solid #1565c0; padding: .4em .7em; }
ul.problems { padding-left: 1.2em; }
h2 { font-size: 1.2em; margin: 1em 0 .3em; }
section.findings li { margin: .4em 0 1em; }
section.findings p.title { font-weight: 600; font-size: 1.05em; margin: .2em 0; }
p.explained { font-style: italic; }
details.more > summary { cursor: pointer; color: #555; }
details.more p { margin: .2em 0; }
)";

// The page, with `keep` bytes kept of each text from the program.
std::string page(const Run& run, std::size_t keep)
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
            s << listing("Its output", log, 0, lines(log).size(), width);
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

} // namespace

std::string html(const Run& run, std::size_t keep)
{
    // Within a bound of its own too, far below every report's: a page that a
    // browser, on a phone too, opens at once.
    return within(page_bytes, [&](std::size_t k) { return page(run, std::min(k, keep)); });
}
