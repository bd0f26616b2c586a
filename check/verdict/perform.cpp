// One check made. Most are one run, judged; two kinds take more than one.
#include "verdict/perform.h"

#include "exercise/random.h"
#include "exercise/visible.h"

#include "system/locales.h"
#include "system/steps.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// The time of the check being made on this thread: its runs, added up.
thread_local Millis spent{0};

// A stop for no progress shows the program's cause: later runs of it that
// have come as far get a short stop, not the whole timeout again.
constexpr long long short_stop_ms = 100;

// How many times the time of the runs to come, at the pace of those that
// ended, the budget gives at least: a slow program is not a wrong one.
constexpr long long budget_slack = 3;

// A run that ended by itself sets the budget's pace (Bounds::ended).
void pace(Bounds& b, const Observation& o)
{
    if (o.timed_out || !o.exited) {
        return;
    }
    const std::uint64_t n = ++b.ended;
    const long long all_ms = b.ended_ms += o.took.count();
    const std::uint64_t to_come = b.runs > n ? b.runs - n : 0;
    const long long paced_end = checker_time().count() +
        budget_slack * all_ms / static_cast<long long>(n) * static_cast<long long>(to_come) /
            static_cast<long long>(std::max(1U, b.jobs));
    long long end = b.end_ms.load();
    while (paced_end > end && !b.end_ms.compare_exchange_weak(end, paced_end)) { }
}

// Every run of a check goes through here.
Observation ran(const Command& command, const Setup& setup)
{
    Observation o = run(command, setup);
    spent += o.took;
    Bounds* b = setup.bounds;
    if (b != nullptr) {
        pace(*b, o);
    }
    if (b != nullptr && o.stopped == Stop::no_progress && !o.short_stop &&
        b->short_stop_ms.load() == 0) {
        b->short_mark = setup.out == Output::pipe || setup.terminal ? o.out.size() : 0;
        b->short_whole_input = o.input_sent == o.input_size;
        b->short_stop_ms = short_stop_ms;
    }
    if (b != nullptr && o.stopped == Stop::no_progress && !o.short_stop && o.busy_at_stop &&
        o.input_sent == o.input_size && !setup.hold_open && !setup.terminal) {
        b->spun_at_end = true;
    }
    return o;
}

// WORKSHEET_CHECK_STORAGE_ENV: NAME=VALUE words that limit the program's
// storage in its own way, for a program that an address limit would stop
// before it starts (under qemu-user, QEMU_RESERVED_VA=64M; built with
// AddressSanitizer, ASAN_OPTIONS=...:allocator_may_return_null=1:
// max_allocation_size_mb=64). The storage check then gives the program these
// instead of the address limit.
std::vector<std::string> storage_environment()
{
    std::vector<std::string> vars;
    const char* given = std::getenv("WORKSHEET_CHECK_STORAGE_ENV");
    std::istringstream words(given != nullptr ? given : "");
    for (std::string w; words >> w;) {
        vars.push_back(w);
    }
    return vars;
}

// AddressSanitizer says so on standard error each time an allocation above
// its limit fails ("==PID==WARNING: AddressSanitizer failed to allocate 0x...
// bytes"): under that limit, such lines are its own, not the program's.
void drop_allocation_warnings(std::string& err)
{
    const std::string asan_said = "==WARNING: AddressSanitizer failed to allocate 0x";
    std::string kept;
    for (size_t at = 0; at < err.size();) {
        const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
        const std::string line = err.substr(at, end - at);
        const size_t pid_end = line.find_first_not_of("0123456789", 2);
        const bool warning = line.rfind("==", 0) == 0 && pid_end != std::string::npos &&
            pid_end > 2 && line.compare(pid_end, asan_said.size(), asan_said) == 0 &&
            line.size() >= 7 && line.compare(line.size() - 7, 7, " bytes\n") == 0;
        if (!warning) {
            kept += line;
        }
        at = end;
    }
    err = kept;
}

// A sentence of the judge's ("It was ended by SIGSEGV (segmentation
// fault).") as a clause within another: no capital, no full stop.
std::string clause(std::string s)
{
    while (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    const auto upper = [&](std::size_t i) {
        return i < s.size() && std::isupper(static_cast<unsigned char>(s[i])) != 0;
    };
    if (upper(0) && !upper(1)) { // "It", not "SIGSEGV"
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    }
    return s;
}

// The typical input failed under the address limit. A runtime (an
// interpreter, a virtual machine, an emulator, or one built into a native
// program, as Go's, which says why and exits before the program writes
// anything) may need more than the limit to start: the check is skipped.
// Machine code of the program's own that crashes there, or that ran and
// failed, fails it: nothing but its own storage stood in its way.
Verdict unfit(const Verdict& probe, const Case& typical, const Platform& platform)
{
    const std::string mib = std::to_string(typical.setup.address_limit >> 20) + " MiB";
    const std::string limited = "its address space limited to " + mib;
    const Observation& seen = probe.seen;
    // A runtime that refuses to start exits, or aborts and says why (as a
    // sanitizer's runtime does, that cannot map its shadow memory).
    const bool aborted = seen.signal == SIGABRT && !seen.err.empty();
    const bool refused = seen.out.empty() && (seen.exited || aborted) && !seen.timed_out;
    if (platform.native && !refused) {
        Verdict v = probe;
        auto owned = std::make_shared<const Case>(typical);
        v.ran = owned.get();
        v.owned = owned;
        v.context = "the typical input, with " + limited;
        const std::string cannot = "With " + limited + ", it cannot run even the typical input";
        v.summary = cannot + ": " + clause(probe.summary) + ".";
        v.problems.insert(v.problems.begin(), cannot + ".");
        if (seen.out.empty()) {
            v.problems.push_back("It wrote nothing: a program of machine code starts in far "
                                 "less than " +
                mib +
                ", unless it takes storage of a fixed size before it reads anything, such as a "
                "buffer for the longest name that it allows.");
        }
        v.hints = {typical.hint};
        return v;
    }
    std::string why;
    if (platform.native) {
        why = "the program cannot start with " + limited + ": " +
            (aborted ? std::string("it was ended by SIGABRT")
                     : "it exited with status " + std::to_string(seen.status)) +
            " before it wrote anything";
    } else {
        why = "the program cannot run even the typical input with " + limited + ": " +
            clause(probe.summary);
    }
    if (!seen.err.empty()) {
        why.append(" (its standard error begins \"")
            .append(visible(seen.err.substr(0, seen.err.find('\n'))))
            .append("\")");
    }
    why.append(platform.native
            ? "; the runtime built into it (as into a Go program, or a sanitizer's) may need more"
            : "; an interpreter, a virtual machine or an emulator may need more");
    Verdict v;
    v.status = Status::skip;
    v.summary = why;
    return v;
}

// Storage running out can be checked only where the program can run at all
// under the limit: an interpreter, a virtual machine or an emulator may not.
Verdict storage(const Case& c, const Command& command, const Platform& platform)
{
    const std::vector<std::string> vars = storage_environment();
    if (!vars.empty()) {
        auto limited = std::make_shared<Case>(c);
        limited->setup.address_limit = 0;
        limited->setup.environment = vars;
        Observation seen = ran(command, limited->setup);
        drop_allocation_warnings(seen.err);
        Verdict v = judge(*limited, seen, platform);
        v.ran = limited.get();
        v.owned = limited;
        return v;
    }
    if (!abilities().limit_bites) {
        Verdict v;
        v.status = Status::skip;
        v.summary = "the memory limit is not enforced here (Wine does not enforce a job's)";
        return v;
    }
    Case typical = c;
    typical.setup.steps = {{"", "Ada\n7\n"}};
    typical.name = "Ada";
    typical.verdict = ok("7");
    typical.rule = Rule::transcript;
    typical.hint = "The name has no length limit: keep it in storage that grows, not in a buffer "
                   "of fixed size.";
    Verdict probe = judge(typical, ran(command, typical.setup), platform);
    // Cut short by the budget, the run says nothing of the limit: perform()
    // takes it for a check not run.
    if (probe.status == Status::error || probe.seen.stopped == Stop::budget) {
        return probe;
    }
    if (probe.status == Status::fail) {
        return unfit(probe, typical, platform);
    }
    return judge(c, ran(command, c.setup), platform);
}

Verdict sweep(const Case& c, const Command& command, const Platform& platform)
{
    const std::string& locale = c.setup.locale;
    if (locale != unknown_locale && !abilities().locales) {
        Verdict v;
        v.status = Status::skip;
        v.summary = "a Windows program takes no locale by name from LC_ALL";
        return v;
    }
    const LocaleSource source =
        locale != unknown_locale ? locale_source(locale) : LocaleSource{true, "", ""};
    if (!source.ready) {
        Verdict v;
        v.status = platform.locales_named ? Status::error : Status::skip;
        // Not for the program's platform: for this machine's want. The grade is incomplete.
        v.unrun = v.lacking = !platform.locales_named;
        v.summary = "the locale " + visible(locale) +
            " is not installed here, and the checker could not make it: " + visible(source.why) +
            (platform.locales_named
                    ? " (see `locale -a`, or LOCPATH): this is no fault of the program's"
                    : "");
        return v;
    }
    std::string shell_warning;
    for (const Case& s : c.sweep) {
        // A locale that the checker made is found in the folder it made it
        // in; the report leaves that LOCPATH out (it is the checker's, not the case's).
        Setup setup = s.setup;
        if (!source.locpath.empty()) {
            setup.environment.push_back("LOCPATH=" + source.locpath);
        }
        Verdict v = judge(s, ran(command, setup), platform);
        shell_warning = shell_warning.empty() ? v.shell_warning : shell_warning;
        if (v.status != Status::pass) {
            Setup plain = s.setup;
            plain.locale.clear();
            const bool anyway = judge(s, ran(command, plain), platform).status != Status::pass;
            v.context = "under LC_ALL=" + visible(locale) + ", with the input of " + s.id;
            v.summary = v.context + ": " + v.summary;
            if (anyway) {
                v.problems.push_back("It fails so without LC_ALL too: the locale is not the "
                                     "cause (see " +
                    s.id + ").");
            } else {
                v.problems.push_back("Without LC_ALL=" + visible(locale) +
                    " it passes: the locale changed "
                    "what the program did.");
                v.hints.push_back(c.hint);
            }
            return v;
        }
    }
    Verdict v;
    v.summary = std::to_string(c.sweep.size()) + " runs";
    v.shell_warning = shell_warning;
    return v;
}

} // namespace

namespace {

// How a run failed, to tell whether a smaller input fails the same way: the
// kinds of problem, and the line where the output first differs.
std::string failure_kind(const Verdict& v)
{
    const Observation& o = v.seen;
    return std::string(o.timed_out ? "timeout " : "") + (o.flooded ? "flood " : "") +
        (o.limit.empty() ? "" : "limit ") + (o.left > 0 ? "left " : "") + "signal " +
        std::to_string(o.signal) + " status " + std::to_string(o.exited ? o.status : -1) +
        (o.err.empty() ? "" : " stderr") + " line " + (v.diff ? std::to_string(v.diff->line) : "-");
}

constexpr int shrink_tries = 400;

// Random inputs against the model; the first that fails is shrunk to the
// smallest input found that still fails the same way.
Verdict random_inputs(const Case& c, const Command& command, const Platform& platform)
{
    for (std::uint64_t i = c.first; i < c.first + c.count; ++i) {
        const std::string input = random_input(c.seed, i, platform.windows);
        const Case one = modelled(c, input, platform);
        Verdict first = judge(one, ran(command, one.setup), platform);
        if (first.status == Status::pass) {
            continue;
        }
        if (first.status == Status::error) {
            return first;
        }
        const std::string kind = failure_kind(first);
        // Shrinking has a time of its own; a run that had to be stopped is tried once.
        const Millis until = checker_time() + c.setup.timeout * 3;
        const auto fails = [&](const std::string& candidate) {
            if (checker_time() >= until) {
                return false;
            }
            const Case smaller = modelled(c, candidate, platform);
            const Verdict v = judge(smaller, ran(command, smaller.setup), platform);
            return v.status == Status::fail && failure_kind(v) == kind;
        };
        int tried = 0;
        const std::string smallest =
            shrink(input, fails, first.seen.timed_out ? 1 : shrink_tries, tried);
        auto owned = std::make_shared<const Case>(modelled(c, smallest, platform));
        Verdict v = smallest == input ? first : judge(*owned, ran(command, owned->setup), platform);
        if (v.status != Status::fail) { // a program that fails only now and then
            owned = std::make_shared<const Case>(one);
            v = first;
        }
        v.ran = owned.get();
        v.owned = owned;
        v.context = "random input " + std::to_string(i) + " of seed " + std::to_string(c.seed);
        v.problems.insert(v.problems.begin(),
            "Random input " + std::to_string(i) + " (seed " + std::to_string(c.seed) + ", " +
                std::to_string(input.size()) + " bytes) fails; the smallest input found that " +
                "fails the same way has " + std::to_string(owned->setup.steps[0].send.size()) +
                " bytes (" + std::to_string(tried) + " runs to find it). The expected output " +
                "comes from a model of the two reads.");
        v.summary = v.problems.front();
        return v;
    }
    Verdict v;
    v.summary = std::to_string(c.count) + " runs";
    return v;
}

// What a report needs of a check that passed: the start of its output.
Verdict slim(Verdict v)
{
    v.output_size = v.seen.out.size();
    if (v.status == Status::pass) {
        constexpr std::size_t kept = std::size_t{64} << 10;
        v.expected.clear();
        v.expected.shrink_to_fit();
        if (v.seen.out.size() > kept) {
            v.seen.out.resize(kept);
            v.seen.out.shrink_to_fit();
        }
    }
    return v;
}

Verdict made(const Case& c, const Command& command, const Platform& platform)
{
    if (!c.skip.empty()) {
        Verdict v;
        v.status = Status::skip;
        v.summary = c.skip;
        return v;
    }
    switch (c.kind) {
    case Kind::storage:
        return storage(c, command, platform);
    case Kind::locale:
        return sweep(c, command, platform);
    case Kind::random:
        return random_inputs(c, command, platform);
    case Kind::single:
        break;
    }
    return judge(c, ran(command, c.setup), platform);
}

} // namespace

Verdict perform(const Case& c, const Command& command, const Platform& platform)
{
    const Bounds* b = platform.bounds;
    if (b != nullptr && c.skip.empty() && checker_time().count() >= b->end_ms.load()) {
        Verdict v;
        v.status = Status::skip;
        v.summary = "not run: the time for the whole check (--budget) had run out";
        v.unrun = true;
        return v;
    }
    spent = Millis(0);
    Verdict v = slim(made(c, command, platform));
    v.took = spent;
    // A run that the budget cut short says nothing of the program: the check
    // was not made, whatever the runs before it showed.
    if (v.status == Status::fail && v.seen.stopped == Stop::budget) {
        Verdict cut;
        cut.status = Status::skip;
        cut.summary = "not run: the time for the whole check (--budget) ran out while it ran";
        cut.took = v.took;
        cut.unrun = true;
        return cut;
    }
    return v;
}
