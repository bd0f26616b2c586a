// The text report, and what the other reports share of it: the words of a
// check's failure, its input and its setting. Every byte that came from the
// program, or from the input it was given, passes through visible()
// (visible.cpp) before it is written anywhere.
#include "reports/report.h"
#include "system/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// clang-format off
const std::array<StatusLook, 4> looks{{
    // status         text     colour  JUnit       HTML class and word                                Gradescope
    {Status::pass,  "ok   ", "32",   "",         "pass",  "&#10004; passed",                        "passed"},
    {Status::fail,  "FAIL ", "1;31", "failure",  "fail",  "&#10008; failed",                        "failed"},
    {Status::skip,  "skip ", "33",   "skipped",  "skip",  "&#8211; skipped",                        ""},
    {Status::error, "ERROR", "1;35", "error",    "error", "! error (not the program&#39;s fault)", "failed"},
}};
// clang-format on

} // namespace

// The found row is dereferenced with no test against end(), so each Status must have its row in
// looks: add the row together with any new status.
const StatusLook& status_look(Status status)
{
    return *std::find_if(
        looks.begin(), looks.end(), [&](const StatusLook& l) { return l.status == status; });
}

namespace {

// Also the column at which wrapped() breaks a line; describe() allows four times as much for each
// literal part of an input.
constexpr std::size_t width = 100;     // of a shown line of output
constexpr std::size_t shown_lines = 8; // of standard error, or of a hung program's output

// Bytes in the input's own terms: a long run of one byte is counted, not shown.
std::string describe(const Bytes& b)
{
    std::size_t caret = 0;
    std::string s;
    // An empty head is left out when a fill follows, so the text then starts with the count. With
    // no fill it goes to shown() even when empty, so one of the two parts is written before the
    // tail adds its ", then ".
    if (!b.head.empty() || b.fill == 0) {
        s += shown(b.head, 0, 4 * width, caret);
    }
    if (b.fill > 0) {
        s += (s.empty() ? "" : ", then ") + bytes_word(b.fill) + " of \"" +
            visible(std::string(1, b.with)) + "\"";
    }
    if (!b.tail.empty()) {
        s += ", then " + shown(b.tail, 0, 4 * width, caret);
    }
    return s;
}

// Words of ours, wrapped at the width with `indent` before each line; never
// inside a quoted text or `code`.
std::string wrapped(const std::string& text, const std::string& first, const std::string& indent)
{
    std::string s = first;
    std::size_t line = first.size();
    bool quoted = false;
    bool code = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        // A space ends a word only outside quotes and backticks, so a quoted input or a command is
        // never split over two lines. A quote that is never closed makes the rest of the text one
        // word.
        while (end < text.size() && (text[end] != ' ' || quoted || code)) {
            quoted = text[end] == '"' && !code ? !quoted : quoted;
            code = text[end] == '`' ? !code : code;
            // A backslash takes the byte after it along, so an escaped quote does not toggle
            // `quoted`. The bounds test keeps a backslash at the very end from stepping past the
            // text.
            end += text[end] == '\\' && end + 1 < text.size() ? 2U : 1U; // \" is inside
        }
        const std::size_t word = end - start;
        // The 1 is the space before the word: at 95 bytes, a word of 4 makes 100 and stays, a word
        // of 5 makes 101 and moves down. A line that holds no more than its indent is not broken,
        // so a word longer than the width overflows instead of leaving a blank line above it.
        if (line > indent.size() && line + 1 + word > width) {
            s += "\n" + indent;
            // Only the first word goes without a space, since `first` ends with its own. After a
            // break, the line feed and the indent take the place of the space.
            line = indent.size();
        } else if (line > first.size() || start > 0) {
            s += ' ';
            ++line;
        }
        s.append(text, start, word);
        line += word;
        start = end + 1;
    }
    return s + "\n";
}

// Right-aligns the number in eight columns: 12 gets six spaces before it. The test comes before
// the subtraction because the sizes are unsigned and a longer number would wrap round.
std::string numbered(std::size_t number, const std::string& text)
{
    std::string n = std::to_string(number);
    return std::string(n.size() < 8 ? 8 - n.size() : 0, ' ') + n + " | " + text + "\n";
}

// Uses the same eight columns as numbered(), so that the expected, actual and caret lines stand
// right under the numbered lines before them. An empty label gives a blank margin.
std::string labelled(const char* label, const std::string& text)
{
    const std::string l(label);
    return std::string(l.size() < 8 ? 8 - l.size() : 0, ' ') + l + " | " + text + "\n";
}

// Some lines of `text`, numbered: from line `first` (from 0), at most `n`.
// Numbered as if `before` more lines came ahead of them (counted, not held).
std::string some_lines(std::string_view text, std::size_t first, std::size_t n, const char* indent,
    std::size_t before = 0)
{
    const auto all = lines(text);
    std::string s;
    std::size_t caret = 0;
    // The number printed is the line's place in the whole output: k counts from 0, and `before`
    // adds the lines that were counted but not held. A `first` past the end gives an empty string.
    for (std::size_t k = first; k < all.size() && k < first + n; ++k) {
        s += indent + numbered(k + 1 + before, shown(all[k], 0, width, caret));
    }
    return s;
}

// Call it only when v.diff is set. The line and the column in it count from 0, and the words print
// them from 1.
std::string difference(const Verdict& v)
{
    const auto want = lines(v.expected);
    const auto got = lines(v.seen.out);
    const std::size_t k = v.diff->line;
    std::string s = "    expected and actual output, from line " +
        std::to_string(k + 1 > 2 ? k - 1 : 1) + " (line " + std::to_string(k + 1) +
        " differs at byte " + std::to_string(v.diff->column + 1) + "):\n";
    for (std::size_t j = k > 2 ? k - 2 : 0; j < k; ++j) {
        std::size_t caret = 0;
        s += "    " + numbered(j + 1, shown(want[j], 0, width, caret));
    }
    // shown() reports where the differing byte lands in the text it returns. The position from the
    // expected line is the one kept for the caret; that of the actual line goes to `ignored`.
    std::size_t caret = 0;
    std::size_t ignored = 0;
    s += "    " +
        labelled("expected",
            k < want.size() ? shown(want[k], v.diff->column, width, caret,
                                  runs_within(v.expected, want[k], v.expected_runs))
                            : "(the end of the output)");
    s += "    " +
        labelled("actual",
            k < got.size() ? shown(got[k], v.diff->column, width, ignored,
                                 runs_within(v.seen.out, got[k], v.seen.left_out))
                           : "(the end of the output)");
    // When either side has ended, a note stands in place of its line and there is no pair of bytes
    // to point at, so no caret is drawn.
    if (k < want.size() && k < got.size()) {
        s += "    " + labelled("", std::string(caret, ' ') + "^");
    }
    // lines() leaves the line feed on each line, so its absence shows in the last byte. The first
    // test also keeps got[k] from being read when the output ended before line k.
    if (k + 1 == got.size() && !got[k].empty() && got[k].back() != '\n') {
        s += "    (the output ends there, with no line feed)\n";
    }
    return s;
}

// Lists only what departs from an ordinary run. A plain pipe adds no words, and an empty result
// makes details() drop its "with" line.
std::string setting(const Case& c)
{
    std::vector<std::string> parts;
    const Setup& s = c.setup;
    if (!s.args.empty()) {
        std::string a = "arguments:";
        for (const std::string& arg : s.args) {
            a += " \"" + visible(arg) + "\"";
        }
        parts.push_back(a);
    }
    if (!s.locale.empty()) {
        parts.push_back("LC_ALL=" + visible(s.locale));
    }
    switch (s.out) {
    case Output::full:
        parts.emplace_back("standard output on /dev/full");
        break;
    case Output::closed:
        parts.emplace_back("standard output not open");
        break;
    case Output::broken:
        parts.emplace_back("standard output a pipe that nobody reads");
        break;
    case Output::pipe:
        break;
    }
    if (s.sigpipe_ignored) {
        parts.emplace_back("SIGPIPE ignored");
    }
    if (s.address_limit > 0) {
        // The shift by 20 turns bytes into whole MiB: 268435456 becomes 256, and any remainder is
        // dropped.
        parts.push_back(std::to_string(s.address_limit >> 20) + " MiB of address space");
    }
    for (const std::string& var : s.environment) {
        parts.push_back(visible(var));
    }
    std::string all;
    for (const std::string& p : parts) {
        all += (all.empty() ? "" : "; ") + p;
    }
    return all;
}

// What went wrong in a check, with `hint` (a finding's); `of` names the check
// when the lines stand for a finding.
std::string details(const Outcome& r, const std::string& hint, const std::string& of = "")
{
    const Verdict& v = r.v;
    // The verdict may carry the case that was really run; its input and setting must then be
    // described, not those of the table's case.
    const Case& c = v.ran != nullptr ? *v.ran : *r.c;
    std::string s;
    // The checker's own error says nothing about the program, so no input, difference or hint goes
    // with it.
    if (v.status == Status::error) {
        return "    " + v.summary + "\n";
    }
    s += "    input" + (of.empty() ? "" : " of " + of) + ": " + describe_input(c) + "\n";
    const std::string set = setting(c);
    if (!set.empty()) {
        s += "    with " + set + "\n";
    }
    for (const std::string& p : v.problems) {
        s += wrapped(p, "    ", "    ");
    }
    if (v.diff) {
        s += difference(v);
    }
    const Observation& seen = v.seen;
    if (seen.timed_out || seen.flooded) {
        const auto out = lines(seen.out);
        const std::size_t first = out.size() > shown_lines ? out.size() - shown_lines : 0;
        const Written w = output_written(seen);
        s += "    its output up to then: " + bytes_word(w.bytes) + " in " +
            counted(w.lines, "line") +
            (w.counted > 0 ? " (" + bytes_word(w.counted) +
                        " of long runs of one byte counted, "
                        "not kept: each shows as its first MiB)"
                           : "") +
            (first > 0 ? "; the last " + std::to_string(shown_lines) + " lines:\n" : ":\n");
        s += some_lines(seen.out, first, shown_lines, "    ", counted_lines_before(seen, first));
    }
    if (!seen.err.empty()) {
        const auto err = lines(seen.err);
        s += "    standard error: " + bytes_word(seen.err.size()) + " in " +
            counted(err.size(), "line") +
            (err.size() > shown_lines ? "; the first " + std::to_string(shown_lines) + ":\n"
                                      : ":\n");
        s += some_lines(seen.err, 0, shown_lines, "    ");
    }
    if (!hint.empty()) {
        s += wrapped(hint, "    hint: ", "          ");
    }
    return s;
}

// The hints of a run's own, such as a locale's.
std::string run_hints(const Verdict& v)
{
    std::string s;
    for (const std::string& h : v.hints) {
        s += (s.empty() ? "" : " ") + h;
    }
    return s;
}

// A failure's hint: its finding's, or the run's own.
std::string hint_of(const Outcome& r, const Diagnosis& d, std::size_t i)
{
    // d.of[i] is a finding's number from 1, with 0 for none, hence the 1 taken off for the index.
    // It must have an entry for each result.
    return d.of[i] > 0 ? d.findings[d.of[i] - 1].hint : run_hints(r.v);
}

} // namespace

std::string message(const Outcome& r, const Diagnosis& d, std::size_t i)
{
    const std::size_t n = d.of[i];
    return (n > 0 ? "finding " + std::to_string(n) + ": " + d.findings[n - 1].title + "\n" : "") +
        details(r, hint_of(r, d, i));
}

std::string describe_input(const Case& c)
{
    const Setup& s = c.setup;
    // Tested first, because with standard input closed no step can be sent and none should be
    // described.
    if (s.input_closed) {
        return "none: standard input not open";
    }
    std::string text;
    for (const Step& step : s.steps) {
        std::string part = describe(step.send);
        if (!step.await.empty()) {
            // The step was held back until this text was seen. At a terminal that is what the
            // terminal showed, otherwise what the output held.
            part += (s.terminal ? " typed once the terminal showed " : " once the output held ") +
                std::string("\"") + visible(step.await) + "\"";
        }
        if (step.pause) {
            part += " once the program was seen waiting for more";
        }
        text += (text.empty() ? "" : ", then ") + part;
    }
    if (s.terminal) {
        return text + ", at a terminal (TERM=" + terminal_type + ", " +
            std::to_string(terminal_columns) + " columns by " + std::to_string(terminal_lines) +
            " lines)" + (s.error_terminal ? ", standard error at a terminal of its own" : "");
    }
    return text +
        (s.hold_open ? ", with standard input then held open" : ", then the end of the input");
}

std::string shell_note(const std::vector<Outcome>& results, const std::vector<std::string>& command,
    const std::string& path)
{
    const auto warned = std::find_if(results.begin(), results.end(),
        [](const Outcome& r) { return !r.v.shell_warning.empty(); });
    // The test of `command` guards the front() below.
    if (warned == results.end() || command.empty()) {
        return "";
    }
    const std::string& first = command.front();
    // A name without a slash was looked up, so the reader is told which file it turned out to be;
    // a name with a slash already says so.
    const std::string script = first.find('/') == std::string::npos
        ? visible(first) + " is " + visible(path) + ", one"
        : visible(first) + " is one";
    // A version manager's shims (pyenv's, rbenv's, ...) are such scripts: it
    // names the program that a shim starts.
    std::string instead = "for pyenv's python3, worksheet-check \"$(pyenv which python3)\" "
                          "worksheet.py";
    const std::size_t shims = path.rfind("/shims/");
    // For /opt/.pyenv/shims/python3, `shims` is 11 and `from` is 5, so `manager` is ".pyenv", then
    // "pyenv" without its dot, and the program is what follows the 7 bytes of "/shims/". Being
    // above 0 keeps shims - 1 from wrapping round.
    if (shims != std::string::npos && shims > 0) {
        const std::size_t from = path.rfind('/', shims - 1) + 1;
        std::string manager = path.substr(from, shims - from);
        manager.erase(0, manager.find_first_not_of('.'));
        instead = "worksheet-check \"$(" + visible(manager) + " which " +
            visible(path.substr(shims + 7)) + ")\"";
        // Starts at 1 because the "which" part has replaced the command's first word; the other
        // arguments follow unchanged but for visible().
        for (std::size_t k = 1; k < command.size(); ++k) {
            instead += " " + visible(command[k]);
        }
    }
    return wrapped("standard error held a shell's own warnings, such as \"" +
            visible(warned->v.shell_warning) +
            "\", which were left out of every check: they come from a shell script in front "
            "of the program (" +
            script +
            "), not from the program. To check the program itself, give the command "
            "that the script runs: " +
            instead + ".",
        "note: ", "      ");
}

std::string finding_checks(const std::vector<Outcome>& results, const Finding& f)
{
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < f.checks.size();) {
        const std::string& group = results[f.checks[k]].c->group;
        std::size_t in_group = 0;
        // Counts the group over all results, passed and skipped ones too, so "every check" is said
        // only when the finding covers the whole group.
        for (const Outcome& r : results) {
            in_group += r.c->group == group ? 1U : 0U;
        }
        std::size_t here = k;
        while (here < f.checks.size() && results[f.checks[here]].c->group == group) {
            ++here;
        }
        // Three of three become "every check in" the group; two of two are still named by their
        // ids, which is as short. A group whose checks are not side by side in f.checks is listed
        // by ids as well.
        if (here - k == in_group && in_group > 2) {
            parts.push_back("every check in " + group + " (" + std::to_string(in_group) + ")");
        } else {
            for (std::size_t j = k; j < here; ++j) {
                parts.push_back(results[f.checks[j]].c->id);
            }
        }
        // `here` has passed at least the check at k, which is in its own group, so the loop always
        // moves on.
        k = here;
    }
    std::string s;
    for (const std::string& p : parts) {
        s += (s.empty() ? "" : ", ") + p;
    }
    return s;
}

Hidden::Hidden(const Scores& s)
{
    for (const Score& c : s.checks) {
        hidden_.push_back(is_hidden(c.visibility));
    }
}

bool Hidden::operator()(std::size_t i) const
{
    // An index beyond the scores counts as not hidden.
    return i < hidden_.size() && hidden_[i];
}

// Picks the check whose details may stand for the finding: the finding's own choice, or else the
// first one that is not hidden. With no value, callers must write hidden_finding and leave out the
// title and the hint.
std::optional<std::size_t> Hidden::example(const Finding& f) const
{
    if (!(*this)(f.shown)) {
        return f.shown;
    }
    const auto seen =
        std::find_if(f.checks.begin(), f.checks.end(), [&](std::size_t i) { return !(*this)(i); });
    return seen == f.checks.end() ? std::nullopt : std::optional<std::size_t>(*seen);
}

std::string hidden_words(Status status)
{
    switch (status) {
    case Status::pass:
        return "a hidden check";
    case Status::fail:
        return "a hidden check failed: its input is not shown";
    case Status::skip:
        return "a hidden check, skipped";
    case Status::error:
        // Leaves the switch for the return below. With no default, a compiler can warn when a new
        // status is not handled here.
        break;
    }
    return "a hidden check that could not be made (the checker's own error, not the program's "
           "fault)";
}

const char* const hidden_finding = "A mistake that only hidden checks show: its details are not "
                                   "shown";

std::string text_findings(
    const std::vector<Outcome>& results, const Diagnosis& d, const Hidden& hidden)
{
    if (d.findings.empty()) {
        return "";
    }
    std::string s = "Findings:\n";
    for (std::size_t n = 0; n < d.findings.size(); ++n) {
        const Finding& f = d.findings[n];
        const std::string number = std::to_string(n + 1) + ". ";
        const std::optional<std::size_t> told = hidden.example(f);
        s += wrapped(told ? f.title : hidden_finding, number, "    ");
        s += wrapped(finding_checks(results, f),
            "    " + std::string(f.checks.size() == 1 ? "check" : "checks (") +
                (f.checks.size() == 1 ? ": " : std::to_string(f.checks.size()) + "): "),
            "    ");
        if (told) {
            const Outcome& example = results[*told];
            // The check is named beside its input only when the finding covers several, since a
            // single one was named just above.
            s += details(example, f.hint, f.checks.size() == 1 ? "" : example.c->id);
        }
    }
    // findings_alone() in formats.cpp cuts off exactly this ending, so change the two together.
    return s + "Checks:\n";
}

std::string text_item(const Outcome& r, bool colour, std::size_t finding, bool hidden)
{
    const auto paint = [&](const char* code, const std::string& word) {
        return colour ? std::string("\x1b[") + code + "m" + word + "\x1b[0m" : word;
    };
    const StatusLook& look = status_look(r.v.status);
    // Must stay ahead of everything else: the description, the summary and the details below would
    // give a hidden check away.
    if (hidden) {
        return paint(look.colour, look.word) + " " + r.c->id + ": " + hidden_words(r.v.status) +
            "\n";
    }
    std::string s = paint(look.colour, look.word) + " " + r.c->id + ": " + r.c->description;
    if (r.v.status == Status::skip) {
        return s + " (skipped: " + r.v.summary + ")\n";
    }
    // One line is enough, because text_findings() has already told the rest. Callers that want the
    // details in place leave `finding` at 0.
    if (r.v.status == Status::fail && finding > 0) {
        return paint(look.colour, look.word) + " " + r.c->id + ": finding " +
            std::to_string(finding) + "\n";
    }
    if (r.v.status == Status::pass && !r.v.note.empty()) {
        s += " (" + r.v.note + ")";
    }
    s += "\n";
    if (r.v.status != Status::pass) {
        s += details(r, run_hints(r.v));
    }
    return s;
}

std::string text_error(const std::string& error, const std::string& log)
{
    std::string s = wrapped(plain_quotes(visible(error)), "ERROR ", "      ");
    if (!log.empty()) {
        const auto all = lines(log);
        s += "    its output: " + bytes_word(log.size()) + " in " + counted(all.size(), "line") +
            (all.size() > 40 ? "; the last 40:\n" : ":\n");
        // Keeps the log's own line numbers: of 100 lines, those shown are 61 to 100.
        s += some_lines(log, all.size() > 40 ? all.size() - 40 : 0, 40, "    ");
    }
    return s;
}

// True for a run that the checker set up without error, that wrote nothing to standard output and
// exited by itself with a status other than 0, such as a shell's 127 for a command not found.
// Standard error is not looked at, so a message there does not change the answer.
bool did_not_start(const Observation& first)
{
    return first.setup_error.empty() && first.out.empty() && first.exited && first.status != 0;
}
