// The result record, from a run's verdicts and scores, and its JSON form.
#include "verdict/result.h"

#include "exercise/visible.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// Dividing as a double keeps the fraction: 1500 ms becomes 1.5.
double seconds(Millis t)
{
    return static_cast<double>(t.count()) / 1000;
}

// A number as JSON writes it: a whole one without a fraction.
Json number(double x)
{
    // The bound keeps the cast within the range of long long; an infinity fails it and a NaN fails
    // the comparison before it, so both stay doubles. 10.0 is written as 10, and 2.5 as it is.
    // from_json() asks for a double and accepts either form.
    return x == std::floor(x) && std::abs(x) < 1e15 ? Json(static_cast<long long>(x)) : Json(x);
}

// Groups stand in the order of their first check, since a name not yet found goes to the end.
void add_group(std::vector<GroupResult>& groups, const std::string& name, const Score& s)
{
    auto g = std::find_if(
        groups.begin(), groups.end(), [&](const GroupResult& x) { return x.name == name; });
    if (g == groups.end()) {
        // Inserting may move the vector's storage, so the iterator is taken anew from insert().
        g = groups.insert(groups.end(), GroupResult{name, 0, 0});
    }
    g->score += s.earned;
    g->max_score += s.worth;
}

// A check's status in the record (the words of Exercism's results too).
} // namespace

// Each outcome adds to exactly one of passed, failed and skipped, with failure tested first. The
// counts unrun and lacking are kept beside these three and are no further share of the total.
Counts count(const std::vector<Outcome>& results)
{
    Counts n;
    for (const Outcome& r : results) {
        const bool skipped = r.v.status == Status::skip;
        const bool failed = counts_as_failure(r.v.status);
        ++(failed ? n.failed : skipped ? n.skipped : n.passed);
        n.unrun += r.v.unrun ? 1 : 0;
        n.lacking += r.v.unrun && r.v.lacking ? 1 : 0;
    }
    return n;
}

std::string summary_line(const Counts& n)
{
    // This cannot wrap below zero for counts from count(), which adds to lacking only where it
    // adds to unrun. With 5 unrun and 2 lacking, 3 were late.
    const std::size_t late = n.unrun - n.lacking;
    return std::to_string(n.passed) + " passed, " + std::to_string(n.failed) + " failed, " +
        std::to_string(n.skipped) + " skipped" +
        (late > 0 ? "; " + std::to_string(late) +
                    " not run as the time for the whole check (--budget) ran out: the check is "
                    "incomplete, and they earn no points"
                  : "") +
        (n.lacking > 0 ? "; " + std::to_string(n.lacking) +
                    " not made, as this machine lacks what they need (each says what): the "
                    "check is incomplete, and they earn no points"
                       : "");
}

std::string run_status(const Run& run)
{
    const Counts n = count(run.results);
    // An incomplete check outranks a failed one: 2 failures and 1 check unrun give "error", not
    // "fail".
    return !run.error.empty() || n.unrun > 0 ? "error" : n.failed > 0 ? "fail" : "pass";
}

std::string run_message(const Run& run)
{
    if (!run.error.empty()) {
        // Words of ours, whose quoted bytes are made visible already: a quote needs no
        // backslash.
        return plain_quotes(visible(run.error)) +
            (run.log.empty() ? "" : "\n" + visible(run.log, true));
    }
    const Counts n = count(run.results);
    // Failures alone leave the message empty; only checks left unrun bring the summary here.
    return n.unrun > 0 ? summary_line(n) : "";
}

Result result_of(const Run& run)
{
    Result r;
    r.status = run_status(run);
    r.message = run_message(run);
    r.command = visible(run.command);
    r.isolation = run.isolation;
    r.when = run.when;
    r.score = rounded(run.scores.earned);
    r.max_score = rounded(run.scores.worth);
    r.time = seconds(run.took);
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const Outcome& c = run.results[i];
        // Scores and findings are matched to results by index. Where either list is shorter, the
        // check gets no points or finding 0 instead of a read past the end.
        const Score s = i < run.scores.checks.size() ? run.scores.checks[i] : Score{};
        add_group(r.groups, c.c->group, s);
        const std::size_t finding = i < run.diagnosis.of.size() ? run.diagnosis.of[i] : 0;
        // The values follow the order of CheckResult's fields, as they do in from_json(); a field
        // moved there must be moved in both.
        r.checks.push_back({c.c->id, c.c->group, status_name(c.v.status), rounded(s.earned),
            rounded(s.worth), finding, seconds(c.v.took)});
    }
    // Sums of hundredths drift in binary: 0.1 + 0.2 gives 0.30000000000000004, which would show in
    // the JSON. Rounding waits until each group is complete.
    for (GroupResult& g : r.groups) {
        g.score = rounded(g.score);
        g.max_score = rounded(g.max_score);
    }
    for (const Finding& f : run.diagnosis.findings) {
        r.findings.push_back(f.title);
        r.finding_rules.push_back(f.rule);
    }
    return r;
}

std::string to_json(const Result& result)
{
    // The ordered type writes keys in the order they are set here.
    Json doc;
    doc["version"] = result.version;
    doc["status"] = result.status;
    doc["message"] = result.message;
    doc["command"] = result.command;
    doc["isolation"] = result.isolation;
    doc["when"] = result.when;
    doc["score"] = number(result.score);
    doc["max_score"] = number(result.max_score);
    doc["time"] = number(result.time);
    doc["groups"] = Json::array();
    for (const GroupResult& g : result.groups) {
        doc["groups"].push_back(
            {{"name", g.name}, {"score", number(g.score)}, {"max_score", number(g.max_score)}});
    }
    doc["checks"] = Json::array();
    for (const CheckResult& c : result.checks) {
        doc["checks"].push_back({{"id", c.id}, {"group", c.group}, {"status", c.status},
            {"score", number(c.score)}, {"max_score", number(c.max_score)}, {"finding", c.finding},
            {"time", number(c.time)}});
    }
    doc["findings"] = result.findings;
    doc["finding_rules"] = result.finding_rules;
    // A record with no submission name leaves out all four of these keys, retry included;
    // from_json() then reads them as empty or false.
    if (!result.submission.empty()) {
        doc["submission"] = result.submission;
        doc["language"] = result.language;
        doc["digest"] = result.digest;
        if (result.retry) {
            doc["retry"] = true;
        }
    }
    // Text that is not valid UTF-8 gets replacement characters, where the default handler would
    // throw. Other non-ASCII text is written unescaped.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool from_json(const std::string& text, Result& result, std::string& why)
{
    // With exceptions off, malformed text gives a discarded value, which is no object and so is
    // refused by the version test below.
    const Json doc = Json::parse(text, nullptr, false);
    const auto version = doc.is_object() ? doc.find("version") : doc.end();
    if (version == doc.end() || !version->is_number_integer() ||
        version->get<long long>() != result_version) {
        why = "not a result record of version " + std::to_string(result_version);
        return false;
    }
    try {
        // Filled apart and moved out only once every field has been read, so a failure leaves the
        // caller's result untouched.
        Result r;
        // at() throws on a missing key and get() on a wrong type, and the handler below turns both
        // into a reason. Keys read with value() may be absent, but a wrong type there still
        // throws.
        r.status = doc.at("status").get<std::string>();
        r.message = doc.at("message").get<std::string>();
        r.command = doc.at("command").get<std::string>();
        r.isolation = doc.at("isolation").get<std::string>();
        r.when = doc.at("when").get<std::string>();
        r.score = doc.at("score").get<double>();
        r.max_score = doc.at("max_score").get<double>();
        r.time = doc.at("time").get<double>();
        for (const Json& g : doc.at("groups")) {
            r.groups.push_back({g.at("name").get<std::string>(), g.at("score").get<double>(),
                g.at("max_score").get<double>()});
        }
        for (const Json& c : doc.at("checks")) {
            r.checks.push_back({c.at("id").get<std::string>(), c.at("group").get<std::string>(),
                c.at("status").get<std::string>(), c.at("score").get<double>(),
                c.at("max_score").get<double>(), c.at("finding").get<std::size_t>(),
                c.at("time").get<double>()});
        }
        r.findings = doc.at("findings").get<std::vector<std::string>>();
        r.finding_rules = doc.value("finding_rules", std::vector<std::string>(r.findings.size()));
        // Keeps one rule for each finding, so that one index serves both lists: 3 findings with 1
        // rule gain two empty ones, and surplus rules are dropped.
        r.finding_rules.resize(r.findings.size());
        r.submission = doc.value("submission", std::string());
        r.language = doc.value("language", std::string());
        r.digest = doc.value("digest", std::string());
        r.retry = doc.value("retry", false);
        result = std::move(r);
    } catch (const Json::exception& e) {
        why = std::string("a result record that does not read: ") + e.what();
        return false;
    }
    return true;
}

std::string result_report(const Run& run)
{
    return to_json(result_of(run));
}
