// The judge: what differs, and how the run went. What the mistake is, and its
// hint, is the diagnosis's to say (diagnose.cpp), over all the verdicts.
#include "verdict/judge.h"
#include "system/output.h"

#include "exercise/visible.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> v;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        v.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return v;
}

std::optional<Difference> first_difference(std::string_view expected, std::string_view actual)
{
    if (expected == actual) {
        return std::nullopt;
    }
    const auto mismatch =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    return difference_at(expected, static_cast<size_t>(mismatch.first - expected.begin()));
}

Difference difference_at(std::string_view text, std::size_t at)
{
    const std::string_view before = text.substr(0, at);
    Difference d;
    d.line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t start = before.rfind('\n');
    d.column = start == std::string_view::npos ? at : at - start - 1;
    return d;
}

namespace {

std::string quoted(std::string_view text)
{
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return '"' + visible(s) + '"';
}

std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// A shell's own warning that it cannot set the locale, as bash gives it (also
// when run as sh, and with the script's line): "bash: warning: setlocale: LC_ALL:
// cannot change locale (xx_NOWHERE.UTF-8)", "/bin/sh: line 3: warning: setlocale: ...".
bool shell_warning(std::string_view line)
{
    const std::string_view mark = ": warning: setlocale: ";
    const std::size_t at = line.find(mark);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view shell = line.substr(0, at);
    const std::size_t numbered = shell.find(": line ");
    if (numbered != std::string_view::npos &&
        shell.find_first_not_of("0123456789", numbered + 7) == std::string_view::npos &&
        numbered + 7 < shell.size()) {
        shell = shell.substr(0, numbered);
    }
    shell = shell.substr(shell.rfind('/') == std::string_view::npos ? 0 : shell.rfind('/') + 1);
    return shell == "bash" || shell == "sh" || shell == "dash" || shell == "ksh" || shell == "zsh";
}

// Takes a shell's own warnings out of `err`; returns the first.
std::string take_shell_warnings(std::string& err)
{
    std::string first;
    std::string rest;
    for (const std::string_view line : lines(err)) {
        if (shell_warning(line)) {
            first = first.empty() ? std::string(trimmed(line)) : first;
        } else {
            rest += line;
        }
    }
    err = rest;
    return first;
}

// The last prompt in `out`, for a program that stopped there.
std::string last_prompt(const std::string& out)
{
    const size_t name = out.rfind("INPUT NAME:");
    const size_t asked_count = out.rfind("INPUT LOOP COUNT:");
    if (asked_count != std::string::npos) {
        return "INPUT LOOP COUNT:";
    }
    return name != std::string::npos ? "INPUT NAME:" : "";
}

bool same_runs(const std::vector<LongRun>& a, const std::vector<LongRun>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const LongRun& x, const LongRun& y) { return x.at == y.at && x.more == y.more; });
}

// The first of two lists of counted runs where they differ.
std::size_t first_unlike(const std::vector<LongRun>& want, const std::vector<LongRun>& got)
{
    std::size_t k = 0;
    while (k < want.size() && k < got.size() && want[k].at == got[k].at &&
        want[k].more == got[k].more) {
        ++k;
    }
    return k;
}

// Where two outputs that hold the same bytes differ in the length of a long
// run of one byte that was counted: at the end of the run held in `held`.
Difference run_difference(
    std::string_view held, const std::vector<LongRun>& want, const std::vector<LongRun>& got)
{
    const std::size_t k = first_unlike(want, got);
    std::size_t at = held.size(); // where the first run that differs begins, of either
    if (k < want.size()) {
        at = std::min(at, want[k].at);
    }
    if (k < got.size()) {
        at = std::min(at, got[k].at);
    }
    return difference_at(held, at);
}

// ": a run of N bytes "x" where M are due", of the first counted run whose
// length differs.
std::string run_lengths(
    std::string_view held, const std::vector<LongRun>& want, const std::vector<LongRun>& got)
{
    const std::size_t k = first_unlike(want, got);
    const LongRun w = k < want.size() ? want[k] : LongRun{};
    const LongRun g = k < got.size() ? got[k] : LongRun{};
    const std::size_t at = std::min(held.size(), k < want.size() ? w.at : g.at);
    if (at == 0 || (w.more > 0 && g.more > 0 && w.at != g.at)) {
        return "";
    }
    std::size_t held_run = 0; // of the run, held before `at`
    while (held_run < at && held[at - 1 - held_run] == held[at - 1]) {
        ++held_run;
    }
    return ": a run of " + bytes_word(held_run + g.more) + " \"" + visible(held.substr(at - 1, 1)) +
        "\" where " + bytes_word(held_run + w.more) + " are due";
}

std::string seconds(Millis m)
{
    const long long ms = m.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Of the readings that pass (the case's own and its others), the one that the
// output matches, or else the one that it follows furthest: its expected
// output and what is said of it go to `v`.
void take_reading(const Case& c, Verdict& v, const Platform& platform)
{
    const std::string& out = v.seen.out;
    const auto reach = [&](const std::string& want) {
        const auto d = first_difference(want, out);
        return d ? std::make_pair(d->line, d->column) : std::make_pair(SIZE_MAX, SIZE_MAX);
    };
    auto best = reach(v.expected);
    v.note = c.note;
    for (const Reading& r : c.others) {
        Case other;
        other.setup = c.setup;
        other.name = r.name;
        other.verdict = r.verdict;
        std::string want = expected(other, platform);
        const auto at = reach(want);
        if (at > best) {
            best = at;
            v.expected = std::move(want);
            v.note = r.note;
        }
    }
    // Said where the readings could part: from the greeting on.
    const std::string before = through(name_prompt);
    const auto greeting = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    if (best.first != SIZE_MAX && best.first >= greeting) {
        v.problems.push_back("It follows neither reading of the Ctrl-Z byte (the end of the "
                             "input, or an ordinary byte); it is compared with the closer one, in "
                             "which " +
            v.note + ".");
    }
    if (best.first != SIZE_MAX) {
        v.note.clear();
    }
}

// A measured time, to a tenth of a second.
std::string measured(Millis m)
{
    const long long tenths = (m.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// A bytes count and a rate, for how far a stopped run got.
std::string amount(std::size_t n)
{
    if (n >= (std::size_t{1} << 20)) {
        return std::to_string(n >> 20) + " MiB";
    }
    if (n >= (std::size_t{1} << 10)) {
        return std::to_string(n >> 10) + " KiB";
    }
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Why the runner stopped a program, where it was, and how far it had got.
std::string stopped(const Case& c, const Observation& seen)
{
    const std::string prompt = last_prompt(seen.out);
    const std::string at =
        prompt.empty() ? "before any prompt" : "after the prompt \"" + prompt + "\"";
    const std::string doing = seen.waiting.empty() ? "" : ": it was " + seen.waiting;
    std::string s;
    switch (seen.stopped) {
    case Stop::waits:
        s = "It was waiting for input that will not come, " + at +
            (seen.waiting.empty() ? "" : " (it was " + seen.waiting + ")") +
            ": all of its input had been sent, " +
            std::string(c.setup.terminal ? "the terminal" : "standard input") +
            " was held open, and it used no processor time and wrote nothing for " +
            seconds(c.setup.idle) + ". It was stopped.";
        break;
    case Stop::cap:
        s = "It was still reading or writing after " + seconds(c.setup.cap) +
            ", the most that one run may take, " + at + ". It was stopped.";
        break;
    case Stop::budget:
        s = "It was stopped when the time for the whole check ran out (--budget), " + at + ".";
        break;
    case Stop::none:
    case Stop::no_progress:
        s = "It ran for " + measured(seen.stalled) + " without reading input or writing output" +
            doing + ", " + at +
            (c.setup.hold_open || c.setup.terminal ? ", with standard input still open" : "") +
            ". It was stopped" +
            (seen.short_stop ? " early, as an earlier run of it had been stopped for the same"
                             : "") +
            ".";
        break;
    }
    const double secs = static_cast<double>(seen.took.count()) / 1000;
    const std::size_t written = output_written(seen).bytes + seen.err.size();
    s += seen.input_sent == seen.input_size
        ? " By then it had been given all " + amount(seen.input_size) + " of its input"
        : " By then it had taken " + amount(seen.input_sent) + " of the " +
            amount(seen.input_size) + " of its input";
    s += " and had written " + amount(written) + " of output";
    if (secs >= 1 && seen.input_sent + written >= (std::size_t{1} << 20)) {
        const auto rate =
            static_cast<std::size_t>(static_cast<double>(seen.input_sent + written) / secs);
        s += " (" + amount(rate) + " a second)";
    }
    return s + " in " + measured(seen.took) + ".";
}

// What a run's end shows: a stop, a flood, a limit, processes left, a
// signal, a status other than 0, standard error.
void judge_end(const Case& c, const Observation& seen, std::vector<std::string>& problems)
{
    if (seen.timed_out) {
        problems.push_back(stopped(c, seen));
    }
    if (seen.flooded) {
        // Its long runs of one byte were counted as well as held.
        problems.push_back("It wrote more than " +
            std::to_string((c.setup.output_limit + output_written(seen).counted) >> 20) +
            " MiB of output and was stopped: does a loop not end?");
    }
    if (!seen.limit.empty()) {
        problems.push_back(seen.limit);
    }
    if (seen.left > 0) {
        problems.push_back("It left " + std::to_string(seen.left) +
            (seen.left == 1 ? " process" : " processes") +
            " running after it ended, which the checker then ended: a correct program leaves "
            "nothing running.");
    }
    if (seen.signal != 0 && !(c.may_die_of_sigpipe && is_sigpipe(seen.signal))) {
        problems.push_back("It was ended by " + signal_name(seen.signal) + ".");
    }
    if (seen.exited && seen.status != 0) {
        problems.push_back("It exited with status " + std::to_string(seen.status) +
            "; a correct run always exits with 0.");
    }
    if (!seen.err.empty()) {
        problems.emplace_back("It wrote to standard error, where a correct run writes nothing.");
    }
}

// What each awaited prompt shows: late, with CR LF, never, or not waited at.
// False when it is more than a prompt with CR LF, which is the line ends' part.
bool judge_prompts(const Case& c, const Observation& seen, std::vector<std::string>& problems)
{
    bool timely = true;
    for (size_t k = 0; k < c.setup.steps.size() && k < seen.steps.size(); ++k) {
        const Step& step = c.setup.steps[k];
        if (step.await.empty()) {
            continue;
        }
        const std::string prompt = quoted(step.await);
        if (!seen.steps[k].arrived) {
            // The wait is told only where the run lasted as long: the input
            // goes at once when the output ends.
            const bool waited_out = seen.took >= c.setup.prompt_wait;
            const std::string waited = seen.steps[k].idle
                ? "the program waited for input without having shown it"
                : "it was waited for " + seconds(c.setup.prompt_wait);
            if (seen.out.find(step.await) != std::string::npos) {
                std::string late = "The prompt " + prompt;
                late += " came only after the input had been sent";
                late += seen.steps[k].idle || waited_out ? " (" + waited + ")" : std::string();
                late += ": it was not flushed before the program waited for input.";
                problems.push_back(late);
                timely = false;
            } else if (seen.out.find(crlf(step.await)) != std::string::npos) {
                problems.push_back("The prompt " + prompt +
                    " came with CR LF (\\r\\n) at its "
                    "end, where a line feed alone is due.");
            } else if (!seen.timed_out && seen.steps[k].idle) {
                std::string never = "The prompt " + prompt;
                never += " never came: " + waited + ", and the input was sent anyway.";
                problems.push_back(never);
                timely = false;
            } else if (!seen.timed_out && seen.took < c.setup.prompt_wait) {
                problems.push_back("The prompt " + prompt + " never came: the program ended " +
                    "without writing it, within " +
                    std::to_string(std::max<long long>(1, seen.took.count())) + " ms.");
                timely = false;
            } else if (!seen.timed_out) {
                problems.push_back("The prompt " + prompt + " never came (it was waited for " +
                    seconds(c.setup.prompt_wait) + ", then the input was sent anyway).");
                timely = false;
            }
        } else {
            if (seen.steps[k].crlf) {
                problems.push_back("The prompt " + prompt +
                    " came with CR LF (\\r\\n) at its end, where a line feed alone is due.");
            }
            if (seen.steps[k].went_on) {
                problems.push_back("After the prompt " + prompt +
                    " the program went on without waiting for its input.");
                timely = false;
            }
        }
    }
    return timely;
}

// The output as a name that storage cut short leaves it: the greeting keeps
// what was read. The expected output of such a run.
std::string expected_kept(const Case& c, const Observation& seen, const Platform& platform,
    std::vector<std::string>& problems)
{
    const std::string hello =
        (platform.windows ? crlf(through(name_prompt)) : through(name_prompt)) + "Hello ";
    size_t kept = 0;
    size_t counted_bytes = 0; // of the name's bytes, counted but not held
    if (seen.out.compare(0, hello.size(), hello) == 0) {
        size_t end = seen.out.find_first_not_of(c.name.with, hello.size());
        end = end == std::string::npos ? seen.out.size() : end;
        for (const LongRun& r : seen.left_out) {
            counted_bytes += r.at > hello.size() && r.at <= end ? r.more : 0;
        }
        kept = end - hello.size() + counted_bytes;
    }
    Case as_kept;
    const size_t greeted = std::min(kept, c.name.size());
    as_kept.name = Bytes("", greeted - std::min(greeted, counted_bytes), c.name.with, "");
    as_kept.verdict = c.verdict;
    if (kept >= c.name.size()) {
        as_kept.verdict = c.whole_verdict;
    } else if (kept == 0 && seen.out.size() > hello.size()) {
        problems.emplace_back("The greeting holds nothing of the name: what was read "
                              "before storage ran out must be kept.");
    }
    return expected(as_kept, platform);
}

// The output against the expected transcript, where the run went so far.
void judge_output(const Case& c, Verdict& v, const Platform& platform)
{
    const Observation& seen = v.seen;
    if (c.rule == Rule::ends_cleanly || seen.timed_out || seen.flooded || !seen.limit.empty()) {
        return;
    }
    auto& problems = v.problems;
    if (c.rule != Rule::kept_prefix) {
        v.expected = expected(c, platform);
        if (!c.others.empty()) {
            take_reading(c, v, platform);
        }
        if (c.setup.runs_counted > 0) {
            // Compared as the run held it: long runs of one byte counted.
            v.expected = as_held(v.expected, c.setup.runs_counted, &v.expected_runs);
        }
    } else {
        v.expected = expected_kept(c, seen, platform, problems);
    }
    v.diff = first_difference(v.expected, seen.out);
    std::string run_said; // where only the length of a counted run differs
    if (!v.diff && c.rule != Rule::kept_prefix && !same_runs(v.expected_runs, seen.left_out)) {
        v.diff = run_difference(v.expected, v.expected_runs, seen.left_out);
        run_said = run_lengths(v.expected, v.expected_runs, seen.left_out);
    }
    if (v.diff) {
        problems.push_back("The output differs from the expected transcript at line " +
            std::to_string(v.diff->line + 1) + run_said + ".");
        size_t left_out = 0;
        for (const LongRun& r : seen.left_out) {
            left_out += r.more;
        }
        if (left_out > 0) {
            problems.push_back(bytes_word(left_out) +
                " of long runs of one byte in the output were counted, not kept: the lines "
                "below hold the first " +
                std::to_string(run_held >> 20) + " MiB of each run.");
        }
    }
}

// The parts of the run that the check looks at, and those it got wrong.
PartsSeen parts_of(const Case& c, const Verdict& v, const Platform& platform, bool ran_well)
{
    PartsSeen ps;
    const auto how_it_ran = static_cast<std::size_t>(Part::run);
    const bool failed = !v.problems.empty();
    if (c.rule != Rule::transcript) {
        // How it ended, or a greeting that storage cut short: one whole.
        ps.judged.set(how_it_ran);
        ps.broken.set(how_it_ran, failed);
        return ps;
    }
    if (!failed) {
        ps.judged.set();
        return ps;
    }
    std::string want = v.expected;
    if (want.empty()) { // not compared, as the run was stopped: what it wrote so far
        want = expected(c, platform);
        if (c.setup.runs_counted > 0) {
            want = as_held(want, c.setup.runs_counted);
        }
    }
    std::vector<std::string> typed; // what a terminal echoes of the input, line by line
    for (const Step& step : c.setup.terminal ? c.setup.steps : std::vector<Step>{}) {
        std::string text = step.send.fill == 0 ? step.send.head + step.send.tail : "";
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
            typed.push_back(text.substr(0, end));
            text.erase(0, end + 1);
        }
    }
    ps = transcript_parts(want, v.seen.out, typed);
    ps.judged.set(how_it_ran);
    ps.broken.set(how_it_ran, !ran_well || ps.broken.none());
    return ps;
}

} // namespace

Verdict judge(const Case& c, Observation observed, const Platform& platform)
{
    Verdict v;
    v.ran = &c;
    v.seen = std::move(observed);
    const Observation& seen = v.seen;
    if (!seen.setup_error.empty()) {
        v.status = Status::error;
        v.summary = "worksheet-check " + seen.setup_error +
            ": this is the checker's own fault, not the program's";
        return v;
    }
    // A shell script in front of the program may warn that it cannot set the
    // locale: the shell's words, not the program's.
    v.shell_warning = take_shell_warnings(v.seen.err);
    auto& problems = v.problems;
    judge_end(c, seen, problems);
    const bool ended_well = problems.empty();
    const bool ran_well = judge_prompts(c, seen, problems) && ended_well;
    judge_output(c, v, platform);
    // A runtime that opened a file of its own as descriptor 0 read that, not
    // a closed standard input: the program had no say in it.
    if (!problems.empty() && c.setup.input_closed && !seen.input_opened.empty() &&
        seen.input_opened != "/dev/null") {
        Verdict skipped;
        skipped.status = Status::skip;
        skipped.summary = "the runtime opened " + visible(seen.input_opened) +
            " as standard input, which it then read; a program cannot keep it closed";
        skipped.ran = v.ran;
        skipped.seen = std::move(v.seen);
        return skipped;
    }
    if (problems.empty() && c.setup.sigpipe_ignored && is_sigpipe(seen.signal)) {
        v.note = "ended by SIGPIPE all the same: its runtime ends a program so when the output "
                 "has no reader, which is the platform's doing, not a fault";
    }
    if (!problems.empty()) {
        v.status = Status::fail;
        v.summary = problems.front();
    }
    v.parts = parts_of(c, v, platform, ran_well);
    return v;
}

const char* status_name(Status s)
{
    switch (s) {
    case Status::pass:
        return "pass";
    case Status::fail:
        return "fail";
    case Status::skip:
        return "skip";
    case Status::error:
        break;
    }
    return "error";
}

bool counts_as_failure(Status s)
{
    return s == Status::fail || s == Status::error;
}
