// The class's table (grades.csv) and page (index.html), from its rows. The
// page is as safe as a report's: no script, nothing loaded, the same policy,
// and every text made visible, then escaped.
#include "reports/class_report.h"

#include "reports/report.h"
#include "verdict/score.h"

#include <algorithm>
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

// "ada, grace and 3 others", each linking to its page.
std::string who(const std::vector<const Graded*>& rows)
{
    std::string s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        s += (i == 0                        ? ""
                     : i + 1 == rows.size() ? " and "
                                            : ", ") +
            std::string("<a href='") + escape_markup(rows[i]->file) + ".html'>" +
            page_text(rows[i]->student) + "</a>";
    }
    return s;
}

constexpr const char* style = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 1.5em auto; max-width: 78em; padding: 0 1em;
  color: #1d1d1f; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.2em 0 .3em; }
table { border-collapse: collapse; width: 100%; margin: .5em 0; }
th { text-align: left; background: #f2f2f2; padding: .25em .5em; }
td { vertical-align: top; padding: .2em .5em; border-top: 1px solid #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.error td { background: #f8f0fb; }
.status-error { color: #6a1b9a; font-weight: 600; }
.full { color: #2e7d32; font-weight: 600; }
ol li { margin: .3em 0; }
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
    // Findings and failed checks across the class, the most common first.
    std::map<std::string, std::vector<const Graded*>> by_finding;
    std::map<std::string, std::vector<const Graded*>> by_check;
    std::size_t graded = 0;
    for (const Graded& r : rows) {
        graded += r.error.empty() ? 1U : 0U;
        for (const std::string& f : r.findings) {
            auto& of = by_finding[f];
            if (of.empty() || of.back() != &r) {
                of.push_back(&r);
            }
        }
        for (const std::string& c : r.failed) {
            by_check[c].push_back(&r);
        }
    }
    using Entry = std::pair<std::string, std::vector<const Graded*>>;
    const auto most = [](const std::map<std::string, std::vector<const Graded*>>& m) {
        std::vector<Entry> v(m.begin(), m.end());
        std::stable_sort(v.begin(), v.end(),
            [](const Entry& a, const Entry& b) { return a.second.size() > b.second.size(); });
        return v;
    };
    std::ostringstream s;
    s << "<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
      << R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"
         R"(style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">)"
      << "\n<meta name='viewport' content='width=device-width, initial-scale=1'>\n"
      << "<title>worksheet-check: the class</title>\n<style>" << style
      << "</style>\n</head>\n<body>\n<header>\n<h1>The class</h1>\n<p>" << n
      << (n == 1 ? " submission, " : " submissions, ") << graded << " graded, " << n - graded
      << " not; " << page_text(when) << ", worksheet-check " << page_text(WORKSHEET_VERSION)
      << "</p>\n</header>\n<main>\n";

    s << "<section id='findings'>\n<h2>What the class gets wrong</h2>\n";
    const std::vector<Entry> findings = most(by_finding);
    if (findings.empty()) {
        s << "<p class='note'>No finding in any submission.</p>\n";
    } else {
        s << "<ol>\n";
        for (const auto& [title, who_has] : findings) {
            s << "<li><span class='count'>" << who_has.size() << " of " << n << ":</span> "
              << page_words(title) << " (" << who(who_has) << ")</li>\n";
        }
        s << "</ol>\n";
    }
    s << "</section>\n<section id='checks'>\n<h2>The checks that most fail</h2>\n";
    const std::vector<Entry> checks = most(by_check);
    if (checks.empty()) {
        s << "<p class='note'>Every check passed in every submission that was graded.</p>\n";
    } else {
        s << "<ol>\n";
        for (std::size_t i = 0; i < checks.size() && i < 10; ++i) {
            s << "<li><span class='count'>" << checks[i].second.size() << " of " << graded
              << " graded:</span> <code>" << page_text(checks[i].first) << "</code></li>\n";
        }
        s << "</ol>\n";
        if (checks.size() > 10) {
            s << "<p class='note'>and " << checks.size() - 10
              << " more checks that fewer submissions fail</p>\n";
        }
    }
    s << "</section>\n<section id='submissions'>\n<h2>The submissions</h2>\n<table>\n<thead><tr>"
      << "<th>Student</th><th>Language</th><th>Score</th><th>Status</th>";
    for (const std::string& g : groups) {
        s << "<th>" << page_text(g) << "</th>";
    }
    s << "<th>First finding</th></tr></thead>\n<tbody>\n";
    for (const Graded& r : rows) {
        const bool full = r.error.empty() && r.score == r.max_score;
        s << "<tr class='submission" << (r.error.empty() ? "" : " error") << "' id='s-"
          << escape_markup(r.file) << "'><td><a href='" << escape_markup(r.file) << ".html'>"
          << page_text(r.student) << "</a></td><td>" << page_text(r.language) << "</td><td class='n"
          << (full ? " full" : "") << "'>" << points(r.score) << " of " << points(r.max_score)
          << "</td><td" << (r.error.empty() ? "" : " class='status-error'") << ">"
          << page_words(r.error.empty() ? "graded" : "error: " + r.error) << "</td>";
        for (const std::string& g : groups) {
            s << "<td class='n'>" << points(group_points(r, g)) << "</td>";
        }
        s << "<td>" << (r.findings.empty() ? "" : page_words(r.findings.front())) << "</td></tr>\n";
    }
    s << "</tbody>\n</table>\n</section>\n</main>\n</body>\n</html>\n";
    return s.str();
}
