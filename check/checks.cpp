// One check made. Most are one run, judged; two kinds take more than one.
#include "checks.h"

namespace {

// Storage running out can be checked only where the program can run at all
// under the limit: an interpreter, a virtual machine or an emulator may not.
Verdict storage(const Case& c, const Command& command, const Platform& platform)
{
    // The copy keeps the address limit and every other part of the case's setup, so the probe
    // differs from the real run only in its input and in what is expected of it.
    Case typical = c;
    typical.setup.steps = {{"", "Ada\n7\n"}};
    typical.name = "Ada";
    typical.verdict = ok("7");
    typical.rule = Rule::transcript;
    Verdict probe = judge(typical, run(command, typical.setup), platform);
    if (probe.status == Status::error) {
        return probe;
    }
    // A failed probe becomes a skip, because the real run could then say nothing about how the
    // program copes when storage runs out.
    if (probe.status == Status::fail) {
        Verdict v;
        v.status = Status::skip;
        v.summary = "the program cannot run even the typical input with its address space "
                    "limited to " +
            std::to_string(c.setup.address_limit >> 20) +
            " MiB, as an interpreter, a virtual machine or an emulator may need more";
        return v;
    }
    return judge(c, run(command, c.setup), platform);
}

// Stops at the first swept case that does not pass and returns its verdict for the whole check.
// Each swept case runs with its own setup, so it must carry the locale itself: the one in `c`
// serves only the test for being installed and the messages.
Verdict sweep(const Case& c, const Command& command, const Platform& platform)
{
    const std::string& locale = c.setup.locale;
    if (locale != unknown_locale && !locale_loads(locale)) {
        Verdict v;
        v.status = platform.locales_named ? Status::error : Status::skip;
        v.summary = "the locale " + locale + " is not installed here" +
            (platform.locales_named
                    ? " (see `locale -a`, or LOCPATH): this is no fault of the program's"
                    : "");
        return v;
    }
    for (const Case& s : c.sweep) {
        Verdict v = judge(s, run(command, s.setup), platform);
        if (v.status != Status::pass) {
            Setup plain = s.setup;
            plain.locale.clear();
            // The same case is run again with only the locale cleared, to tell whether the locale
            // is the cause. Anything but a pass counts as failing here too, and the locale's hint
            // is then left out.
            const bool anyway = judge(s, run(command, plain), platform).status != Status::pass;
            v.context = "under LC_ALL=" + locale + ", with the input of " + s.id;
            v.summary = v.context + ": " + v.summary;
            if (anyway) {
                v.problems.push_back("It fails so without LC_ALL too: the locale is not the "
                                     "cause (see " +
                    s.id + ").");
            } else {
                v.problems.push_back("Without LC_ALL=" + locale +
                    " it passes: the locale changed "
                    "what the program did.");
                v.hints.push_back(c.hint);
            }
            return v;
        }
    }
    Verdict v;
    v.summary = std::to_string(c.sweep.size()) + " runs";
    return v;
}

} // namespace

namespace {

// What a report needs of a check that passed: the start of its output.
Verdict slim(Verdict v)
{
    // Taken before the cut below, so the full length survives: a passing output of 100000 bytes is
    // cut to 65536, but output_size stays 100000. A verdict that did not pass keeps its whole
    // output and expected text.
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
    // A reason to skip comes before the kind, so the program is not started at all.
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
    case Kind::single:
        break;
    }
    return judge(c, run(command, c.setup), platform);
}

} // namespace

Verdict perform(const Case& c, const Command& command, const Platform& platform)
{
    return slim(made(c, command, platform));
}
