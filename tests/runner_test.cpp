// The runner's parts on their own: the step machine on made-up event
// sequences, and run() on small shell programs.
#include "system/runner.h"
#include "system/steps.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

namespace {

// --- The step machine, on made-up runs ---------------------------------------------

// A made-up program: what it writes and when, how much processor time it uses.
struct Script {
    const char* label;
    std::vector<Step> steps;
    bool hold_open;
    std::vector<std::pair<int, std::string>> writes; // at ms: bytes of output
    double cpu_per_ms;             // processor time it uses for each ms (1: it spins)
    bool busy;                     // it is seen running (or waiting for a core)
    bool known;                    // the platform can measure processor time
    bool refuses_input;            // every write to it fails
    std::string log;               // what the machine did: "send@T bytes", "close@T", "stop@T why"
    std::vector<std::string> seen; // each step: "arrived", "crlf", "went_on", "idle"
    // What the platform tells of its system calls while none of its threads
    // runs: "" nothing, "reading" its input, "sleeping", "held" in a write that
    // waits for the checker; "disk": busy, but waiting for a disk, not a core.
    std::string calls;
};

void PrintTo(const Script& s, std::ostream* os)
{
    *os << s.label;
}

const char* why(Stop s)
{
    switch (s) {
    case Stop::none:
        return "none";
    case Stop::no_progress:
        return "no_progress";
    case Stop::waits:
        return "waits";
    case Stop::cap:
        return "cap";
    case Stop::budget:
        return "budget";
    }
    return "?";
}

class Machine : public testing::TestWithParam<Script> { };

TEST_P(Machine, DoesWhatTheEventsCallFor)
{
    const Script& sc = GetParam();
    ::Setup setup;
    setup.steps = sc.steps;
    setup.hold_open = sc.hold_open;
    setup.timeout = Millis(2000);
    setup.cap = Millis(6000);
    setup.prompt_wait = Millis(1500);
    StepMachine m(setup);
    std::string out;
    std::string log;
    std::size_t next_write = 0;
    double cpu = 0;
    for (int at = 0; at <= 8000 && m.stop() == Stop::none; at += 10) {
        const Millis t(at);
        while (next_write < sc.writes.size() && sc.writes[next_write].first <= at) {
            out += sc.writes[next_write++].second;
            m.output(t, out, 0);
        }
        cpu += sc.cpu_per_ms * 10;
        if (at % 40 == 0) {
            Sample s;
            s.known = sc.known;
            s.cpu = Millis(static_cast<long long>(cpu));
            s.busy = sc.busy;
            s.runnable = sc.busy && sc.calls != "disk";
            s.calls_known = !sc.calls.empty() && sc.calls != "disk";
            s.reading = sc.calls == "reading";
            s.held = sc.calls == "held";
            m.sampled(t, s);
        }
        m.tick(t);
        std::size_t from = 0;
        if (const Bytes* b = m.sending(from)) {
            if (sc.refuses_input) {
                log += "gone@" + std::to_string(at) + " ";
                m.input_gone(t);
            } else {
                log += "send@" + std::to_string(at) + " " + b->str().substr(from) + " ";
                m.wrote(t, b->size() - from);
            }
        }
        if (m.close_input()) {
            log += "close@" + std::to_string(at) + " ";
            m.input_closed();
        }
        if (m.stop() != Stop::none) {
            log += "stop@" + std::to_string(at) + " " + why(m.stop());
        }
    }
    EXPECT_EQ(log, sc.log);
    Observation o;
    m.report(o);
    ASSERT_EQ(o.steps.size(), sc.seen.size());
    for (std::size_t k = 0; k < sc.seen.size(); ++k) {
        const Seen& s = o.steps[k];
        std::string flags;
        for (const auto& [on, name] : {std::pair{s.arrived, "arrived"}, {s.crlf, "crlf"},
                 {s.went_on, "went_on"}, {s.idle, "idle"}}) {
            if (on) {
                flags += flags.empty() ? name : std::string(",") + name;
            }
        }
        EXPECT_EQ(flags, sc.seen[k]) << "step " << k;
    }
}

const std::vector<Step> prompted{{"P:\n", "Ada\n"}, {"", "7\n"}};
const std::vector<std::pair<int, std::string>> prompt_at_100{{100, "P:\n"}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Runs, Machine, testing::Values(
    // label                        steps      hold   writes                          cpu busy known refuses; log, seen, calls
    Script{"PromptThenSettleThenSend", prompted, false, prompt_at_100,                0,  false, true, false,
        "send@200 Ada\n send@210 7\n close@220 stop@2240 no_progress", {"arrived", ""}, ""},
    Script{"PromptWithCrLf",          prompted, false, {{100, "P:\r\n"}},             0,  false, true, false,
        "send@200 Ada\n send@210 7\n close@220 stop@2240 no_progress", {"arrived,crlf", ""}, ""},
    Script{"WentOnAfterThePrompt",    prompted, false, {{100, "P:\n"}, {150, "more"}}, 0, false, true, false,
        "send@150 Ada\n send@160 7\n close@170 stop@2160 no_progress", {"arrived,went_on", ""}, ""},
    Script{"WaitsWithoutThePrompt",   prompted, false, {},                            0,  false, true, false,
        "send@1000 Ada\n send@1010 7\n close@1020 stop@3040 no_progress", {"idle", ""}, ""},
    Script{"BusyWithoutThePrompt",    prompted, false, {},                            1,  true,  true, false,
        "send@1500 Ada\n send@1510 7\n close@1520 stop@3520 no_progress", {"", ""}, ""},
    Script{"NoProcessorTimeKnown",    prompted, false, {},                            0,  false, false, false,
        "send@1500 Ada\n send@1510 7\n close@1520 stop@3510 no_progress", {"", ""}, ""},
    Script{"HeldOpenAndWaiting",      {{"", "Ada 7"}}, true, {},                      0,  false, true, false,
        "send@0 Ada 7 stop@1000 waits", {""}, ""},
    Script{"HeldOpenAndSpinning",     {{"", "Ada 7"}}, true, {},                      1,  true,  true, false,
        "send@0 Ada 7 stop@2000 no_progress", {""}, ""},
    // Its cap counts the time it had, never the time it waited for a core.
    Script{"StarvedIsNotChargedItsCap", {{"", "Ada\n7\n"}}, false, {},                0,  true,  true, false,
        "send@0 Ada\n7\n close@10 ", {""}, ""},
    Script{"WaitingForADiskIsCharged", {{"", "Ada\n7\n"}}, false, {},                 0,  true,  true, false,
        "send@0 Ada\n7\n close@10 stop@6000 cap", {""}, "disk"},
    Script{"HeldByTheCheckerIsNotCharged", {{"", "x"}}, false, {},                    0,  false, true, false,
        "send@0 x close@10 ", {""}, "held"},
    // Waiting is reading: one that sleeps does not wait for input.
    Script{"HeldOpenAndReading",      {{"", "Ada 7"}}, true, {},                      0,  false, true, false,
        "send@0 Ada 7 stop@1000 waits", {""}, "reading"},
    Script{"HeldOpenAndSleeping",     {{"", "Ada 7"}}, true, {},                      0,  false, true, false,
        "send@0 Ada 7 stop@2000 no_progress", {""}, "sleeping"},
    Script{"SleepsBeforeItsPrompt",   prompted, false, {{1200, "P:\n"}},              0,  false, true, false,
        "send@1300 Ada\n send@1310 7\n close@1320 stop@3320 no_progress", {"arrived", ""}, "sleeping"},
    Script{"HalfACoreHasTwiceTheTime", {{"", "Ada\n7\n"}}, false, {},                0.5, true,  true, false,
        "send@0 Ada\n7\n close@10 stop@4000 no_progress", {""}, ""},
    Script{"ProgressGoesOnToTheCap",  {{"", "x"}}, false, {{1500, "a"}, {3000, "b"}, {4500, "c"}}, 1, true, true, false,
        "send@0 x close@10 stop@6000 cap", {""}, ""},
    Script{"InputRefusedIsDropped",   prompted, false, prompt_at_100,                 0,  false, true, true,
        "gone@200 stop@2120 no_progress", {"arrived", ""}, ""}
), testing::PrintToStringParamName());
// clang-format on

TEST(Machine, ShortStopOnceARunHasShownTheCause)
{
    Bounds bounds;
    ::Setup setup;
    setup.steps = {{"", "Ada\n7\n"}};
    setup.bounds = &bounds;
    StepMachine m(setup);
    const std::string out = "Hello\n";
    m.output(Millis(0), out, 0);
    m.tick(Millis(0));
    std::size_t from = 0;
    ASSERT_NE(m.sending(from), nullptr);
    m.wrote(Millis(0), 6);
    bounds.short_mark = out.size();
    bounds.short_stop_ms = 250;
    int at = 0;
    for (; at <= 2000 && m.stop() == Stop::none; at += 10) {
        m.sampled(Millis(at), Sample{true, Millis(at), true});
        m.tick(Millis(at));
    }
    EXPECT_EQ(m.stop(), Stop::no_progress);
    EXPECT_LE(at, 400);
    Observation o;
    m.report(o);
    EXPECT_TRUE(o.short_stop);
}

// --- run(), on small shell programs --------------------------------------------------

struct Program {
    const char* label;
    const char* script;
    std::vector<Step> steps;
    bool hold_open;
    std::string out; // what it must write
    int status;      // its exit status, or -1
    Stop stopped;
    std::string seen; // the first step's: "arrived", "crlf", "idle", as in Machine
};

void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.label;
}

class Run : public testing::TestWithParam<Program> { };

TEST_P(Run, ShellProgram)
{
    // As the checker does at start: a program that stops reading must not end it.
    std::signal(SIGPIPE, SIG_IGN);
    const Program& p = GetParam();
    ::Setup setup;
    setup.steps = p.steps;
    setup.hold_open = p.hold_open;
    setup.timeout = Millis(2000);
    setup.cap = Millis(20000);
    setup.prompt_wait = Millis(4000);
    const Observation o = run({"/bin/sh", {"sh", "-c", p.script}}, setup);
    EXPECT_EQ(o.setup_error, "");
    EXPECT_EQ(o.out, p.out);
    EXPECT_EQ(o.stopped, p.stopped) << why(o.stopped);
    if (p.stopped == Stop::none) {
        EXPECT_TRUE(o.exited);
        EXPECT_EQ(o.status, p.status);
    }
    if (!p.seen.empty()) {
        ASSERT_FALSE(o.steps.empty());
        const Seen& s = o.steps[0];
        EXPECT_EQ(s.arrived, p.seen.find("arrived") != std::string::npos);
        EXPECT_EQ(s.crlf, p.seen.find("crlf") != std::string::npos);
        EXPECT_EQ(s.idle, p.seen.find("idle") != std::string::npos);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sh, Run, testing::Values(
    Program{"CatEchoesItsInput",      "cat",                                   {{"", "Ada\n7\n"}}, false, "Ada\n7\n", 0, Stop::none, ""},
    Program{"ExitStatus",             "exit 3",                                {}, false, "", 3, Stop::none, ""},
    Program{"ClosesItsInputEarly",    "exec 0<&-; sleep 0.2; echo done",       {{"", Bytes("", std::size_t{2} << 20, 'x', "")}}, false, "done\n", 0, Stop::none, ""},
    Program{"PromptInCrLf",           "printf 'P:\\r\\n'; read x; echo \"$x\"", {{"P:\n", "Ada\n"}}, false, "P:\r\nAda\n", 0, Stop::none, "arrived,crlf"},
    Program{"WaitsWithoutItsPrompt",  "read x; echo \"$x\"",                   {{"P:\n", "Ada\n"}}, false, "Ada\n", 0, Stop::none, "idle"},
    Program{"HeldOpenWaits",          "read x; read y",                        {{"", "Ada\n"}}, true, "", -1, Stop::waits, ""},
    Program{"Spins",                  "while :; do :; done",                   {}, false, "", -1, Stop::no_progress, ""},
    Program{"Sleeps",                 "sleep 30",                              {}, false, "", -1, Stop::no_progress, ""},
    Program{"HeldOpenSleeps",         "read x; sleep 30",                      {{"", "Ada\n"}}, true, "", -1, Stop::no_progress, ""},
    Program{"SleepsBeforeItsPrompt",  "sleep 1.5; echo P:; read x; echo \"$x\"", {{"P:\n", "Ada\n"}}, false, "P:\nAda\n", 0, Stop::none, "arrived"},
    Program{"SlowButGoingOn",         "for i in 1 2 3 4 5 6; do echo $i; sleep 1; done", {}, false, "1\n2\n3\n4\n5\n6\n", 0, Stop::none, ""}
), testing::PrintToStringParamName());
// clang-format on

} // namespace
