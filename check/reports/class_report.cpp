// The class's table (grades.csv) and page (index.html), from its rows. The
// page is as safe as a report's: no script, nothing loaded, the same policy,
// and every text made visible, then escaped.
#include "reports/class_report.h"

#include "reports/report.h"
#include "verdict/diagnose.h"
#include "verdict/score.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string_view>

namespace {

// A field as RFC 4180 writes it: in double quotes, doubled inside, when it
// holds a comma, a quote or a line break. One that a spreadsheet would take
// for a formula (=, +, -, @, a tab or CR first) begins with ' instead.
std::string field(const std::string& given)
{
    std::string text = given;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
        text.insert(0, 1, '\'');
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string s = "\"";
    for (const char c : text) {
        s += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return s + "\"";
}

// A folder's name as people read it: invisible bytes as escapes.
std::string name_of(const Graded& r)
{
    return plain_quotes(visible(r.student));
}

std::string status_of(const Graded& r)
{
    return r.error.empty() ? "graded" : "error: " + plain_quotes(visible(r.error));
}

double group_points(const Graded& r, const std::string& group)
{
    for (const auto& [g, p] : r.groups) {
        if (g == group) {
            return p;
        }
    }
    return 0;
}

// Made visible, then escaped; a quote needs no backslash on a page.
std::string page_text(const std::string& text)
{
    return escape_markup(plain_quotes(visible(text)));
}

// Words of ours (a finding's title, why a submission was not graded), in which
// a program's bytes are made visible already: made visible once more, their
// escapes would be escaped again (\\r\\n where \r\n is due). Only a byte that could act
// is escaped here; a backslash or a quote stays as it is.
std::string page_words(const std::string& text)
{
    const std::string made_visible = visible(text);
    std::string s;
    s.reserve(made_visible.size());
    for (std::size_t i = 0; i < made_visible.size(); ++i) {
        if (made_visible[i] == '\\' && i + 1 < made_visible.size() &&
            (made_visible[i + 1] == '\\' || made_visible[i + 1] == '"')) {
            ++i; // the backslash that visible() put before it
        }
        s += made_visible[i];
    }
    return escape_markup(s);
}

// A link to a submission's page, by its name.
std::string link_to(const Graded& r)
{
    std::string s = "<a href='";
    s.append(escape_markup(r.file)).append(".html'>").append(page_text(r.student)).append("</a>");
    return s;
}

constexpr std::size_t names_shown = 8; // of an entry's submissions, before the rest are folded

// "ada, grace and alan", each linking to its page; past the first few, the
// rest folded, so that an entry of a large class is a count and a few names.
std::string who(const std::vector<const Graded*>& rows)
{
    const auto list = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) {
            s.append(i == from ? "" : i + 1 == to && to == rows.size() ? " and " : ", ");
            s.append(link_to(*rows[i]));
        }
        return s;
    };
    if (rows.size() <= names_shown) {
        return "<p class='who'>" + list(0, rows.size()) + "</p>\n";
    }
    std::string s = "<p class='who'>" + list(0, names_shown) + "</p>\n<details><summary>and ";
    s.append(std::to_string(rows.size() - names_shown)).append(" more</summary>\n<p class='who'>");
    s.append(list(names_shown, rows.size())).append("</p>\n</details>\n");
    return s;
}

// One mistake across the class: the submissions whose finding it is (each
// once), and the titles it has in them.
struct Entry {
    std::string rule; // the rule that recognised it, or "" (then its title is what it is)
    std::vector<std::string> titles;
    std::vector<const Graded*> rows;
};

// What makes two findings one mistake: the rule that recognised them, or, where
// none did, the same title. Only a graded submission has findings of a run.
std::vector<Entry> entries_of(const std::vector<Graded>& rows)
{
    std::vector<Entry> entries;
    std::map<std::string, std::size_t> at;
    for (const Graded& r : rows) {
        if (!r.error.empty()) {
            continue;
        }
        for (std::size_t i = 0; i < r.findings.size(); ++i) {
            const std::string rule = i < r.rules.size() ? r.rules[i] : std::string();
            std::string key = rule.empty() ? "title " : "rule ";
            key.append(rule.empty() ? r.findings[i] : rule);
            const auto [it, added] = at.emplace(key, entries.size());
            if (added) {
                entries.push_back({rule, {}, {}});
            }
            Entry& e = entries[it->second];
            if (std::find(e.titles.begin(), e.titles.end(), r.findings[i]) == e.titles.end()) {
                e.titles.push_back(r.findings[i]);
            }
            if (e.rows.empty() || e.rows.back() != &r) {
                e.rows.push_back(&r);
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.rows.size() > b.rows.size(); });
    return entries;
}

// An entry's words: its one title, or, where its programs' titles differ (in
// the line, the number of lines), what its rule recognises.
std::string title_of(const Entry& e)
{
    if (e.titles.size() == 1 || e.rule.empty()) {
        return page_words(e.titles.front());
    }
    for (const Recogniser& r : recognisers()) {
        if (e.rule == r.name) {
            std::string recognised = r.recognises;
            recognised[0] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(recognised[0])));
            std::string s = page_words(recognised);
            s.append(" <span class='note'>(in ").append(std::to_string(e.titles.size()));
            s.append(" forms, each submission's page says which)</span>");
            return s;
        }
    }
    return page_words(e.titles.front());
}

// The score at `q` (0 to 1) of the `sorted` scores, between the two nearest
// ranks, as a spreadsheet's QUARTILE.INC takes it.
double quantile(const std::vector<double>& sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

// Below half of its points, a graded score is low.
bool low(const Graded& r)
{
    return r.error.empty() && r.score < r.max_score / 2;
}

// The scores of the graded submissions in a line: how many, the median, the
// quartiles, the mean and the range; and how many are low.
std::string statistics(const std::vector<Graded>& rows)
{
    std::vector<double> scores;
    double worth = 0;
    std::size_t lows = 0;
    for (const Graded& r : rows) {
        if (r.error.empty()) {
            scores.push_back(r.score);
            worth = std::max(worth, r.max_score);
            lows += low(r) ? 1U : 0U;
        }
    }
    if (scores.empty()) {
        return "<p id='statistics'>No submission was graded.</p>\n";
    }
    std::sort(scores.begin(), scores.end());
    double sum = 0;
    for (const double x : scores) {
        sum += x;
    }
    std::string s = "<p id='statistics'>The scores of the ";
    s.append(std::to_string(scores.size())).append(" graded, of ").append(points(worth));
    s.append(" points: median ").append(points(quantile(scores, .5)));
    s.append(", quartiles ").append(points(quantile(scores, .25)));
    s.append(" and ").append(points(quantile(scores, .75)));
    s.append(", mean ").append(points(sum / static_cast<double>(scores.size())));
    s.append(", from ").append(points(scores.front())).append(" to ").append(points(scores.back()));
    s.append(".</p>\n<p>A score below half the points (below ").append(points(worth / 2));
    s.append(") is marked <span class='low'>low</span> in the table: ");
    s.append(lows == 1 ? "1 is" : std::to_string(lows) + " are").append(".</p>\n");
    return s;
}

// Each mistake with the number of submissions that have it and their names.
std::string findings_section(const std::vector<Graded>& rows, std::size_t graded)
{
    std::string s = "<section id='findings'>\n<h2>What the class gets wrong</h2>\n";
    const std::vector<Entry> entries = entries_of(rows);
    if (entries.empty()) {
        return s + "<p class='note'>No finding in any submission.</p>\n</section>\n";
    }
    s += "<ol>\n";
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry& e = entries[n];
        s.append("<li id='finding-").append(std::to_string(n + 1)).append("'><p class='title'>");
        s.append("<span class='count'>").append(std::to_string(e.rows.size())).append(" of ");
        s.append(std::to_string(graded)).append(" graded:</span> ").append(title_of(e));
        s.append("</p>\n").append(who(e.rows)).append("</li>\n");
    }
    return s + "</ol>\n</section>\n";
}

std::string checks_section(const std::vector<Graded>& rows, std::size_t graded)
{
    std::map<std::string, std::size_t> by_check;
    for (const Graded& r : rows) {
        for (const std::string& c : r.failed) {
            ++by_check[c];
        }
    }
    std::vector<std::pair<std::string, std::size_t>> checks(by_check.begin(), by_check.end());
    std::stable_sort(checks.begin(), checks.end(),
        [](const auto& a, const auto& b) { return a.second > b.second; });
    std::ostringstream s;
    s << "<section id='checks'>\n<h2>The checks that most fail</h2>\n";
    if (checks.empty()) {
        s << "<p class='note'>Every check passed in every submission that was graded.</p>\n";
    } else {
        s << "<ol>\n";
        for (std::size_t i = 0; i < checks.size() && i < 10; ++i) {
            s << "<li><span class='count'>" << checks[i].second << " of " << graded
              << " graded:</span> <code>" << page_text(checks[i].first) << "</code></li>\n";
        }
        s << "</ol>\n";
        if (checks.size() > 10) {
            s << "<p class='note'>and " << checks.size() - 10
              << " more checks that fewer submissions fail</p>\n";
        }
    }
    s << "</section>\n";
    return s.str();
}

// One submission's row: its name heads it.
std::string row_of(const Graded& r, const std::vector<std::string>& groups)
{
    const bool full = r.error.empty() && r.score == r.max_score;
    std::ostringstream s;
    s << "<tr class='submission" << (r.error.empty() ? "" : " error") << "' id='s-"
      << escape_markup(r.file) << "'><th scope='row'>" << link_to(r) << "</th><td>"
      << page_text(r.language) << "</td><td class='n" << (full ? " full" : "")
      << (low(r) ? " low" : "") << "'>" << points(r.score) << " of " << points(r.max_score)
      << (low(r) ? " <span class='low'>low</span>" : "") << "</td><td"
      << (r.error.empty() ? "" : " class='status-error'") << ">"
      << page_words(r.error.empty() ? "graded" : "error: " + r.error) << "</td>";
    for (const std::string& g : groups) {
        s << "<td class='n'>" << points(group_points(r, g)) << "</td>";
    }
    s << "<td>" << (r.findings.empty() ? "" : page_words(r.findings.front())) << "</td></tr>\n";
    return s.str();
}

// The table of the submissions, its columns of fixed widths.
std::string submissions_table(
    const std::vector<Graded>& rows, const std::vector<std::string>& groups)
{
    std::ostringstream s;
    s << "<section id='submissions'>\n<h2>The submissions</h2>\n<table class='submissions'>\n"
      << "<caption>Each submission's score, status, points in each group of checks and first "
         "finding, in the order of the folders' names</caption>\n<colgroup>"
      << "<col class='student'><col class='language'><col class='score'><col class='status'>";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        s << "<col class='group'>";
    }
    s << "<col class='finding'></colgroup>\n<thead><tr><th scope='col'>Student</th>"
      << "<th scope='col'>Language</th><th scope='col'>Score</th><th scope='col'>Status</th>";
    for (const std::string& g : groups) {
        s << "<th scope='col'>" << page_text(g) << "</th>";
    }
    s << "<th scope='col'>First finding</th></tr></thead>\n<tbody>\n";
    for (const Graded& r : rows) {
        s << row_of(r, groups);
    }
    s << "</tbody>\n</table>\n</section>\n";
    return s.str();
}

// Code breaks only where it has a space; the table's columns keep their widths.
constexpr const char* style = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 1.5em auto; max-width: 96em; padding: 0 1em;
  color: #1d1d1f; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.2em 0 .3em; }
code { font: 13px/1.4 ui-monospace, monospace; white-space: pre-wrap; overflow-wrap: normal; }
table { border-collapse: collapse; width: 100%; margin: .5em 0; table-layout: fixed; }
caption { text-align: left; color: #555; padding: .2em 0; }
col.student { width: 10em; } col.language { width: 7em; } col.score { width: 8.5em; }
col.status { width: 12em; } col.group { width: 6em; }
th { text-align: left; background: #f2f2f2; padding: .25em .5em; overflow-wrap: anywhere; }
td, tbody th { vertical-align: top; padding: .2em .5em; border-top: 1px solid #eee;
  overflow-wrap: anywhere; }
tbody th { background: none; font-weight: normal; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.error td, tr.error th { background: #f8f0fb; }
.status-error { color: #6a1b9a; font-weight: 600; }
.full { color: #2e7d32; font-weight: 600; }
td.low { background: #fdecea; }
span.low { color: #b71c1c; font-weight: 700; }
ol li { margin: .5em 0; }
li p { margin: .1em 0; }
summary { cursor: pointer; color: #555; }
.count { font-weight: 700; }
.note { color: #777; font-style: italic; }
)";

} // namespace

std::string grades_csv(const std::vector<Graded>& rows, const std::vector<std::string>& groups)
{
    std::string s = "student,language,status,score,max_score";
    for (const std::string& g : groups) {
        s += "," + field(g);
    }
    s += ",first_finding\r\n";
    for (const Graded& r : rows) {
        s += field(name_of(r)) + "," + field(r.language) + "," + field(status_of(r)) + "," +
            points(r.score) + "," + points(r.max_score);
        for (const std::string& g : groups) {
            s += "," + points(group_points(r, g));
        }
        s += "," + field(r.findings.empty() ? "" : r.findings.front()) + "\r\n";
    }
    return s;
}

std::string class_page(const std::vector<Graded>& rows, const std::vector<std::string>& groups,
    const std::string& when)
{
    const std::size_t n = rows.size();
    const auto graded = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const Graded& r) { return r.error.empty(); }));
    std::ostringstream s;
    s << "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
      << R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"
         R"(style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">)"
      << "\n<meta name='viewport' content='width=device-width, initial-scale=1'>\n"
      << "<title>worksheet-check: the class</title>\n<style>" << style
      << "</style>\n</head>\n<body>\n<header>\n<h1>The class</h1>\n<p>" << n
      << (n == 1 ? " submission, " : " submissions, ") << graded << " graded, " << n - graded
      << " not; " << page_text(when) << ", worksheet-check " << page_text(WORKSHEET_VERSION)
      << "</p>\n"
      << statistics(rows) << "</header>\n<main>\n"
      << findings_section(rows, graded) << checks_section(rows, graded)
      << submissions_table(rows, groups) << "</main>\n</body>\n</html>\n";
    return s.str();
}
