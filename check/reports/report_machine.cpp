// The machine formats written by hand from the verdicts: JUnit XML, and
// Exercism's results (JSON, made with nlohmann-json). The graders' other
// formats are in formats.cpp.
#include "reports/report_machine.h"

#include "reports/bound.h"
#include "reports/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

namespace {

// Three decimals hold a count of milliseconds exactly: 1234 ms gives "1.234", and 5 ms gives
// "0.005".
std::string seconds(Millis m)
{
    std::array<char, 32> s{};
    std::snprintf(s.data(), s.size(), "%.3f", static_cast<double>(m.count()) / 1000);
    return s.data();
}

constexpr std::size_t kept_output = std::size_t{64} << 10; // of the output put in a machine report

// The output of a check, its first `keep` bytes at most.
std::string output_of(const Verdict& v, std::size_t keep)
{
    const std::string& out = v.seen.out;
    // `out` may hold less than the program wrote, so the larger of the two sizes is what the note
    // counts from. With both limits at 65536 bytes or more and an output_size of 100000, the note
    // reports 100000 - 65536 = 34464 bytes.
    const std::size_t size = std::max(out.size(), v.output_size);
    const std::size_t kept = std::min(kept_output, keep);
    // The cut is made on the raw bytes, before visible(), so that `kept` and `size` are in the
    // same unit and the note's subtraction holds. The text that comes back may be longer than
    // `kept`.
    std::string s = visible(std::string_view(out).substr(0, kept), true);
    if (size > kept) {
        s += "\n[and " + bytes_word(size - kept) + " more, not shown]";
    }
    return s;
}

} // namespace

std::string junit(const Run& run, std::size_t keep)
{
    const std::vector<Outcome>& results = run.results;
    const Diagnosis& d = run.diagnosis;
    const std::string& command = run.command;
    const Counts n = count(results);
    std::size_t errors = 0;
    Millis total{0};
    for (const Outcome& r : results) {
        // One test for both conditions, so a check that is both an error and unrun counts once.
        errors += r.v.status == Status::error || r.v.unrun ? 1 : 0;
        total += r.v.took;
    }
    std::ostringstream s;
    // The counts must agree with the elements written below. Taking `errors` from n.failed +
    // n.unrun keeps a check from being both a failure and an error: with 3 failed, one of them an
    // error, and 2 unrun, errors is 3 and failures is 3 + 2 - 3 = 2. A run.error adds one to tests
    // and to errors, for the extra testcase that carries it. The time is the whole run's, or the
    // sum of the checks' where none was recorded.
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n<testsuite name=\"worksheet-check " << escape_markup(visible(command))
      << "\" tests=\"" << results.size() + (run.error.empty() ? 0 : 1) << "\" failures=\""
      << n.failed + n.unrun - errors << "\" errors=\"" << errors + (run.error.empty() ? 0 : 1)
      << "\" skipped=\"" << n.skipped - n.unrun << "\" time=\""
      << seconds(run.took.count() > 0 ? run.took : total) << "\">\n"
      << "  <properties>\n    <property name=\"score\" value=\"" << points(run.scores.earned)
      << "\"/>\n    <property name=\"max_score\" value=\"" << points(run.scores.worth) << "\"/>\n"
      << (run.isolation.empty() ? ""
                                : R"(    <property name="isolation" value=")" +
                     escape_markup(run.isolation) + "\"/>\n")
      << "  </properties>\n";
    if (!run.error.empty()) {
        // Text is shortened before it is escaped, here and below; the other way round, a cut could
        // land inside an entity such as &amp; and break the XML.
        s << "  <testcase classname=\"worksheet-check\" name=\"nothing checked\" time=\"0.000\">\n"
          << "    <error message=\"" << escape_markup(plain_quotes(visible(run.error))) << "\">"
          << escape_markup(cut_short(visible(run.log, true), keep)) << "</error>\n  </testcase>\n";
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Outcome& r = results[i];
        s << "  <testcase classname=\"worksheet-check." << escape_markup(r.c->group) << "\" name=\""
          << escape_markup(r.c->id) << "\" time=\"" << seconds(r.v.took) << "\">\n";
        const std::string summary = escape_markup(plain_quotes(visible(r.v.summary)));
        // A check that the budget left unrun is an error of the check's: its
        // points were lost, and the suite is incomplete.
        const std::string tag = r.v.unrun ? "error" : status_look(r.v.status).junit;
        // This looks at the status, not the tag, so an unrun check with status skip still gets an
        // error element, with its summary but no body.
        if (r.v.status == Status::skip) {
            s << "    <" << tag << " message=\"" << summary << "\"/>\n";
        } else if (!tag.empty()) {
            // An empty tag writes no element, and JUnit's readers take a testcase without one as
            // passed.
            s << "    <" << tag << " message=\"" << summary << "\">"
              << escape_markup(cut_short(message(r, d, i), keep)) << "</" << tag << ">\n";
        }
        if (r.v.status != Status::skip) {
            s << "    <system-out>" << escape_markup(output_of(r.v, keep)) << "</system-out>\n";
        }
        s << "  </testcase>\n";
    }
    s << "</testsuite>\n</testsuites>\n";
    return s.str();
}

namespace {

// Exercism's limit of the output of a test, in characters (that of the whole
// file is the bound of every report, bound.h).
constexpr std::size_t output_chars = 500;
constexpr const char* truncated = "\n\nOutput was truncated. Please limit to 500 chars.";

// The first `n` characters of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size(); ++at) {
        // A UTF-8 continuation byte has 10 as its top bits, so only the first byte of a character
        // reaches the count. The loop stops at the start of character n + 1, never inside one: for
        // "é!" and n = 1 it stops at byte 2 and returns both bytes of "é". Shorter text comes back
        // whole.
        if ((static_cast<unsigned char>(text[at]) & 0xc0U) != 0x80 && chars++ == n) {
            break;
        }
    }
    return text.substr(0, at);
}

nlohmann::ordered_json amount(double p)
{
    const double r = rounded(p);
    // A whole number is stored as an integer, so that 3 points print as 3 and not 3.0.
    return r == std::floor(r) ? nlohmann::ordered_json(static_cast<long long>(r))
                              : nlohmann::ordered_json(r);
}

std::string exercism_output(const Verdict& v)
{
    std::string all = output_of(v, kept_output);
    if (columns(all) <= output_chars) {
        return all;
    }
    const std::string note(truncated);
    // The note counts towards the limit. It is plain ASCII, so its bytes are its characters: 50 of
    // them, which leaves 450 for the output.
    return first_chars(all, output_chars - note.size()) + note;
}

} // namespace

std::string json(const Run& run, std::size_t keep)
{
    const std::vector<Outcome>& results = run.results;
    const Diagnosis& d = run.diagnosis;
    const Counts n = count(results);
    // The ordered type writes keys in the order they are set here; the plain one would sort them.
    nlohmann::ordered_json doc;
    doc["version"] = 3;
    doc["status"] = run_status(run);
    const std::string whole_message = run_message(run);
    // An absent text becomes null, not "". Both branches name the type because a conditional
    // expression needs one in common.
    doc["message"] = whole_message.empty() ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json(cut_short(whole_message, keep));
    doc["command"] = visible(run.command);
    doc["isolation"] = run.isolation.empty() ? nlohmann::ordered_json(nullptr)
                                             : nlohmann::ordered_json(run.isolation);
    doc["summary"] = summary_line(n);
    doc["score"] = amount(run.scores.earned);
    doc["max_score"] = amount(run.scores.worth);
    nlohmann::ordered_json tests = nlohmann::ordered_json::array();
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Outcome& r = results[i];
        nlohmann::ordered_json t;
        t["name"] = r.c->id;
        t["description"] = r.c->description;
        // A skipped check goes to its own list with three fields only, and never appears among the
        // tests.
        if (r.v.status == Status::skip) {
            t["message"] = visible(r.v.summary, true);
            skipped.push_back(t);
            continue;
        }
        t["status"] = status_name(r.v.status);
        t["message"] = r.v.status == Status::pass
            ? nlohmann::ordered_json(nullptr)
            : nlohmann::ordered_json(cut_short(message(r, d, i), keep));
        t["output"] = exercism_output(r.v);
        // The input shown is that of the case that really ran, where the verdict points to one,
        // else the check's own.
        t["test_code"] = describe_input(r.v.ran != nullptr ? *r.v.ran : *r.c);
        t["time"] = static_cast<double>(r.v.took.count()) / 1000;
        tests.push_back(t);
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Finding& f : d.findings) {
        nlohmann::ordered_json j;
        j["title"] = f.title;
        j["hint"] =
            f.hint.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.hint);
        nlohmann::ordered_json ids = nlohmann::ordered_json::array();
        // A finding names its checks by their index in run.results, as `shown` does below. Neither
        // is range-checked, so the results must keep the order and length they had when the
        // diagnosis was made.
        for (const std::size_t i : f.checks) {
            ids.push_back(results[i].c->id);
        }
        j["checks"] = ids;
        const Verdict& v = results[f.shown].v;
        j["input"] = describe_input(v.ran != nullptr ? *v.ran : *results[f.shown].c);
        findings.push_back(j);
    }
    doc["findings"] = findings;
    doc["tests"] = tests;
    doc["skipped"] = skipped;
    // Everything is valid UTF-8 already (visible()); replace, should anything not be.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
