// worksheet-check's own tests: learner programs with one fault each must fail
// the check that is about that fault, with a report that names it; correct
// programs in other languages pass; bad options and the machine formats.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A locale that a checker of these tests makes goes into the build tree's
// cache, never the user's (a test of the cache gives it a folder of its own).
[[maybe_unused]] const int cache_in_the_build_tree = setenv("XDG_CACHE_HOME", CACHE, 1);

struct Ran {
    int status = -1; // the exit status, or -1 if it did not exit
    std::string out; // standard output and error together
};

// Runs worksheet-check with `args`, to its end (in the folder `cwd`, if
// given); `meanwhile`, when given, is called with its process id as soon as it
// has started.
Ran checker(std::vector<std::string> args, const std::string& cwd = "",
    const std::function<void(pid_t)>& meanwhile = nullptr)
{
    args.insert(args.begin(), CHECKER);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::array<int, 2> p{};
    EXPECT_EQ(pipe2(p.data(), O_CLOEXEC), 0); // no other checker started meanwhile holds it
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    posix_spawn_file_actions_addclose(&actions, p[0]);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    pid_t pid = -1;
    Ran r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
    if (spawned == 0 && meanwhile) {
        meanwhile(pid);
    }
    std::array<char, 4096> buf{};
    for (ssize_t n = 0; (n = read(p[0], buf.data(), buf.size())) > 0;) {
        r.out.append(buf.data(), static_cast<size_t>(n));
    }
    close(p[0]);
    int ws = 0;
    if (spawned == 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) {
        r.status = WEXITSTATUS(ws);
    }
    return r;
}

// Runs worksheet-check with `args` on the cores in `cores` (all when empty),
// counted among those that the tests may use: 0 is the first of them, which
// need not be the machine's first (taskset may have left that to others).
Ran checker_on(const std::vector<std::size_t>& cores, std::vector<std::string> args)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    std::vector<std::size_t> usable;
    for (std::size_t c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) {
            usable.push_back(c);
        }
    }
    if (!cores.empty()) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (const std::size_t c : cores) {
            CPU_SET(usable.at(c % usable.size()), &some);
        }
        sched_setaffinity(0, sizeof some, &some); // the child inherits it
    }
    Ran r = checker(std::move(args));
    sched_setaffinity(0, sizeof all, &all);
    return r;
}

std::string learner(const std::string& fault)
{
    return std::string(LEARNERS) + "/learner_" + fault;
}

// --- Correct programs in other languages pass --------------------------------

TEST(Correct, CWithStdioPassesEveryCheck)
{
    const Ran r = checker({learner("none")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
}

TEST(Correct, CThatWritesTheNameAsItReadsItPassesEveryCheck)
{
    // It holds no name, so storage never runs out: greeted whole, count read.
    const Ran r = checker({learner("stream_name")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ok    limits.storage-runs-out:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
}

TEST(Correct, PythonPassesEveryCheckButStorage)
{
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Not storage running out: Python needs storage of its own to handle a
    // MemoryError, and under the address limit it may have none left.
    const Ran r = checker({"--skip", "limits.storage-runs-out", PYTHON3,
        std::string(LEARNERS_SOURCE) + "/worksheet.py"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
}

#ifdef LEARNER_LANGUAGES
// A correct worksheet in each language, as one who knows it writes it: every
// check passes, or is skipped for a reason that its runtime gives.
struct Language {
    const char* label;
    const char* command;                     // its words joined by "|", or "missing: why"
    std::vector<std::string> may_be_skipped; // checks that the runtime leaves no way to make
};

// The words of a command joined by "|".
std::vector<std::string> split_command(const std::string& command)
{
    std::vector<std::string> args;
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = command.find('|', start);
        args.push_back(command.substr(start, end - start));
    }
    return args;
}

// Skips the test where the language is missing, and fails it under CI.
#define REQUIRE_LANGUAGE(label, command)                                                           \
    do {                                                                                           \
        if (std::string(command).rfind("missing: ", 0) == 0) {                                     \
            const char* ci = std::getenv("CI");                                                    \
            if (ci != nullptr && std::string(ci) == "true") {                                      \
                FAIL() << (label) << " is not installed, and CI must check it: " << (command);     \
            }                                                                                      \
            GTEST_SKIP() << (label) << " is not installed here (" << (command) << ")";             \
        }                                                                                          \
    } while (false)

void PrintTo(const Language& l, std::ostream* os)
{
    *os << l.label;
}

class Languages : public testing::TestWithParam<Language> { };

TEST_P(Languages, CorrectProgramPassesEveryCheck)
{
    const Language& l = GetParam();
    const std::string command = l.command;
    REQUIRE_LANGUAGE(l.label, l.command);
    const Ran r = checker(split_command(command));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
    // What was skipped, and why: only what this runtime leaves no way to check,
    // or a locale that this machine does not have.
    const std::regex skipped(R"(\nskip  ([^:]+):[^\n]*\(skipped: ([^\n]*)\))");
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), skipped);
         m != std::sregex_iterator(); ++m) {
        const std::string id = (*m)[1];
        const std::string why = (*m)[2];
        const bool runtime = std::find(l.may_be_skipped.begin(), l.may_be_skipped.end(), id) !=
            l.may_be_skipped.end();
        const bool no_locale =
            id.rfind("locale.", 0) == 0 && why.find("is not installed") != std::string::npos;
        EXPECT_TRUE(runtime || no_locale) << id << " skipped: " << why;
    }
}

// The runtimes that cannot start with their address space limited to 64 MiB
// skip storage running out; the two that open a file of their own as standard
// input, when it is closed, skip that check.
const std::string storage = "limits.storage-runs-out";
const std::string input_closed = "streams.input-closed";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, Languages, testing::Values(
    Language{"Cpp", LEARNER_CPP, {}},
    Language{"Go", LEARNER_GO, {storage}},
    Language{"Rust", LEARNER_RUST, {}},
    Language{"Java", LEARNER_JAVA, {storage, input_closed}},
    Language{"JavaScript", LEARNER_JS, {storage}},
    Language{"Ruby", LEARNER_RUBY, {}},
    Language{"CSharp", LEARNER_CSHARP, {input_closed}}
), testing::PrintToStringParamName());
// clang-format on

// What a runtime does that its program cannot change: the check is passed,
// or skipped, and the report's line says why.
struct Runtime {
    const char* label;
    const char* command;
    const char* check;
    const char* line; // the report's line for the check
    const char* summary;
};

void PrintTo(const Runtime& r, std::ostream* os)
{
    *os << r.label;
}

class Runtimes : public testing::TestWithParam<Runtime> { };

TEST_P(Runtimes, AreThePlatformsDoingNotTheProgramsFault)
{
    const Runtime& rt = GetParam();
    REQUIRE_LANGUAGE(rt.label, rt.command);
    std::vector<std::string> args{"--only", rt.check};
    for (const std::string& w : split_command(rt.command)) {
        args.push_back(w);
    }
    // Many at once, as in a class on a busy machine: the same verdict in every
    // one, however their runs are scheduled.
    std::vector<std::future<Ran>> runs;
    runs.reserve(12);
    for (int k = 0; k < 12; ++k) {
        runs.push_back(std::async(std::launch::async, [&args] { return checker(args); }));
    }
    const std::regex line(rt.line);
    for (std::future<Ran>& run : runs) {
        const Ran r = run.get();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, line)) << "no line like " << rt.line << " in:\n"
                                                    << r.out;
        EXPECT_NE(r.out.find(std::string("\n") + rt.summary + "\n"), std::string::npos) << r.out;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, Runtimes, testing::Values(
    Runtime{"JavaOpensItsModulesAsClosedInput", LEARNER_JAVA, "streams.input-closed",
        R"(\nskip  streams.input-closed: .*\(skipped: the runtime opened /[^ ]*/lib/modules as standard input, which it then read; a program cannot keep it closed\)\n)",
        "0 passed, 0 failed, 1 skipped"},
    Runtime{"MonoOpensTheProgramAsClosedInput", LEARNER_CSHARP, "streams.input-closed",
        R"(\nskip  streams.input-closed: .*\(skipped: the runtime opened /[^ ]*/Worksheet.exe as standard input)",
        "0 passed, 0 failed, 1 skipped"},
    Runtime{"GoEndsByTheSigpipeThatWasIgnored", LEARNER_GO, "streams.output-no-reader-sigpipe-ignored",
        R"(\nok    streams.output-no-reader-sigpipe-ignored: .* \(ended by SIGPIPE all the same: its runtime ends a program so when the output has no reader, which is the platform's doing, not a fault\)\n)",
        "1 passed, 0 failed, 0 skipped"},
    // The runtimes that cannot start with their address space limited to 64
    // MiB: a virtual machine, an interpreter, and one built into a native program.
    Runtime{"JavaCannotStartUnderTheStorageLimit", LEARNER_JAVA, "limits.storage-runs-out",
        R"(\nskip  limits.storage-runs-out: .*\(skipped: the program cannot run even the typical input with its address space limited to 64 MiB: [a-z][^\n]*; an interpreter, a virtual machine or an emulator may need more\)\n)",
        "0 passed, 0 failed, 1 skipped"},
    Runtime{"NodeCannotStartUnderTheStorageLimit", LEARNER_JS, "limits.storage-runs-out",
        R"(\nskip  limits.storage-runs-out: .*\(skipped: the program cannot run even the typical input with its address space limited to 64 MiB: [a-z][^\n]*; an interpreter, a virtual machine or an emulator may need more\)\n)",
        "0 passed, 0 failed, 1 skipped"},
    Runtime{"GoRuntimeCannotStartUnderTheStorageLimit", LEARNER_GO, "limits.storage-runs-out",
        R"(\nskip  limits.storage-runs-out: .*\(skipped: the program cannot start with its address space limited to 64 MiB: it exited with status [0-9]+ before it wrote anything \(its standard error begins "[^\n]*"\); the runtime built into it \(as into a Go program, or a sanitizer's\) may need more\)\n)",
        "0 passed, 0 failed, 1 skipped"}
), testing::PrintToStringParamName());
// clang-format on

// The terminal that a program is run at is the checker's, not the grader's:
// a program that colours its numbers there is told so, whatever TERM the
// grader has.
TEST(Terminal, IsTheSameForEveryGraderAndColoursAreTold)
{
    REQUIRE_LANGUAGE("JavaScript", LEARNER_JS_COLOURS);
    std::vector<std::string> args{"--only", "terminal"};
    for (const std::string& w : split_command(LEARNER_JS_COLOURS)) {
        args.push_back(w);
    }
    const char* had = std::getenv("TERM");
    const std::string grader = had != nullptr ? had : "";
    std::set<std::string> scores;
    for (const char* term : {"xterm", "dumb", ""}) {
        if (*term != '\0') {
            setenv("TERM", term, 1);
        } else {
            unsetenv("TERM");
        }
        const Ran r = checker(args);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
        EXPECT_NE(joined.find("1. At a terminal (TERM=xterm-256color), the output holds colours"),
            std::string::npos)
            << r.out;
        EXPECT_NE(joined.find("console.log(String(x))"), std::string::npos) << r.out;
        const std::size_t at = r.out.rfind("\nscore: ");
        scores.insert(at == std::string::npos ? "" : r.out.substr(at));
    }
    if (had != nullptr) {
        setenv("TERM", grader.c_str(), 1);
    }
    EXPECT_EQ(scores.size(), 1U) << "the score changed with the grader's TERM";
}
#endif

// --- A shell script in front of the program -------------------------------------

// A script `name` that runs `body`, in `folder` inside `root`, a new folder of
// the test's own.
std::string script(
    std::string& root, const std::string& folder, const std::string& name, const std::string& body)
{
    root = "/tmp/worksheet-script-XXXXXX";
    EXPECT_NE(mkdtemp(root.data()), nullptr);
    const std::string dir = root + "/" + folder;
    EXPECT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs(body.c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

// A wrapper as a version manager's shim is: a bash script that starts the program.
std::string wrapper(std::string& root, const std::string& folder, const std::string& program)
{
    return script(
        root, folder, "python3", "#!/usr/bin/env bash\nset -e\nexec " + program + " \"$@\"\n");
}

struct Wrapped {
    const char* label;
    const char* folder;  // where the script is
    const char* program; // what it starts: "python3" for the Python learner
    const char* check;
    int status;
    std::vector<std::string> report;
    std::vector<std::string> options = {};
};

void PrintTo(const Wrapped& w, std::ostream* os)
{
    *os << w.label;
}

class Wrappers : public testing::TestWithParam<Wrapped> { };

TEST_P(Wrappers, ShellWarningsAreLeftOutAndSaidOnce)
{
    const Wrapped& w = GetParam();
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const bool python = std::string(w.program) == "python3";
    std::string root;
    const std::string shim = wrapper(root, w.folder, python ? PYTHON3 : learner(w.program));
    std::vector<std::string> args = w.options;
    args.insert(args.end(), {"--only", w.check, shim});
    if (python) {
        args.push_back(std::string(LEARNERS_SOURCE) + "/worksheet.py");
    }
    const Ran r = checker(args);
    EXPECT_EQ(r.status, w.status) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    for (const std::string& words : w.report) {
        EXPECT_NE(joined.find(words), std::string::npos) << "no \"" << words << "\" in:\n" << r.out;
    }
    if (w.status == 0) {
        EXPECT_EQ(r.out.find("bash: warning"), r.out.rfind("bash: warning")) << "once: " << r.out;
    }
    EXPECT_EQ(std::system(("rm -r " + root).c_str()), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, Wrappers, testing::Values(
    Wrapped{"PyenvShimInFrontOfPython", ".pyenv/shims", "python3", "locale.unknown", 0,
        {"ok    locale.unknown:", "note: standard error held a shell's own warnings, such as \"bash: warning: setlocale: LC_ALL: cannot change locale (xx_NOWHERE.UTF-8)\"",
         "they come from a shell script in front of the program", std::string("worksheet-check \"$(pyenv which python3)\" ") + LEARNERS_SOURCE + "/worksheet.py.",
         "\n1 passed, 0 failed, 0 skipped\n"}},
    Wrapped{"ScriptInFrontOfPython", "bin", "python3", "locale", 0,
        {"ok    locale.unknown:", "note: standard error held a shell's own warnings",
         "for pyenv's python3, worksheet-check \"$(pyenv which python3)\" worksheet.py."}},
    // The shim names a program that the sandbox does not hold (it holds the command's files).
    Wrapped{"ScriptInFrontOfAProgramThatWritesToStandardError", "bin", "stderr", "locale.unknown", 1,
        {"FAIL  locale.unknown:", "It wrote to standard error", "| \"done\\n\""}, {"--no-sandbox"}}
), testing::PrintToStringParamName());
// clang-format on

// --- Windows text mode: a Ctrl-Z byte ends the input, or is an ordinary byte ------

// The C learner made to write CR LF, as a Windows program in text mode does,
// with its input first passed through `filter`.
struct TextMode {
    const char* label;
    const char* filter;
    int status;
    std::vector<std::string> report;
};

void PrintTo(const TextMode& t, std::ostream* os)
{
    *os << t.label;
}

class CtrlZ : public testing::TestWithParam<TextMode> { };

TEST_P(CtrlZ, EitherReadingPassesAndTheReportSaysWhich)
{
    const TextMode& t = GetParam();
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    std::string filter = t.filter;
    filter = std::regex_replace(filter, std::regex("PYTHON3"), PYTHON3);
    std::string root;
    // The learner is the script's argument: a run's sandbox holds the command's files.
    const std::string program =
        script(root, "bin", "text-mode", "#!/bin/sh\n" + filter + "\"$1\" | sed 's/$/\\r/'\n");
    const Ran r = checker(
        {"--windows", "--only", "transcript.ctrl-z", "--only", "random", program, learner("none")});
    EXPECT_EQ(r.status, t.status) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    for (const std::string& words : t.report) {
        EXPECT_NE(joined.find(words), std::string::npos) << "no \"" << words << "\" in:\n" << r.out;
    }
    EXPECT_EQ(std::system(("rm -r " + root).c_str()), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, CtrlZ, testing::Values(
    TextMode{"EndsTheInputAsCDoes",
        R"(PYTHON3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().split(b"\x1a")[0])' | )", 0,
        {"ok    transcript.ctrl-z: a Ctrl-Z byte in the name: it ends the input of a C runtime's text stream, and is an ordinary byte to other runtimes (Ctrl-Z ended the input, as in a C runtime's text stream)\n",
         "\n5 passed, 0 failed, 0 skipped\n"}},
    TextMode{"AnOrdinaryByteAsOtherRuntimesHaveIt", "", 0,
        {"ok    transcript.ctrl-z: a Ctrl-Z byte in the name: it ends the input of a C runtime's text stream, and is an ordinary byte to other runtimes (Ctrl-Z was read as an ordinary byte, as runtimes other than C's read it)\n",
         "\n5 passed, 0 failed, 0 skipped\n"}},
    TextMode{"WhiteSpaceIsNeither", R"(tr '\032' ' ' | )", 1,
        {"FAIL  random.", "It follows neither reading of the Ctrl-Z byte (the end of the input, or an ordinary byte); it is compared with the closer one, in which"}}
), testing::PrintToStringParamName());
// clang-format on

// --- One fault each ------------------------------------------------------------

struct Fault {
    const char* label;
    const char* program;             // learners/learner_PROGRAM
    const char* check;               // the check that must fail
    std::vector<std::string> report; // what the report must say, each of these
};

void PrintTo(const Fault& f, std::ostream* os)
{
    *os << f.label;
}

class Faults : public testing::TestWithParam<Fault> { };

TEST_P(Faults, FailTheirCheckWithAReportThatNamesThem)
{
    const Fault& f = GetParam();
    const Ran r = checker({"--timeout", "2", "--only", f.check, learner(f.program)});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("FAIL  ") + f.check + ":"), std::string::npos) << r.out;
    // Words of the checker's own are wrapped: look for them in lines joined up too.
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    for (const std::string& words : f.report) {
        EXPECT_TRUE(
            r.out.find(words) != std::string::npos || joined.find(words) != std::string::npos)
            << "no \"" << words << "\" in:\n"
            << r.out;
    }
    EXPECT_NE(r.out.find("\n0 passed, 1 failed, 0 skipped\n"), std::string::npos) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, Faults, testing::Values(
    Fault{"TenLoopLines", "ten_lines", "transcript.typical",
        {"input: \"Ada\\n7\\n\"", "line 13 differs at byte 1", "expected | \"Message loop!\\n\"",
         "  actual | \"\\n\"", "The message loop writes 10 lines, not 11"}},
    Fault{"NoFlushBeforeRead", "no_flush", "prompts.name",
        {"The prompt \"INPUT NAME:\" came only after the input had been sent", "fflush(stdout)"}},
    Fault{"EndsAfterTheName", "ends_after_name", "prompts.count",
        {"The prompt \"INPUT LOOP COUNT:\" never came: the program ended without writing it, within"}},
    Fault{"SpinsWhenStorageRunsOut", "spin_when_full", "limits.storage-runs-out",
        {"without reading input or writing output: it was running, not waiting for input"}},
    // Its buffer alone is more than the limit: a native program, it cannot
    // start, and the check fails (an interpreter that cannot would skip it).
    Fault{"FixedSizeNameBuffer", "fixed_name", "limits.storage-runs-out",
        {"input: \"Ada\\n7\\n\", then the end of the input", "with 64 MiB of address space",
         "With its address space limited to 64 MiB, it cannot run even the typical input.",
         "It wrote nothing: a program of machine code starts in far less than 64 MiB, unless it takes storage of a fixed size",
         "not in a buffer of fixed size"}},
    Fault{"LineReadForTheName", "line_as_name", "transcript.second-word-is-the-count",
        {"input: \"Ada Lovelace\\n5\\n\"", "actual | \"Hello Ada Lovelace\\n\"", "The name is read as a whole line"}},
    Fault{"CountFromOne", "count_from_one", "transcript.typical",
        {"expected | \"FIZZ AND BUZZ! 0\\n\"", "The count starts at 1, not at 0"}},
    Fault{"LoopCountDrivesTheCount", "loop_count_drives", "transcript.typical",
        {"expected | \"7\\n\"", "actual | \"WORKSHEET COMPLETE!\\n\"",
         "The count goes from 0 to 30 whatever loop count was typed"}},
    Fault{"ExitStatusOne", "exit_one", "transcript.typical",
        {"It exited with status 1; a correct run always exits with 0."}},
    Fault{"WordOnStandardError", "stderr", "transcript.typical",
        {"It wrote to standard error", "standard error: 5 bytes in 1 line:", "| \"done\\n\""}},
    Fault{"Hang", "hang", "transcript.typical",
        {"It ran for 2.0 s without reading input or writing output: it was running, not waiting for input,", "after the prompt \"INPUT NAME:\"",
         "its output up to then: 182 bytes in 16 lines", "16 | \"INPUT NAME:\\n\""}},
    Fault{"HangWithInputHeldOpen", "hang", "prompts.count-on-name-line-held-open",
        {"with standard input then held open", "It was waiting for input that will not come", "it was waiting to read standard input",
         "By then it had been given all 6 bytes of its input and had written 182 bytes of output"}},
    // Asleep, and reading none of its input: not waiting for it, and stopped at the timeout.
    Fault{"SleepsAfterThePrompt", "sleep", "prompts.count-then-space-held-open",
        {"It ran for 2.0 s without reading input or writing output: it was waiting, but not to read standard input, after the prompt \"INPUT NAME:\", with standard input still open"}},
    Fault{"Crash", "crash", "transcript.typical",
        {"It was ended by SIGSEGV (segmentation fault)."}},
    Fault{"Flood", "flood", "transcript.typical",
        {"It wrote more than 4 MiB of output and was stopped", "| \"FIZZ! 3\\n\""}},
    Fault{"GarbageGreetedWhenInputIsClosed", "garbage_when_closed", "streams.input-closed",
        {"actual | \"Hello \\xda\\xda\\xfe\\xca\\0\\x01\\n\""}},
    Fault{"ExitStatusOneWithSigpipeIgnored", "exit_one", "streams.output-no-reader-sigpipe-ignored",
        {"It exited with status 1; a correct run always exits with 0."}},
    Fault{"StandardErrorWithSigpipeIgnored", "stderr", "streams.output-no-reader-sigpipe-ignored",
        {"It wrote to standard error"}},
    Fault{"PromptWithCrLf", "crlf", "prompts.name",
        {"The prompt \"INPUT NAME:\" came with CR LF (\\r\\n) at its end", "Every line ends in CR LF"}},
    Fault{"LastOfTwoSignsWins", "last_sign", "transcript.count-minus-then-plus",
        {"input: \"Ada\\n-+5\\n\"", "expected | \"SYNTAX ERROR!", "  actual | \"INPUT SUCCESS! LOOP COUNT IS 5\\n\""}},
    Fault{"CountSummedInSixtyFourBitsThatWrap", "wrapping_sum", "transcript.count-2-64-plus-7",
        {"input: \"Ada 18446744073709551623\\n\"", "expected | \"INPUT SUCCESS! LOOP COUNT IS 2147483647\\n\"",
         "  actual | \"INPUT SUCCESS! LOOP COUNT IS 7\\n\"", "A count of 20 digits or more is misread: its sum wraps around"}},
    Fault{"CountOfManyLeadingZerosTakenForNoNumber", "digit_limit", "transcript.count-70-leading-zeros",
        {"expected | \"INPUT SUCCESS! LOOP COUNT IS 5\\n\"", "  actual | \"SYNTAX ERROR!", "its digits are too many",
         "not into a buffer of fixed size"}},
    Fault{"CountOfOneHundredAndOneDigitsTakenForNoNumber", "digit_limit", "transcript.count-101-digits",
        {"expected | \"INPUT SUCCESS! LOOP COUNT IS 2147483647\\n\"", "  actual | \"SYNTAX ERROR!", "its digits are too many"}},
    Fault{"NameSplitAtAUtf8Space", "wide_space", "transcript.name-utf8-ideographic-space",
        {"expected | \"Hello Ada\\xe3\\x80\\x80Lovelace\\n\"", "  actual | \"Hello Ada\\n\"",
         "The name ends at a byte that is not white space", "not `iswspace()`"}},
    Fault{"NameEndedBySeparatorBytes", "separators_end_name", "transcript.name-separator-bytes",
        {"expected | \"Hello Ada\\x1c\\x1d\\x1e\\x1fLovelace\\n\"", "  actual | \"Hello Ada\\n\"",
         "The name ends at a byte that is not white space (0x1c to 0x1f"}},
    // It passed the table once, and only random inputs found it: 2^64 shows it now.
    Fault{"CountKeepsTenSignificantDigits", "ten_digits", "transcript.count-2-64",
        {"expected | \"INPUT SUCCESS! LOOP COUNT IS 2147483647\\n\"", "  actual | \"INPUT SUCCESS! LOOP COUNT IS 1844674407\\n\"",
         "A count of 20 digits or more is misread"}},
    Fault{"BytesThatAreNotText", "not_text", "transcript.typical",
        {"actual | \"\\0\\xff\\xfe]]><script>\\x1b[2JWORKSHEET COMPLETE!\\n\""}},
    Fault{"CountReadWithATimeout", "timed_count", "prompts.count-in-pieces",
        {"input: \"Ada\\n7\", then \"8\\n\" once the program was seen waiting for more",
         "expected | \"INPUT SUCCESS! LOOP COUNT IS 78\\n\"", "  actual | \"INPUT SUCCESS! LOOP COUNT IS 7\\n\"",
         "A pause in the input ends nothing"}},
    Fault{"NoteOnStandardErrorAtATerminal", "note_at_terminal", "terminal.error-at-terminal",
        {"at a terminal (TERM=xterm-256color, 80 columns by 24 lines), standard error at a terminal of its own", "It wrote to standard error", "| \"(type your name, then a number)\\n\""}},
    Fault{"UsageLineForDashH", "help_arg", "streams.args-h",
        {"with arguments: \"-h\"", "  actual | \"usage: ", "The program takes no arguments"}},
    Fault{"NameFromTheEnvironment", "name_from_user", "streams.environment-names",
        {"with USER=user-of-USER", "  actual | \"Hello user-of-USER\\n\"", "no $USER"}}
), testing::PrintToStringParamName());
// clang-format on

// --- Findings: one mistake is one finding ------------------------------------------

struct Diagnosed {
    const char* label;
    // LEARNER/x is learners/learner_x; PY/x.py a Python learner, JS/x.js a JavaScript one;
    // JAVA/ the correct Java worksheet and JAVA/X the Java learner X (learners/X.java);
    // CPP/x (learners/learner_cpp_x) a C++ one.
    std::vector<std::string> command;
    // Words of each finding's title or hint, the first finding's first: it names the mistake.
    std::vector<std::string> titles;
    std::size_t mistakes = 1; // in the program: at most two findings for each
};

void PrintTo(const Diagnosed& d, std::ostream* os)
{
    *os << d.label;
}

class Findings : public testing::TestWithParam<Diagnosed> { };

TEST_P(Findings, OnePerMistakeNamedInItsTitleOrHint)
{
    const Diagnosed& d = GetParam();
    std::vector<std::string> args{"--format", "json", "--jobs", "4"};
    for (const std::string& word : d.command) {
        if (word.rfind("LEARNER/", 0) == 0) {
            args.push_back(learner(word.substr(8)));
        } else if (word.rfind("JS/", 0) == 0 || word.rfind("JAVA/", 0) == 0 ||
            word.rfind("CPP/", 0) == 0) {
#ifdef LEARNER_LANGUAGES
            const bool js = word[1] == 'S';
            const std::string command = js ? LEARNER_JS
                : word[0] == 'J'           ? LEARNER_JAVA
                                           : LEARNER_CPP;
            REQUIRE_LANGUAGE(word, command);
            if (word[0] == 'C') {
                args.push_back(learner(word.size() > 4 ? "cpp_" + word.substr(4) : "cpp"));
                continue;
            }
            std::vector<std::string> words = split_command(command);
            if (word[0] == 'J' && !js && word.size() > 5) {
                words.back() = word.substr(5); // its class, beside the correct one's
            }
            args.insert(args.end(), words.begin(), js ? words.end() - 1 : words.end());
            if (js) {
                args.push_back(std::string(LEARNERS_SOURCE) + "/" + word.substr(3));
            }
#else
            GTEST_SKIP() << "the learners in other languages are not built";
#endif
        } else if (word.rfind("PY/", 0) == 0) {
            if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
                GTEST_SKIP() << "python3 is not installed";
            }
            args.emplace_back(PYTHON3);
            args.push_back(std::string(LEARNERS_SOURCE) + "/" + word.substr(3));
        } else {
            args.push_back(word);
        }
    }
    // The report in a file of its own: standard error may hold a sanitizer's words.
    const std::string file = testing::TempDir() + "/findings-" + d.label + ".json";
    args.insert(args.begin(), {"--output", file});
    const Ran r = checker(args);
    EXPECT_EQ(r.status, d.titles.empty() ? 0 : 1) << r.out;
    std::ifstream in(file);
    const auto doc = nlohmann::json::parse(in);
    in.close();
    std::remove(file.c_str());
    const auto& findings = doc["findings"];
    ASSERT_EQ(findings.size(), d.titles.size()) << findings.dump(2);
    EXPECT_LE(findings.size(), 2 * d.mistakes) << "at most two findings for each mistake";
    std::size_t explained = 0;
    std::vector<std::string> said;
    for (const auto& f : findings) {
        said.push_back(f["title"].get<std::string>() + " " +
            (f["hint"].is_null() ? "" : f["hint"].get<std::string>()));
        EXPECT_FALSE(f["input"].get<std::string>().empty());
        explained += f["checks"].size();
    }
    for (const std::string& words : d.titles) {
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
            [&](const std::string& s) { return s.find(words) != std::string::npos; }))
            << "no finding says \"" << words << "\"";
    }
    if (!d.titles.empty()) { // the mistake that explains the most comes first
        EXPECT_NE(said.front().find(d.titles.front()), std::string::npos) << findings.dump(2);
    }
    std::size_t failed = 0;
    for (const auto& t : doc["tests"]) {
        failed += t["status"] == "fail" ? 1U : 0U;
    }
    EXPECT_EQ(explained, failed) << "each failure is explained by one finding";
}

// The storage check is left out for Python (see PythonPassesEveryCheckButStorage).
// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, Findings, testing::Values(
    Diagnosed{"CorrectC", {"LEARNER/none"}, {}},
    Diagnosed{"CorrectPython", {"--skip", "limits.storage-runs-out", "PY/worksheet.py"}, {}},
    Diagnosed{"TenLoopLines", {"LEARNER/ten_lines"}, {"The message loop writes 10 lines, not 11"}},
    Diagnosed{"NoFlush", {"LEARNER/no_flush"}, {"the output is not flushed"}},
    Diagnosed{"LineReadForTheName", {"LEARNER/line_as_name"}, {"The name is read as a whole line"}},
    Diagnosed{"CountFromOne", {"LEARNER/count_from_one"}, {"The count starts at 1, not at 0"}},
    Diagnosed{"AcceptsZero", {"LEARNER/accepts_zero"}, {"A count of 0 or below is taken as valid"}},
    Diagnosed{"LoopCountDrivesTheCount", {"LEARNER/loop_count_drives"}, {"The count follows the loop count"}},
    Diagnosed{"ExitStatusOne", {"LEARNER/exit_one"}, {"It exited with status 1"}},
    Diagnosed{"WordOnStandardError", {"LEARNER/stderr"}, {"It wrote to standard error"}},
    Diagnosed{"Crash", {"LEARNER/crash"}, {"SIGSEGV"}},
    Diagnosed{"RuleOrder", {"LEARNER/rule_order"}, {"the rules are tried in the wrong order"}},
    Diagnosed{"LastBlankLineMissing", {"LEARNER/no_last_blank"}, {"The last blank line is missing"}},
    Diagnosed{"Typo", {"LEARNER/typo"}, {"A typo in the verdict on a count that is not valid"}},
    Diagnosed{"TrailingSpace", {"LEARNER/trailing_space"}, {"The greeting of the name ends in a space"}},
    Diagnosed{"CrlfOutput", {"LEARNER/crlf"}, {"Every line ends in CR LF"}},
    Diagnosed{"RuleOrderAndTypo", {"LEARNER/rule_order_typo"}, {"the rules are tried in the wrong order", "A typo in the verdict"}, 2},
    Diagnosed{"CountReadWithATimeout", {"LEARNER/timed_count"}, {"A pause in the input ends nothing"}},
    Diagnosed{"NoteOnStandardErrorAtATerminal", {"LEARNER/note_at_terminal"}, {"It wrote to standard error"}},
    Diagnosed{"UsageLineForDashH", {"LEARNER/help_arg"}, {"The program takes no arguments"}},
    Diagnosed{"NameFromTheEnvironment", {"LEARNER/name_from_user"}, {"no $USER"}},
    Diagnosed{"ExclaimedName", {"LEARNER/exclaimed_name"}, {"The greeting of the name ends in punctuation"}},
    Diagnosed{"NameInAnArrayOfFifty", {"LEARNER/name_array"}, {"A long name ends the program: the name is kept in an array of fixed size"}},
    // fgets(line, 64) for the count: the rest of the name's line, and no more than 62 digits.
    Diagnosed{"CountReadAsALine", {"LEARNER/count_as_line"}, {"The count is read from the rest of the name's line", "A count of 20 digits or more"}, 2},
    // Its writes that fail, and standard input not open, end it too: one mistake more.
    Diagnosed{"PythonWholeLineAndCrash", {"--skip", "limits.storage-runs-out", "PY/whole_line.py"},
        {"The name is read as a whole line", "A count that is not a number", "When a write fails or standard input is not open"}, 3},
    Diagnosed{"PythonReadsAByteAtATime", {"--skip", "limits.storage-runs-out", "PY/bytewise.py"},
        {"When a write fails or standard input is not open, the program ends with an error"}},
    Diagnosed{"ControlBytesAheadOfTheOutput", {"LEARNER/control_bytes"},
        {"Lines of control bytes that the transcript does not have come before the message loop"}},
    // readline() for each answer, and at a terminal a read again after Ctrl-D had ended the input.
    Diagnosed{"PythonReadsALineForEachAnswer", {"--skip", "limits.storage-runs-out", "PY/line_reads.py"},
        {"The name is read as a whole line", "A count after an empty line is not read", "When a write fails", "It was waiting for input"}, 4},
    Diagnosed{"PythonReadsAllItsInputFirst", {"--skip", "limits.storage-runs-out", "PY/reads_all.py"}, {"The program reads standard input to its end before it answers"}},
    Diagnosed{"CorrectCpp", {"CPP/"}, {}},
    Diagnosed{"CppNameReadWithGetline", {"CPP/getline"}, {"The name is read as a whole line"}},
    Diagnosed{"CorrectJava", {"JAVA/"}, {}},
    Diagnosed{"JavaNameReadWithNextLine", {"JAVA/WholeLine"}, {"The name is read as a whole line"}},
    // Its count is a word of Scanner's, which waits for the white space after it: a mistake more.
    Diagnosed{"JavaCountReadWithParseInt", {"JAVA/ParseInt"},
        {"A count that is not a number ends the program with an error", "The count is not read at once where it ends"}, 2},
    // "Ada 42nd" is no count to it: not a name read as a line (it reads a word).
    Diagnosed{"JavaCountReadWithNextInt", {"JAVA/NextInt"},
        {"A count past the 32-bit range is not read as the nearest limit", "A count with more than digits in its word is taken as no number"}, 2},
    Diagnosed{"JavaTrailingSpaceAndNextLine", {"JAVA/WholeLineTrailingSpace"},
        {"The greeting of the name ends in a space", "The name is read as a whole line"}, 2},
    Diagnosed{"CorrectJavaScript", {"JS/worksheet.js"}, {}},
    Diagnosed{"JavaScriptLineReader", {"JS/line_reader.js"}, {"What follows the name on its line is left out"}},
    // It keeps a long name as an array of numbers, one read for each byte: past the time
    // or the memory a run may have, whichever comes first. A mistake of its own, not checked here.
    Diagnosed{"JavaScriptLogsNumbers", {"--skip", "limits.long-name", "JS/logs_numbers.js"},
        {"the count is read as a whole word", "the output holds colours", "A write that fails ends the program"}, 3}
), testing::PrintToStringParamName());
// clang-format on

TEST(Findings, LeadTheTextReportAndEachExplainedFailureIsOneLine)
{
    const Ran r = checker({"--skip", "random", learner("ten_lines")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Findings:\n1. The message loop writes 10 lines, not 11\n"),
        r.out.find('\n') + 1)
        << r.out;
    EXPECT_NE(r.out.find("\nFAIL  transcript.count-zero: finding 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(
                  "\n    input of transcript.typical: \"Ada\\n7\\n\", then the end of the input\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("hint:"), r.out.rfind("hint:")) << "one hint, given once: " << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n    checks \\(([0-9]+)\\): "))) << r.out;
    EXPECT_NE(r.out.find(" passed, " + m[1].str() + " failed, "), std::string::npos)
        << "every failure is finding 1: " << r.out;
}

TEST(Report, HoldsNoByteThatCouldActInATerminal)
{
    const Ran r = checker({"--only", "transcript.typical", learner("not_text")});
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
}

// Processes that spin at the same priority as the checker, on the cores it
// may use, for as long as this lives: a busy machine.
class Load {
public:
    explicit Load(std::size_t spinners)
    {
        for (std::size_t k = 0; k < spinners; ++k) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (volatile unsigned long n = 0;; n = n + 1) { }
            }
            pids_.push_back(pid);
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    ~Load()
    {
        for (const pid_t pid : pids_) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    std::vector<pid_t> pids_;
};

TEST(Stops, WaitingForInputIsSeenAtOnceNotAtTheTimeout)
{
    // It reads on after the end of its input: held open, it waits in a read.
    const Ran r = checker({"--only", "prompts.count-on-name-line-held-open", learner("hang")});
    EXPECT_EQ(r.status, 1) << r.out;
    // Said only of a program seen waiting, not of one stopped at the timeout.
    EXPECT_NE(r.out.find("waiting for input that will not come"), std::string::npos) << r.out;
}

TEST(Stops, AProgramThatSleepsBeforeItsPromptIsNotTakenForWaiting)
{
    // Asleep for longer than a program that waits is given to show it: its
    // input goes once the prompt has come, not before.
    const Ran r = checker({"--only", "prompts", learner("slow_prompt")});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Stops, AProgramThatReadsInAThreadOtherThanItsFirstWaitsForInput)
{
    const Ran r = checker({"--skip", "random", learner("read_in_thread")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
}

TEST(Stops, ARunsCapCountsTheTimeItHadNotTheTimeItWaitedForACore)
{
    // A long name on one core shared with many spinners: the run takes many
    // times its cap (ten times the timeout, 2.5 s) of wall time, and far less
    // of its own: a few tenths of a second of processor time, and the time it
    // waited for the checker, as starved, to read its output.
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    std::size_t first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    sched_setaffinity(0, sizeof one, &one); // the spinners and the checker inherit it
    Ran r;
    {
        const Load load(32);
        r = checker({"--timeout", "0.25", "--only", "limits.long-name", learner("no_flush")});
    }
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Stops, AProgramThatClosesItsInputAfterTheCountPasses)
{
    const Ran r = checker({"--skip", "random", "--skip", "locale", learner("close_input")});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Stops, APythonProgramThatReadsAByteAtATimeIsSlowNotWrong)
{
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Longer than the timeout (10 s) in all, but reading all the while.
    const Ran r = checker(
        {"--only", "limits.long-name", PYTHON3, std::string(LEARNERS_SOURCE) + "/bytewise.py"});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Stops, AProgramThatSpinsAtTheEndOfItsInputIsWaitedForInFullOnce)
{
    // It spins wherever the count's line has no end: once one run has been
    // stopped for it, the others that spin at the end of their input are
    // stopped early, wherever their output has come to.
    const Ran r = checker({"--timeout", "3", "--jobs", "1", "--only", "random", "--format", "json",
        learner("spin_at_end")});
    EXPECT_EQ(r.status, 1) << r.out;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    std::size_t failed = 0;
    std::size_t early = 0;
    std::size_t shrunk = 0; // shown by the one run that shrinks it, not by its first
    for (const auto& t : doc["tests"]) {
        const std::string message = t.value("message", "");
        failed += t["status"] == "fail" ? 1U : 0U;
        early += message.find("It was stopped early, as an earlier run of it had been\n    "
                              "stopped for the same") != std::string::npos
            ? 1U
            : 0U;
        const std::string joined = std::regex_replace(message, std::regex("\n +"), " ");
        std::smatch m;
        if (std::regex_search(joined, m,
                std::regex("\\(seed 1, ([0-9]+) bytes\\) fails; the smallest input found that "
                           "fails the same way has ([0-9]+) bytes")) &&
            m[1] != m[2]) {
            ++shrunk;
        }
    }
    EXPECT_GE(failed, 2U) << r.out;
    // One run waited for in full: its check shows it, unless a shrunk input is shown instead.
    EXPECT_TRUE(early == failed - 1 || (early == failed && shrunk > 0)) << r.out;
}

TEST(Stops, TheBudgetGrowsWithWhatTheProgramNeeds)
{
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Less than the transcripts take one after another (more than one of them
    // takes, even on a busy machine), but a correct program that ends its runs
    // by itself sets the pace of the budget.
    const Ran r = checker({"--budget", "1", "--jobs", "1", "--only", "transcript", PYTHON3,
        std::string(LEARNERS_SOURCE) + "/worksheet.py"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, 0 skipped\n"), std::string::npos) << r.out;
}

TEST(Stops, TimeTheCheckerSpendsStoppedIsNotTheProgramsTime)
{
    // The checker is stopped (as by Ctrl-Z) for three times the timeout while
    // the program writes a long greeting, which meanwhile makes no progress.
    // (The timeout is not smaller: a run may take ten times it in all, and on
    // a busy machine this one takes seconds.)
    const Ran r = checker(
        {"--timeout", "2", "--only", "limits.long-name", learner("none")}, "", [](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(6000));
            kill(pid, SIGCONT);
        });
    EXPECT_EQ(r.status, 0) << r.out;
}

// The failing checks of a report: its "FAIL  id:" lines.
std::set<std::string> failing_checks(const std::string& out)
{
    std::set<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("FAIL  ", 0) == 0 && line.find(':') != std::string::npos) {
            ids.insert(line.substr(6, line.find(':') - 6));
        }
    }
    return ids;
}

class OneCore : public testing::TestWithParam<const char*> { };

TEST_P(OneCore, FailsWhatItFailsOnAllCores)
{
    const std::vector<std::string> args{"--random", "10", "--timeout", "3", learner(GetParam())};
    const Ran all = checker(args);
    const Ran one = checker_on({0}, args);
    EXPECT_EQ(all.status, one.status) << all.out << one.out;
    const std::set<std::string> failing = failing_checks(all.out);
    EXPECT_EQ(failing, failing_checks(one.out)) << all.out << one.out;
    EXPECT_EQ(failing.empty(), all.status == 0) << all.out;
}

INSTANTIATE_TEST_SUITE_P(Learner, OneCore,
    testing::Values("none", "no_flush", "hang", "sleep", "line_as_name", "ten_digits",
        "close_input", "background"),
    [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST(Report, ChildLeftBehindDoesNotHoldTheCheckAndFailsIt)
{
    const Ran r = checker({"--only", "transcript.typical", learner("background")});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    EXPECT_NE(joined.find("It left 1 process running after it ended"), std::string::npos) << r.out;
}

// --- Locales that the checker makes ----------------------------------------------

// Variables of the tests' environment, which the checkers that they start
// inherit, set for one test and as they were after it.
class Variables {
public:
    Variables() = default;
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;
    ~Variables()
    {
        for (auto it = had_.rbegin(); it != had_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    void set(const char* name, const std::string& value)
    {
        keep(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        keep(name);
        unsetenv(name);
    }

private:
    void keep(const char* name)
    {
        const char* value = std::getenv(name);
        had_.emplace_back(
            name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> had_;
};

// A new empty folder in the build tree, removed with it.
struct Scratch {
    std::string path;
    explicit Scratch(const char* what)
    {
        std::filesystem::create_directories(std::string(CACHE) + "/tests");
        path = std::string(CACHE) + "/tests/" + what + "-XXXXXX";
        EXPECT_NE(mkdtemp(path.data()), nullptr) << path;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        std::error_code e;
        std::filesystem::remove_all(path, e);
    }
};

// The folders under a cache that the checker made locales in (one for each
// version of the C library), and the names in each.
std::vector<std::string> cached(const std::string& cache)
{
    std::vector<std::string> names;
    std::error_code e;
    const std::filesystem::path root = cache + "/worksheet-check/locales";
    for (const auto& version : std::filesystem::directory_iterator(root, e)) {
        for (const auto& locale : std::filesystem::directory_iterator(version.path(), e)) {
            names.push_back(
                version.path().filename().string() + "/" + locale.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With no locale of the system's (LOCPATH an empty folder, as CI has it), a
// program whose numbers follow the user's locale still fails under en_US.UTF-8
// and de_DE.UTF-8: the checker makes them, once, in its cache; a correct
// program passes under them.
TEST(Locales, MadeByTheCheckerWhereTheSystemHasNone)
{
    const Scratch no_locales("no-locales");
    const Scratch cache("cache");
    Variables vars;
    vars.set("LOCPATH", no_locales.path);
    vars.set("XDG_CACHE_HOME", cache.path);
    struct Made {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    const std::vector<Made> table{
        {{"--only", "locale", learner("locale_grouping")}, 1,
            {"\nok    locale.C.UTF-8:", "\nFAIL  locale.en_US.UTF-8:",
                "\nFAIL  locale.de_DE.UTF-8:",
                R"(actual | "INPUT SUCCESS! LOOP COUNT IS 2,147,483,647\n")",
                "\n2 passed, 2 failed, 0 skipped\n"}},
        // Its failure is the same finding as under en_US.UTF-8, shown by itself.
        {{"--only", "locale.de_DE.UTF-8", learner("locale_grouping")}, 1,
            {R"(actual | "INPUT SUCCESS! LOOP COUNT IS 2.147.483.647\n")"}},
        {{"--only", "locale", learner("none")}, 0,
            {"\nok    locale.en_US.UTF-8:", "\nok    locale.de_DE.UTF-8:",
                "\n4 passed, 0 failed, 0 skipped\n"}},
        {{"--only", "locale", REFERENCE}, 0, {"\n4 passed, 0 failed, 0 skipped\n"}},
        // One that --locale names is made too; its grouping is a narrow no-break space.
        {{"--only", "locale", "--locale", "fr_FR.UTF-8", learner("locale_grouping")}, 1,
            {"\nFAIL  locale.fr_FR.UTF-8:", R"(LOOP COUNT IS 2\xe2\x80\xaf147)"}},
    };
    struct stat made_first { };
    for (const Made& m : table) {
        const Ran r = checker(m.args);
        EXPECT_EQ(r.status, m.status) << r.out;
        for (const std::string& words : m.said) {
            EXPECT_NE(r.out.find(words), std::string::npos) << words << " in:\n" << r.out;
        }
        const std::vector<std::string> names = cached(cache.path);
        ASSERT_GE(names.size(), 2U) << "nothing made in " << cache.path;
        const std::string version = names[0].substr(0, names[0].find('/'));
        EXPECT_EQ(names[0], version + "/de_DE.UTF-8");
        EXPECT_EQ(names[1], version + "/en_US.UTF-8");
        // Made once, and kept: the same file for every later checker.
        const std::string ctype = cache.path + "/worksheet-check/locales/" + names[1] + "/LC_CTYPE";
        struct stat now { };
        ASSERT_EQ(stat(ctype.c_str(), &now), 0) << ctype;
        if (made_first.st_ino == 0) {
            made_first = now;
        }
        EXPECT_EQ(now.st_ino, made_first.st_ino) << ctype << " was made again";
    }
    EXPECT_EQ(cached(cache.path).size(), 3U) << "de_DE.UTF-8, en_US.UTF-8, fr_FR.UTF-8";
}

// Checkers that start at once with an empty cache (as a class's do) each see
// a whole locale or none, never one half made: each fails the program whose
// numbers follow the locale, and no folder that a locale was made in is left.
TEST(Locales, CheckersAtOnceEachSeeAWholeLocale)
{
    const Scratch no_locales("no-locales");
    const Scratch cache("cache");
    Variables vars;
    vars.set("LOCPATH", no_locales.path);
    vars.set("XDG_CACHE_HOME", cache.path);
    constexpr int at_once = 4;
    std::vector<std::future<Ran>> running;
    running.reserve(at_once);
    for (int i = 0; i < at_once; ++i) {
        running.push_back(std::async(std::launch::async, [] {
            return checker({"--only", "locale.en_US.UTF-8", "--only", "locale.de_DE.UTF-8",
                learner("locale_grouping")});
        }));
    }
    for (std::future<Ran>& f : running) {
        const Ran r = f.get();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("\n0 passed, 2 failed, 0 skipped\n"), std::string::npos) << r.out;
    }
    const std::vector<std::string> names = cached(cache.path);
    ASSERT_EQ(names.size(), 2U) << "only the two locales, no folder they were made in";
    EXPECT_NE(names[0].find("/de_DE.UTF-8"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("/en_US.UTF-8"), std::string::npos) << names[1];
}

// Where the checker cannot make a locale, a default one's check is skipped and
// a named one is refused, each saying why.
TEST(Locales, WhereNoneCanBeMadeTheReasonIsGiven)
{
    const Scratch no_locales("no-locales");
    const Scratch cache("cache");
    const Scratch no_programs("no-programs");
    const std::string file = cache.path + "/a-file";
    std::ofstream(file) << "not a folder\n";
    struct Unmade {
        const char* variable; // set to `value`, or unset where value is null
        const char* value;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;
    };
    const std::string not_made = " is not installed here, and the checker could not make it: ";
    const std::vector<Unmade> table{
        // Not made for this machine's want: the grade is incomplete (exit 1), and they earn
        // nothing.
        {"PATH", no_programs.path.c_str(), {"--only", "locale", learner("locale_grouping")}, 1,
            {std::string("; the grade is incomplete: en_US.UTF-8 and de_DE.UTF-8 are not installed "
                         "here, and could not be made; "),
                "\nskip  locale.en_US.UTF-8: ",
                "(skipped: the locale en_US.UTF-8" + not_made + "localedef: command not found)\n",
                "(skipped: the locale de_DE.UTF-8" + not_made + "localedef: command not found)\n",
                std::string("\n2 passed, 0 failed, 2 skipped; 2 not made, as this machine lacks "
                            "what they need (each says what): the check is incomplete, and they "
                            "earn no points\nscore: 50 of 100\n")}},
        {"PATH", no_programs.path.c_str(),
            {"--only", "locale", "--locale", "de_DE.UTF-8", learner("none")}, 2,
            {"worksheet-check: --locale: no locale de_DE.UTF-8 is installed here, and the checker "
             "could not make it: localedef: command not found (see `locale -a`, or LOCPATH)"}},
        {"XDG_CACHE_HOME", file.c_str(), {"--only", "locale.en_US.UTF-8", learner("none")}, 1,
            {"(skipped: the locale en_US.UTF-8" + not_made + "its cache folder " + file +
                "/worksheet-check/locales/"}},
    };
    for (const Unmade& u : table) {
        Variables vars;
        vars.set("LOCPATH", no_locales.path);
        vars.set("XDG_CACHE_HOME", cache.path);
        vars.set(u.variable, u.value);
        const Ran r = checker(u.args);
        EXPECT_EQ(r.status, u.status) << u.variable << "=" << u.value << ":\n" << r.out;
        for (const std::string& words : u.said) {
            EXPECT_NE(r.out.find(words), std::string::npos) << words << " in:\n" << r.out;
        }
    }
    {
        Variables vars;
        vars.set("LOCPATH", no_locales.path);
        vars.unset("XDG_CACHE_HOME");
        vars.unset("HOME");
        const Ran r = checker({"--only", "locale.de_DE.UTF-8", learner("none")});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("(skipped: the locale de_DE.UTF-8" + not_made +
                      "it has no cache folder (neither XDG_CACHE_HOME nor HOME is set))\n"),
            std::string::npos)
            << r.out;
    }
    EXPECT_TRUE(cached(cache.path).empty()) << "nothing made";
}

// --- Random inputs, against the model ----------------------------------------------

// Faults that no row of the table shows: each passes every fixed check, and the
// random inputs find it, shrunk to a few bytes.
struct Hidden {
    const char* label;
    const char* program;
    std::string expected; // the verdict that the model gives for the smallest input
};

void PrintTo(const Hidden& h, std::ostream* os)
{
    *os << h.label;
}

class HiddenFaults : public testing::TestWithParam<Hidden> { };

TEST_P(HiddenFaults, PassTheTableButNotTheRandomInputs)
{
    const Hidden& h = GetParam();
    const Ran fixed = checker({"--skip", "random", "--skip", "locale", learner(h.program)});
    EXPECT_EQ(fixed.status, 0) << fixed.out;

    const Ran r = checker({"--only", "random", learner(h.program)});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(", random inputs from seed 1; "), std::string::npos) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(joined, m,
        std::regex("Random input [0-9]+ \\(seed 1, ([0-9]+) bytes\\) fails; the smallest input "
                   "found that fails the same way has ([0-9]+) bytes")))
        << r.out;
    EXPECT_LE(std::stoul(m[2]), 16U) << r.out;
    EXPECT_LT(std::stoul(m[2]), std::stoul(m[1])) << r.out;
    EXPECT_NE(r.out.find("expected | \"" + h.expected), std::string::npos) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, HiddenFaults, testing::Values(
    Hidden{"NulSkippedBeforeTheCount", "nul_before_count", "SYNTAX ERROR!"}
), testing::PrintToStringParamName());
// clang-format on

TEST(RandomInputs, TheSameSeedGivesTheSameReport)
{
    const std::vector<std::string> args{"--only", "random", "--seed", "5", learner("ten_digits")};
    const Ran first = checker(args);
    const Ran second = checker(args);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, second.out);
    const Ran other = checker({"--only", "random", "--seed", "6", learner("ten_digits")});
    EXPECT_NE(first.out, other.out);
}

// A whole JSON report, but for the times it gives, in its fields and in its
// words, and for what the terminal showed of a run there: where the terminal
// echoes what was typed depends on when the program wrote, for one that does
// not wait for its input (what the checker makes of it is in the message).
std::string without_times(const std::string& report)
{
    nlohmann::json doc = nlohmann::json::parse(report);
    for (auto& t : doc["tests"]) {
        t.erase("time");
        if (t.value("name", "").rfind("terminal.", 0) == 0) {
            t.erase("output");
        }
    }
    const std::string text = doc.dump(1);
    const std::string no_rates =
        std::regex_replace(text, std::regex(R"( \([0-9.]+ (bytes|[KMG]iB) a second\))"), "");
    return std::regex_replace(no_rates, std::regex(R"(\b[0-9]+(\.[0-9]+)? (s|ms)\b)"), "T s");
}

TEST(RandomInputs, TheSameProgramAndSeedGiveTheSameReportUnderLoad)
{
    // Its count read as a line: it goes on without waiting at the count
    // prompt, and where the typed count is echoed at a terminal depends on when.
    const std::vector<std::string> args{
        "--format", "json", "--seed", "3", "--jobs", "4", learner("count_as_line")};
    const Ran idle = checker(args);
    ASSERT_EQ(idle.status, 1) << idle.out;
    const std::string want = without_times(idle.out);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    const Load load(static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores))));
    for (int k = 0; k < 3; ++k) {
        const Ran loaded = checker(args);
        EXPECT_EQ(without_times(loaded.out), want);
    }
}

TEST(RandomInputs, FindTwoSignsWhereTheLastWins)
{
    const Ran r = checker({"--only", "random", learner("last_sign")});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    EXPECT_TRUE(std::regex_search(joined, std::regex("input[^:\n]*: \"[^\"]*(\\+\\+|-\\+)[0-9]")))
        << r.out;
}

// Faults that the table shows too: random inputs find them as well, shrunk to
// the bytes that show them.
struct Found {
    const char* label;
    const char* program;
    std::size_t most;  // bytes of the smallest input found, at most
    std::string shown; // what that input holds, as the report shows it
};

void PrintTo(const Found& f, std::ostream* os)
{
    *os << f.label;
}

class RandomFinds : public testing::TestWithParam<Found> { };

TEST_P(RandomFinds, FaultsOfTheTableShrunkToWhatShowsThem)
{
    const Found& f = GetParam();
    const Ran r = checker({"--only", "random", learner(f.program)});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(joined, m,
        std::regex("input of random\\.[0-9]+: \"([^\"]*)\"[^\n]* Random input [0-9]+ \\(seed 1, "
                   "[0-9]+ bytes\\) fails; the smallest input found that fails the same way has "
                   "([0-9]+) bytes")))
        << r.out;
    EXPECT_LE(std::stoul(m[2]), f.most) << r.out;
    EXPECT_NE(std::string(m[1]).find(f.shown), std::string::npos) << r.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Learner, RandomFinds, testing::Values(
    Found{"CountSummedInSixtyFourBitsThatWrap", "wrapping_sum", 24, "1844674407370955"},
    Found{"CountOfManyDigitsTakenForNoNumber", "digit_limit", 70, "00000000000000000000"},
    Found{"NameSplitAtAUtf8Space", "wide_space", 4, "\\xe"},
    Found{"NameEndedBySeparatorBytes", "separators_end_name", 2, "\\x1"}
), testing::PrintToStringParamName());
// clang-format on

TEST(RandomInputs, ManyPassOnACorrectProgram)
{
    const Ran r = checker({"--only", "random", "--random", "1000", learner("none")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n20 passed, 0 failed, 0 skipped\n"), std::string::npos) << r.out;
}

TEST(Inputs, FilesAndFoldersAreCheckedAgainstTheModel)
{
    std::string folder = "/tmp/worksheet-inputs-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string dir = folder;
    const auto write = [&](const std::string& name, const std::string& text) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write("bob", "Bob\n12\n");
    write("eve", std::string("Eve \0 5\n", 8));
    const Ran r = checker({"--only", "input", "--input", dir, learner("nul_before_count")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ok    input.bob: the input in " + dir + "/bob"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FAIL  input.eve: finding 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("input: \"Eve \\0 5\\n\""), std::string::npos) << r.out;
    const Ran one = checker({"--only", "input", "--input", dir + "/bob", learner("none")});
    EXPECT_EQ(one.status, 0) << one.out;
    std::remove((dir + "/bob").c_str());
    std::remove((dir + "/eve").c_str());
    rmdir(dir.c_str());
}

// A folder of the test's own, removed with everything in it.
class Folder {
public:
    Folder()
    {
        std::string name = "/tmp/worksheet-test-XXXXXX";
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        path = name;
    }
    ~Folder() { std::system(("chmod -R u+rwx '" + path + "'; rm -rf '" + path + "'").c_str()); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Writes the file `name` in the folder; returns its path.
    // NOLINTNEXTLINE(modernize-use-nodiscard): most callers want only the file
    std::string write(const std::string& name, const std::string& text) const
    {
        std::string file = *this / name;
        FILE* f = std::fopen(file.c_str(), "wb");
        EXPECT_NE(f, nullptr) << file;
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return file;
    }
    [[nodiscard]] std::string read(const std::string& name) const
    {
        std::ifstream in(*this / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    [[nodiscard]] bool has(const std::string& name) const
    {
        struct stat st { };
        return stat((*this / name).c_str(), &st) == 0;
    }

    std::string path;
};

TEST(Inputs, ThatHoldNoInputAreUsageErrors)
{
    const Folder dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string closed = dir.path + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    dir.write("closed/a", "Ada 7\n");
    const std::string unreadable = dir.write("unreadable", "Ada 7\n");
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    struct Bad {
        std::string input;
        std::string says;
        bool as_root; // root reads it anyway
    };
    const std::vector<Bad> bad{
        {fifo, fifo + ": is a FIFO, not a file of input", true},
        {"/proc/self/mem", "/proc/self/mem: Input/output error", true},
        {closed, closed + ": Permission denied", false},
        {unreadable, unreadable + ": Permission denied", false},
    };
    for (const Bad& b : bad) {
        if (geteuid() == 0 && !b.as_root) {
            continue;
        }
        const Ran r = checker({"--input", b.input, learner("none")});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out.rfind("worksheet-check: " + b.says, 0), 0U) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
    }
}

TEST(Inputs, NamesAreShownEscaped)
{
    const Folder dir;
    // A terminal's title, a zero-width space, an Arabic letter mark, a byte
    // order mark, a tag, a no-break space: each must be seen.
    dir.write(std::string("title\x1b]0;x\x07", 11), "Ada 7\n");
    dir.write("zero\xe2\x80\x8bwidth", "Ada 7\n");
    dir.write("mark\xd8\x9c", "Ada 7\n");
    dir.write("\xef\xbb\xbf"
              "bom",
        "Ada 7\n");
    dir.write("tag\xf3\xa0\x80\x81", "Ada 7\n");
    dir.write("no\xc2\xa0"
              "break",
        "Ada 7\n");
    for (const char* format : {"text", "junit", "json"}) {
        const Ran r =
            checker({"--format", format, "--only", "input", "--input", dir.path, learner("none")});
        EXPECT_EQ(r.status, 0) << r.out;
        for (const char* shown :
            {R"(title\x1b]0;x\x07)", R"(zero\xe2\x80\x8bwidth)", R"(mark\xd8\x9c)",
                R"(\xef\xbb\xbfbom)", R"(tag\xf3\xa0\x80\x81)", R"(no\xc2\xa0break)"}) {
            // JSON writes each backslash twice.
            const std::string want = std::string(format) == "json"
                ? std::regex_replace(shown, std::regex(R"(\\)"), R"(\\)")
                : shown;
            EXPECT_NE(r.out.find(want), std::string::npos) << format << ": " << r.out;
        }
        for (const char* raw : {"\x1b", "\x07", "\xe2\x80\x8b", "\xd8\x9c", "\xef\xbb\xbf",
                 "\xf3\xa0\x80\x81", "\xc2\xa0"}) {
            EXPECT_EQ(r.out.find(raw), std::string::npos) << format << ": " << r.out;
        }
    }
}

TEST(Report, HintsThatQuoteTheOutputShowItEscaped)
{
    // The greeting with no line feed is quoted in a hint: a terminal's title,
    // a bell, a NUL and a byte that is not UTF-8 in it.
    const Folder dir;
    const std::string file = dir.write("raw",
        std::string("A\x1b]0;x\x07\0\xff"
                    "da 7\n",
            14));
    for (const char* format : {"text", "junit", "json"}) {
        const Ran r = checker(
            {"--format", format, "--only", "input", "--input", file, learner("ends_after_name")});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string joined = std::regex_replace(r.out, std::regex("\n +"), " ");
        EXPECT_NE(joined.find("The output ends without a line feed after"), std::string::npos)
            << format << ": " << r.out;
        for (const char raw : {'\x1b', '\x07', '\0', '\xff'}) {
            EXPECT_EQ(r.out.find(raw), std::string::npos) << format << ": " << r.out;
        }
    }
}

TEST(Inputs, ALongNameIsNotTakenForAFlood)
{
    const Folder dir;
    const std::string file = dir.write("long", std::string(6 << 20, 'n') + " 3\n");
    const Ran r = checker({"--only", "input", "--input", file, learner("none")});
    EXPECT_EQ(r.status, 0) << r.out;
}

// A 64 MiB name is compared as it is kept, its run counted: a name cut short
// says how long it was.
TEST(Inputs, ALongNameCutShortIsToldByItsLength)
{
    const std::string cut = "{ head -c 33554432; echo ' 3'; } | \"$0\"";
    // The program is the shell's argument: a run's sandbox holds the command's files.
    const Ran r = checker(
        {"--format", "json", "--only", "limits.long-name", "/bin/sh", "-c", cut, REFERENCE});
    EXPECT_EQ(r.status, 1) << r.out;
    const auto doc = nlohmann::json::parse(r.out);
    const std::string said = doc["tests"][0]["message"];
    std::string words; // unwrapped: each line feed and the indent after it one space
    for (const char c : said) {
        if (c == '\n' || (c == ' ' && !words.empty() && words.back() == ' ')) {
            words += words.empty() || words.back() != ' ' ? " " : "";
            continue;
        }
        words += c;
    }
    EXPECT_NE(
        words.find("a run of 33554432 bytes \"n\" where 67108864 bytes are due"), std::string::npos)
        << said;
}

// Of a line that is cut to be shown, the bytes left out are those of the line as
// it is: its long run, counted and not held, too.
TEST(Inputs, ALongExpectedLineSaysAllTheBytesItLeavesOut)
{
    const std::string cut = "{ head -c 4096; echo ' 3'; } | \"$0\"";
    const Ran r = checker({"--only", "limits.long-name", "/bin/sh", "-c", cut, REFERENCE});
    EXPECT_EQ(r.status, 1) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m,
        std::regex(
            R"re(expected \| \[([0-9]+) bytes before\] "(n+)" \[and ([0-9]+) bytes more\])re")))
        << r.out;
    // "Hello ", the name of 64 MiB and the line feed.
    EXPECT_EQ(
        std::stoull(m[1]) + m[2].str().size() + std::stoull(m[3]), 6 + (std::size_t{64} << 20) + 1)
        << m[0];
}

// --- The report's reader ------------------------------------------------------------

TEST(Report, StopsWhenItsReaderHasGone)
{
    // As `worksheet-check ... | head -1`: the first line read, then the pipe
    // closed. A program that hangs makes every check last its timeout: one
    // check at a time, all of them would take more than 25 minutes.
    std::vector<std::string> args{CHECKER, "--timeout", "20", "--jobs", "1", learner("hang")};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::array<int, 2> p{};
    ASSERT_EQ(pipe(p.data()), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_addclose(&actions, p[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    ASSERT_EQ(spawned, 0);
    char c = 0;
    while (read(p[0], &c, 1) == 1 && c != '\n') { }
    const auto gone = std::chrono::steady_clock::now();
    close(p[0]);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
    // A watchdog, far above the time of the check that was under way: not a measure of speed.
    EXPECT_LT(after, 300) << "it went on with checks that nobody would read";
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 2) << ws;
}

// --- Options ---------------------------------------------------------------------

struct Usage {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string says;
};

void PrintTo(const Usage& u, std::ostream* os)
{
    *os << u.label;
}

class Options : public testing::TestWithParam<Usage> { };

TEST_P(Options, GiveTheirStatusAndSayWhy)
{
    const Usage& u = GetParam();
    std::vector<std::string> args = u.args;
    const std::string empty = std::string(LEARNERS) + "/../empty-input";
    mkdir(empty.c_str(), 0755); // NOLINT(hicpp-signed-bitwise)
    const std::string same = std::string(LEARNERS) + "/../one-report-file-" + u.label;
    for (std::string& a : args) {
        if (a == "LEARNER") {
            a = learner("none");
        }
        a = a == "EMPTY" ? empty : a;
        a = std::regex_replace(a, std::regex("SAME"), same);
    }
    // An earlier report is at SAME: a refusal leaves it as it was.
    const std::string earlier = "an earlier report\n";
    std::ofstream(same, std::ios::binary | std::ios::trunc) << earlier;
    const Ran r = checker(args);
    EXPECT_EQ(r.status, u.status) << r.out;
    EXPECT_NE(r.out.find(u.says), std::string::npos) << r.out;
    if (u.status == 2) {
        std::ifstream kept(same, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier) << r.out;
        EXPECT_EQ(r.out.find("passed,"), std::string::npos) << "nothing may be run: " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
        // Nor is a report written to what is no report's file ("--report json").
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i - 1] == "--report" && args[i].find('=') == std::string::npos) {
                EXPECT_NE(access(args[i].c_str(), F_OK), 0)
                    << "a report was written to " << args[i];
            }
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checker, Options, testing::Values(
    Usage{"NoCommand", {}, 2, "worksheet-check: no COMMAND to check"},
    Usage{"UnknownOption", {"--bogus", "LEARNER"}, 2, "--bogus"},
    Usage{"ClassFileWithoutClass", {"--class-file", "c.toml", "LEARNER"}, 2, "worksheet-check: --class-file needs --class"},
    Usage{"EmptyInputFolder", {"--input", "EMPTY", "LEARNER"}, 2, ": a folder that holds no file of input"},
    Usage{"ReportWhereNoFileCanBeMade", {"--report", "json=/proc/report.json", "LEARNER"}, 2, "cannot write /proc/report.json: no file can be made in /proc"},
    Usage{"OneFileForTwoReports", {"--output", "SAME", "--report", "json=SAME", "LEARNER"}, 2, ": another report goes to that file too"},
    Usage{"TimeoutZero", {"--timeout", "0", "LEARNER"}, 2, "--timeout"},
    Usage{"TimeoutPastTheBound", {"--timeout", "1e300", "LEARNER"}, 2, "--timeout: must be a number of seconds above 0 and below 1000000"},
    Usage{"LocaleNotInstalled", {"--locale", "xx_XX.UTF-8", "--report", "json=SAME", "LEARNER"}, 2, "--locale: no locale xx_XX.UTF-8 is installed here, and the checker could not make it: there are no locale sources for xx_XX (in /usr/share/i18n/locales)"},
    Usage{"TimeoutNotANumber", {"--timeout", "x", "LEARNER"}, 2, "--timeout"},
    Usage{"JobsZero", {"--jobs", "0", "LEARNER"}, 2, "--jobs"},
    Usage{"BudgetZero", {"--budget", "0", "LEARNER"}, 2, "--budget"},
    Usage{"UnknownFormat", {"--format", "xml", "LEARNER"}, 2, "--format"},
    Usage{"UnknownCheck", {"--only", "transcript.nosuch", "LEARNER"}, 2, "no check or group is called \"transcript.nosuch\""},
    Usage{"MissingProgram", {"/nonexistent/a.out"}, 2, "worksheet-check: /nonexistent/a.out: No such file or directory"},
    Usage{"NotOnPath", {"no-such-worksheet"}, 2, "worksheet-check: no-such-worksheet: command not found"},
    Usage{"NotExecutable", {LEARNERS_SOURCE "/worksheet.c"}, 2, "worksheet.c is C source, which cannot run by itself: build it first"},
    Usage{"CommandInOneWord", {"python3 worksheet.py"}, 2, "write them as words of their own"},
    Usage{"List", {"--list"}, 0, "transcript.typical  a name and a count"},
    Usage{"Version", {"--version"}, 0, "worksheet-check "},
    Usage{"Help", {"--help"}, 0, "COMMAND"},
    Usage{"OnlyAGroup", {"--only", "streams", "LEARNER"}, 0, "\n13 passed, 0 failed, 0 skipped\n"},
    Usage{"RandomNotANumber", {"--random", "x", "LEARNER"}, 2, "--random"},
    Usage{"SeedNotANumber", {"--seed", "-1", "LEARNER"}, 2, "--seed"},
    Usage{"MissingInput", {"--input", "/nonexistent/input", "LEARNER"}, 2, "/nonexistent/input: No such file or directory"},
    Usage{"NoRandomInputs", {"--random", "0", "--only", "random", "--list"}, 2, "no check or group is called \"random\""},
    Usage{"NothingLeftToRun", {"--only", "transcript", "--skip", "transcript", "LEARNER"}, 2, "--only and --skip leave no check to run"},
    Usage{"SkipAGroup", {"--only", "prompts", "--skip", "prompts.name", "LEARNER"}, 0, "\n7 passed, 0 failed, 0 skipped\n"},
    Usage{"ReportInAnUnknownFormat", {"--report", "xml=r.xml", "LEARNER"}, 2, "--report: must be FORMAT=FILE with a FORMAT of text, junit"},
    Usage{"ReportWithoutAFile", {"--report", "json", "LEARNER"}, 2, "--report: must be FORMAT=FILE"},
    Usage{"MissingRubric", {"--rubric", "/nonexistent/points.toml", "LEARNER"}, 2, "/nonexistent/points.toml: No such file or directory"},
    Usage{"BuildTimeoutZero", {"--build", "true", "--build-timeout", "0", "LEARNER"}, 2, "--build-timeout"},
    Usage{"SandboxAndNoSandbox", {"--sandbox", "--no-sandbox", "LEARNER"}, 2, "worksheet-check: --sandbox and --no-sandbox ask for opposites: give one of them"}
), testing::PrintToStringParamName());
// clang-format on

// --- Commands a newcomer types ---------------------------------------------------

TEST(Commands, ThatStartNoProgramSayWhatToType)
{
    const Folder dir;
    struct File {
        const char* name;
        std::string text;
        bool run_bit;
    };
    const std::vector<File> files{
        {"worksheet.py", "name = input()\n", false},
        {"worksheet.js", "console.log('Hello World!')\n", false},
        {"worksheet.rb", "puts 'Hello World!'\n", false},
        {"Worksheet.java", "class Worksheet {}\n", false},
        {"Worksheet.class", "\xca\xfe\xba\xbe", false},
        {"worksheet.jar", "PK\x03\x04", false},
        {"worksheet.c", "int main(void) { return 0; }\n", true},
        {"worksheet.cpp", "int main() {}\n", false},
        {"script", "#!/bin/sh\necho Hello\n", false},
        {"windows.py", "#!/usr/bin/env python3\r\nprint('Hello World!')\r\n", true},
        {"windows", "#!/bin/sh\r\necho Hello\r\n", true},
        {"text", "echo Hello\n", true},
        {"empty", "", true},
        {"binary",
            std::string("\x7f"
                        "ELF\x02\x01\x01\0\0\0\0\0",
                12),
            true},
    };
    for (const File& f : files) {
        const std::string path = dir.write(f.name, f.text);
        ASSERT_EQ(chmod(path.c_str(), f.run_bit ? 0755 : 0644), 0);
    }
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0755), 0);
    struct Typed {
        std::string command;
        std::string says;
    };
    const std::vector<Typed> typed{
        {"worksheet.py", "type worksheet-check python3 worksheet.py"},
        {"./worksheet.py", "type worksheet-check python3 ./worksheet.py"},
        {"worksheet.js", "type worksheet-check node worksheet.js"},
        {"worksheet.rb", "type worksheet-check ruby worksheet.rb"},
        {"Worksheet.java", "type worksheet-check java Worksheet.java"},
        {"Worksheet.class", "type worksheet-check java Worksheet"},
        {"worksheet.jar", "type worksheet-check java -jar worksheet.jar"},
        {"./worksheet.c",
            "build it first, then check the program: cc -o ./worksheet ./worksheet.c && "
            "worksheet-check ./worksheet"},
        {"worksheet.cpp", "c++ -o ./worksheet worksheet.cpp && worksheet-check ./worksheet"},
        {"./script",
            "has no run bit, so it cannot be started: make it runnable (chmod +x ./script)"},
        {"./windows.py", "has a #! line that ends in CR LF"},
        {"./windows", "convert its line ends (sed -i 's/\\r$//' ./windows, or dos2unix ./windows)"},
        {"./text", "is not a program: it is text with no #! line"},
        {"./empty", "is empty: it holds no program"},
        {"./fifo", "is a FIFO, not a program"},
        {"./binary", "./binary: could not start the program: Exec format error"},
    };
    for (const Typed& t : typed) {
        const Ran r = checker({t.command}, dir.path);
        EXPECT_EQ(r.status, 2) << t.command << ": " << r.out;
        EXPECT_NE(r.out.find(t.says), std::string::npos) << t.command << ": " << r.out;
        if (t.command != "./binary") { // that one is found out by its first run
            EXPECT_EQ(r.out.rfind("worksheet-check: ", 0), 0U) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
        }
    }
}

TEST(Commands, ThatDoNotStartTheirRunStopAfterIt)
{
    if (std::string(PYTHON3).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // A long path, so that the interpreter's message is longer than a line.
    const std::string missing = "/nonexistent/" + std::string(120, 'd') + "/worksheet.py";
    const Ran r = checker({PYTHON3, missing});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("did not start"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(missing + "': [Errno 2]"), std::string::npos) << "whole: " << r.out;
    EXPECT_EQ(r.out.find("passed,"), std::string::npos) << r.out;

    const Folder dir;
    const Ran json = checker({"--format", "json", "--output", dir / "r.json", PYTHON3, missing});
    EXPECT_EQ(json.status, 2) << json.out;
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(dir.read("r.json"))) << dir.read("r.json");
    EXPECT_EQ(doc["status"], "error");
    const std::string message = doc["message"];
    EXPECT_NE(message.find("did not start"), std::string::npos) << message;
    EXPECT_NE(message.find(missing), std::string::npos) << message;
}

TEST(Help, NamesEveryGroupAndWhatTheTimeoutMeasures)
{
    const Folder dir;
    const Ran list = checker({"--list", "--input", dir.write("mine", "Ada 7\n")});
    const Ran help = checker({"--help"});
    EXPECT_EQ(help.status, 0) << help.out;
    const std::string joined = std::regex_replace(help.out, std::regex("\n +"), " ");
    std::set<std::string> groups;
    for (std::size_t at = 0; at < list.out.size(); at = list.out.find('\n', at) + 1) {
        groups.insert(list.out.substr(at, list.out.find('.', at) - at));
    }
    EXPECT_GE(groups.size(), 8U) << list.out;
    for (const std::string& g : groups) {
        EXPECT_NE(joined.find(" " + g + " ("), std::string::npos) << g << " in:\n" << help.out;
    }
    EXPECT_TRUE(std::regex_search(joined,
        std::regex("--timeout SECONDS +Seconds that a run may go without reading input or writing "
                   "output")))
        << help.out;
}

// --- Machine formats ---------------------------------------------------------------

TEST(Formats, JsonParsesWhateverTheProgramWrote)
{
    const Ran r = checker({"--format", "json", "--only", "transcript", learner("not_text")});
    EXPECT_EQ(r.status, 1);
    const auto doc = nlohmann::json::parse(r.out); // throws on invalid UTF-8
    EXPECT_EQ(doc["version"], 3);
    EXPECT_EQ(doc["status"], "fail");
    ASSERT_FALSE(doc["tests"].empty());
    const auto& first = doc["tests"][0];
    EXPECT_EQ(first["name"], "transcript.typical");
    EXPECT_EQ(first["status"], "fail");
    EXPECT_NE(
        first["output"].get<std::string>().find("\\0\\xff\\xfe]]><script>"), std::string::npos);
    ASSERT_EQ(doc["findings"].size(), 1U) << doc["findings"];
    const auto& finding = doc["findings"][0];
    EXPECT_TRUE(finding["hint"].is_null()) << "no rule knows these bytes";
    EXPECT_EQ(finding["checks"].size(), doc["tests"].size());
    EXPECT_EQ(finding["checks"][0], "transcript.typical");
    EXPECT_EQ(finding["input"], "\"Ada\\n7\\n\", then the end of the input") << "the typical";
    EXPECT_EQ(first["message"].get<std::string>().rfind("finding 1: ", 0), 0U) << first["message"];
}

TEST(Formats, TimesAreOfEveryRunOfACheck)
{
    // A random check is fifty runs, a locale check one for each of its transcripts.
    const std::vector<std::string> args{
        "--only", "random.1", "--only", "locale.unknown", "--only", "streams.args-help"};
    std::vector<std::string> junit_args{"--format", "junit"};
    junit_args.insert(junit_args.end(), args.begin(), args.end());
    junit_args.push_back(learner("none"));
    const Ran junit = checker(junit_args);
    EXPECT_EQ(junit.status, 0) << junit.out;
    std::smatch m;
    for (const char* name : {"locale.unknown", "random.1"}) {
        ASSERT_TRUE(std::regex_search(
            junit.out, m, std::regex(std::string("name=\"") + name + "\" time=\"([0-9.]+)\"")))
            << junit.out;
        EXPECT_GT(std::stod(m[1]), 0.0) << name << ": " << junit.out;
    }
    ASSERT_TRUE(std::regex_search(junit.out, m, std::regex("<testsuite [^>]* time=\"([0-9.]+)\"")));
    EXPECT_GT(std::stod(m[1]), 0.0) << junit.out;

    std::vector<std::string> json_args{"--format", "json"};
    json_args.insert(json_args.end(), args.begin(), args.end());
    json_args.push_back(learner("none"));
    const auto doc = nlohmann::json::parse(checker(json_args).out);
    ASSERT_EQ(doc["tests"].size(), 3U);
    for (const auto& t : doc["tests"]) {
        EXPECT_TRUE(t["time"].is_number()) << t.dump();
    }
    EXPECT_GT(doc["tests"][2]["time"].get<double>(), 0.0) << doc.dump();
}

TEST(Formats, JsonOfAPassingRun)
{
    const Ran r = checker({"--format", "json", "--only", "streams", learner("none")});
    EXPECT_EQ(r.status, 0);
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["status"], "pass");
    EXPECT_EQ(doc["tests"].size(), 13U);
    EXPECT_TRUE(doc["tests"][0]["message"].is_null());
    EXPECT_TRUE(doc["findings"].is_array() && doc["findings"].empty()) << doc["findings"];
}

TEST(Formats, TapIsReadByProve)
{
    // Perl's TAP::Harness, which knows TAP up to version 13.
    if (std::system("command -v prove >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prove is not installed";
    }
    const Folder dir;
    const auto prove = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all{"--report", "tap=" + dir / "report.tap"};
        all.insert(all.end(), args.begin(), args.end());
        const Ran r = checker(all);
        const int status = std::system(
            ("prove -e cat '" + dir / "report.tap" + "' >'" + dir / "prove.out" + "' 2>&1")
                .c_str());
        return std::make_pair(r.status, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    };
    const auto passed = prove({REFERENCE}); // with checks skipped
    EXPECT_EQ(passed.first, 0);
    EXPECT_EQ(passed.second, 0) << dir.read("prove.out") << dir.read("report.tap");
    EXPECT_NE(dir.read("prove.out").find("Result: PASS"), std::string::npos)
        << dir.read("prove.out");
    const auto failed = prove({"--only", "prompts", learner("no_flush")});
    EXPECT_EQ(failed.first, 1);
    EXPECT_NE(failed.second, 0) << dir.read("prove.out");
    EXPECT_NE(dir.read("prove.out").find("Failed tests:  1-2"), std::string::npos)
        << dir.read("prove.out");
}

// --- Points and the graders' formats -------------------------------------------------

const std::vector<std::string> report_formats{
    "text", "junit", "json", "html", "gradescope", "classroom", "tap", "markdown"};

// --report FORMAT=DIR/report.FORMAT for every format.
std::vector<std::string> every_report(const Folder& dir)
{
    std::vector<std::string> args;
    for (const std::string& f : report_formats) {
        args.emplace_back("--report");
        args.push_back(f + "=" + dir / ("report." + f));
    }
    return args;
}

// The score that each format gives, as "EARNED of WORTH".
std::map<std::string, std::string> scores_in(const Folder& dir)
{
    std::map<std::string, std::string> s;
    const auto number = [](const nlohmann::json& n) {
        std::ostringstream o;
        o << n.get<double>();
        return o.str();
    };
    std::smatch m;
    for (const char* f : {"text", "html", "tap", "markdown", "junit"}) {
        const std::string text = dir.read(std::string("report.") + f);
        const std::regex score(f == std::string("junit")
                ? "name=\"score\" value=\"([0-9.]+)\"/>\\s*<property name=\"max_score\" "
                  "value=\"([0-9.]+)\""
                : "score(?:\\\\)?: ([0-9.]+) of ([0-9.]+)");
        s[f] = std::regex_search(text, m, score) ? m[1].str() + " of " + m[2].str() : "none";
    }
    for (const char* f : {"json", "gradescope"}) {
        const auto doc = nlohmann::json::parse(dir.read(std::string("report.") + f));
        s[f] = number(doc["score"]) + " of " + number(doc["max_score"]);
    }
    const auto room = nlohmann::json::parse(dir.read("report.classroom"));
    double sum = 0;
    for (const auto& t : room["tests"]) {
        sum += t["score"].get<double>();
    }
    s["classroom"] = number(nlohmann::json(sum)) + " of " + number(room["max_score"]);
    return s;
}

TEST(Points, TheReferenceScoresFullMarksInEveryFormat)
{
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    args.emplace_back(REFERENCE);
    const Ran r = checker(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" passed, 0 failed, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" skipped\nscore: 100 of 100\n"), std::string::npos) << r.out;
    for (const auto& [format, score] : scores_in(dir)) {
        EXPECT_EQ(score, "100 of 100") << format;
    }
    const auto gradescope = nlohmann::json::parse(dir.read("report.gradescope"));
    ASSERT_FALSE(gradescope["tests"].empty());
    EXPECT_EQ(gradescope["tests"][0]["number"], "transcript.1");
    EXPECT_EQ(gradescope["tests"][0]["status"], "passed");
    EXPECT_EQ(r.out.rfind(dir.read("report.text"), 0), 0U)
        << "the text report is the same in a file";
}

TEST(Points, AProgramThatOnlyForgetsToFlushScoresBetweenNoneAndAll)
{
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    args.push_back(learner("no_flush"));
    const Ran r = checker(args);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto scores = scores_in(dir);
    for (const auto& [format, score] : scores) {
        EXPECT_EQ(score, scores.at("text"))
            << format << " gives another score than the text report";
    }
    const std::string text = scores.at("text");
    const double earned = std::stod(text);
    EXPECT_GT(earned, 0) << text;
    EXPECT_LT(earned, 100) << text;
    EXPECT_EQ(text.substr(text.find(" of ")), " of 100");
    const auto gradescope = nlohmann::json::parse(dir.read("report.gradescope"));
    for (const auto& t : gradescope["tests"]) {
        const std::string status = t.value("status", "");
        const double got = t["score"].get<double>();
        const double worth = t["max_score"].get<double>();
        const std::string report = t["output"].get<std::string>();
        // Each check of a group loses its share of a part that one of them got wrong.
        if (status == "failed") {
            EXPECT_LT(got, worth) << t.dump();
            EXPECT_EQ(report.rfind("FAIL  ", 0), 0U) << report;
        } else if (status == "passed") {
            EXPECT_LE(got, worth) << t.dump();
            EXPECT_GT(got, 0) << t.dump();
            EXPECT_EQ(report.rfind("ok    ", 0), 0U) << report;
        } else { // skipped here: worth nothing
            EXPECT_EQ(worth, 0) << t.dump();
            EXPECT_EQ(report.rfind("skip  ", 0), 0U) << report;
        }
    }
}

TEST(Points, TheGradersSummariesLeadWithTheFindings)
{
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    args.push_back(learner("no_flush"));
    checker(args);
    const std::string title = "the output is not flushed before a read";
    const auto gradescope = nlohmann::json::parse(dir.read("report.gradescope"));
    const std::string summary = gradescope["output"].get<std::string>();
    EXPECT_NE(summary.find("Findings:\n1. "), std::string::npos) << summary;
    EXPECT_NE(summary.find(title), std::string::npos) << summary;
    const std::string markdown = dir.read("report.markdown");
    EXPECT_NE(markdown.find("### Findings\n\n1. **"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find(title), std::string::npos) << markdown;
}

TEST(Points, TheClassroomResultSaysItsPointsWhereTheReportersLogShowsThem)
{
    // GitHub Classroom's reporter logs each test's name, and counts the tests
    // that passed for its own total: the points are in the names.
    const Folder dir;
    const Ran r = checker(
        {"--only", "prompts", "--report", "classroom=" + dir / "r.json", learner("no_flush")});
    EXPECT_EQ(r.status, 1) << r.out;
    const auto room = nlohmann::json::parse(dir.read("r.json"));
    ASSERT_EQ(room["tests"].size(), 9U) << room.dump(2);
    const auto& first = room["tests"][0];
    EXPECT_EQ(first["name"], "worksheet-check: score: 90 of 100 (6 passed, 2 failed, 0 skipped)");
    EXPECT_EQ(first["status"], "fail");
    double sum = 0;
    for (const auto& t : room["tests"]) {
        EXPECT_EQ(t["line_no"], 0) << t.dump();
        sum += t["score"].get<double>();
    }
    EXPECT_NEAR(sum, 90, 0.005) << "the grade that Classroom is given";
    // How it ran (a tenth of each check) is lost to the group: its two failures
    // show that the prompts were not flushed, and the rest keep their parts.
    EXPECT_EQ(room["tests"][1]["name"],
        "prompts.name: the name prompt is shown before the program waits for the name (11.25 of "
        "12.5 points)");
    EXPECT_EQ(room["tests"][1]["status"], "fail");
    EXPECT_NEAR(room["tests"][1]["score"].get<double>(), 11.25, 0.005);
    const std::string passed = room["tests"][3]["name"];
    EXPECT_EQ(passed.substr(passed.size() - 22), "(11.25 of 12.5 points)") << passed;
    EXPECT_NEAR(room["tests"][3]["score"].get<double>(), 11.25, 0.005);
}

struct Marking {
    const char* label;
    std::string rubric; // the file's text
    const char* program;
    std::string score; // the text report's last line
};

void PrintTo(const Marking& m, std::ostream* os)
{
    *os << m.label;
}

class Rubrics : public testing::TestWithParam<Marking> { };

TEST_P(Rubrics, SetThePointsOfEachCheck)
{
    const Marking& m = GetParam();
    const Folder dir;
    dir.write("rubric.toml", m.rubric);
    std::vector<std::string> args{"--only", "prompts", learner(m.program)};
    if (!m.rubric.empty()) {
        args.insert(args.begin(), {"--rubric", dir / "rubric.toml"});
    }
    const Ran r = checker(args);
    EXPECT_EQ(r.status, std::string(m.program) == "none" ? 0 : 1) << r.out;
    EXPECT_NE(r.out.find(" skipped\n" + m.score + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - m.score.size() - 1), m.score + "\n") << "the last line";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checker, Rubrics, testing::Values(
    // The default: every group that ran shares the 100 points.
    Marking{"DefaultGivesTheChosenGroupsAll", "", "none", "score: 100 of 100"},
    Marking{"ThirdsAreRoundedToAHundredth", "[points]\nmode = \"strict\"\nprompts = 100\n"
        "\"prompts.name-in-pieces\" = 0\n\"prompts.count-in-pieces\" = 0\n",
        "no_flush", "score: 66.67 of 100"},
    Marking{"AGroupsPointsAreShared", "[points]\nmode = \"strict\"\nprompts = 12\n", "no_flush",
        "score: 9 of 12"},
    Marking{"ACheckOwnKeyWinsOverItsGroups",
        "[points]\nmode = \"strict\"\nprompts = 7\n\"prompts.name\" = 0\n", "no_flush",
        "score: 6 of 7"},
    // A failed check keeps the parts it got right: how it ran is one of eight.
    Marking{"AFailureKeepsThePartsItGotRight", "[points]\nprompts = 12\n", "no_flush",
        "score: 10.8 of 12\n  how it ran (its exit, standard error and prompts in time): 0 of 1.2"},
    Marking{"AGroupThatDidNotRunHandsOnItsPoints", "[points]\ntranscript = 30\nprompts = 10\n",
        "none", "score: 40 of 40"},
    Marking{"WhatItDoesNotNameIsWorthNothing", "[points]\ntranscript = 30\n", "none",
        "score: 0 of 0"},
    Marking{"HiddenChecksEarnTheirPointsAsTheOthers",
        "[points]\nmode = \"strict\"\nprompts = 7\n\"prompts.name\" = 0\n[visibility]\n"
        "prompts = \"hidden\"\n",
        "no_flush", "score: 6 of 7"}
), testing::PrintToStringParamName());
// clang-format on

// --- A rubric's [visibility] -------------------------------------------------------------------

struct Seen {
    const char* label;
    std::string visibility; // the rubric's [visibility] table, after [points] prompts = 10
    std::string of_name;    // Gradescope's "visibility" of prompts.name ("" for none)
    std::string of_count;   // of prompts.count
    std::string of_others;  // of the other checks of prompts
};

void PrintTo(const Seen& s, std::ostream* os)
{
    *os << s.label;
}

class Visibilities : public testing::TestWithParam<Seen> { };

// The program that does not flush fails prompts.name and prompts.count, one
// finding; the input of each names its own prompt, which the learner's reports
// show only of a check that is not hidden. The teachers' formats show both.
TEST_P(Visibilities, HideTheInputsOfHiddenChecksFromLearnersAlone)
{
    const Seen& want = GetParam();
    const Folder dir;
    dir.write("rubric.toml", "[points]\nmode = \"strict\"\nprompts = 10\n" + want.visibility);
    std::vector<std::string> args = every_report(dir);
    args.insert(
        args.end(), {"--rubric", dir / "rubric.toml", "--only", "prompts", learner("no_flush")});
    const Ran r = checker(args);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto shown = [](const std::string& v) { return v.empty() || v == "visible"; };
    const auto gradescope = nlohmann::json::parse(dir.read("report.gradescope"));
    ASSERT_EQ(gradescope["tests"].size(), 8U) << gradescope.dump(2);
    for (const auto& t : gradescope["tests"]) {
        const std::string name = t["name"];
        const std::string id = name.substr(0, name.find(':'));
        const std::string expected = id == "prompts.name" ? want.of_name
            : id == "prompts.count"                       ? want.of_count
                                                          : want.of_others;
        EXPECT_EQ(t.value("visibility", ""), expected) << t.dump();
        EXPECT_EQ(t.contains("visibility"), !expected.empty()) << t.dump();
        if (id == "prompts.name") { // Gradescope hides the test itself, as it is told
            EXPECT_NE(t["output"].get<std::string>().find("INPUT NAME:"), std::string::npos);
        }
    }
    EXPECT_EQ(gradescope["score"], 7.5) << "the points are the same, hidden or not";
    std::map<std::string, std::string> learners{{"text", dir.read("report.text")},
        {"html", dir.read("report.html")}, {"markdown", dir.read("report.markdown")},
        {"classroom", dir.read("report.classroom")},
        {"gradescope's output", gradescope["output"].get<std::string>()}};
    for (const auto& [format, report] : learners) {
        for (const auto& [prompt, seen] : {std::pair{"INPUT NAME:", shown(want.of_name)},
                 std::pair{"INPUT LOOP COUNT:", shown(want.of_count)}}) {
            if (!seen) {
                EXPECT_EQ(report.find(prompt), std::string::npos)
                    << format << " shows a hidden check's input: " << report;
            } else if (format == "html" || format == "classroom") { // each failure whole
                EXPECT_NE(report.find(prompt), std::string::npos) << format << ": " << report;
            }
        }
    }
    if (!shown(want.of_name)) {
        EXPECT_NE(learners["text"].find(
                      "\nFAIL  prompts.name: a hidden check failed: its input is not shown\n"),
            std::string::npos)
            << learners["text"];
    }
    EXPECT_NE(learners["text"].find("\nscore: 7.5 of 10\n"), std::string::npos) << learners["text"];
    for (const char* format : {"json", "junit", "tap"}) {
        const std::string report = dir.read(std::string("report.") + format);
        EXPECT_NE(report.find("INPUT NAME:"), std::string::npos) << format << ": " << report;
        EXPECT_NE(report.find("INPUT LOOP COUNT:"), std::string::npos) << format << ": " << report;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checker, Visibilities, testing::Values(
    Seen{"NoneSaid", "", "", "", ""},
    Seen{"OfAnotherGroup", "[visibility]\nstreams = \"hidden\"\n", "", "", ""},
    Seen{"AGroupHiddenAndACheckOfItShown",
        "[visibility]\nprompts = \"hidden\"\n\"prompts.count\" = \"visible\"\n",
        "hidden", "visible", "hidden"},
    Seen{"AGroupHiddenUntilTheDueDate", "[visibility]\nprompts = \"after_due_date\"\n",
        "after_due_date", "after_due_date", "after_due_date"},
    Seen{"ACheckHiddenUntilPublished", "[visibility]\n\"prompts.count\" = \"after_published\"\n",
        "", "after_published", ""}
), testing::PrintToStringParamName());
// clang-format on

TEST(Points, AWrongRubricIsAUsageErrorThatNamesItsLine)
{
    const Folder dir;
    const std::vector<std::pair<std::string, std::string>> wrong{
        {"[points]\ntranscript = 60\nnosuch = 20\n", ":3: no check or group is called \"nosuch\""},
        {"[points]\n\ntranscript = -5\n", ":3: the points of \"transcript\" must be a number of 0"},
        {"[points]\nprompts = \"ten\"\n", ":2: the points of \"prompts\" must be a number"},
        {"[points]\ntranscript = = 3\n", ":2: "},
        {"[points]\nstreams.input-closed = 3\n", ":2: a check's id is written in quotes"},
        {"[marks]\ntranscript = 3\n",
            R"(:1: a rubric's tables are [points] and [visibility], not "marks")"},
        {"[points]\nprompts = 1\n[visibility]\nprompts = \"secret\"\n",
            R"(:4: the visibility of "prompts" must be "visible", "hidden", "after_due_date" or )"
            R"("after_published", not "secret")"},
        {"[points]\nprompts = 1\n[visibility]\n\nprompts = true\n",
            R"(:5: the visibility of "prompts" must be "visible")"},
        {"[points]\nprompts = 1\n[visibility]\nstreams.input-closed = \"hidden\"\n",
            R"(:4: a check's id is written in quotes, as in "streams.ID" = "hidden")"},
        {"[points]\nprompts = 1\n[visibility]\nnosuch = \"hidden\"\n",
            R"(:4: no check or group is called "nosuch")"},
        {"[visibility]\nprompts = \"hidden\"\n", ": no [points] table"},
        {"[points]\nmode = \"lenient\"\n", R"(:2: the mode of the points is "parts" or "strict")"},
        {"[points]\ntranscript = 0.001\nprompts = 0\n",
            ": the [points] table is worth 0 points in all"},
    };
    for (const auto& [text, says] : wrong) {
        dir.write("rubric.toml", text);
        const Ran r = checker({"--rubric", dir / "rubric.toml", learner("none")});
        EXPECT_EQ(r.status, 2) << text << r.out;
        EXPECT_NE(r.out.find("worksheet-check: " + dir / "rubric.toml" + says), std::string::npos)
            << text << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
    }
}

// --- A report even when nothing could be checked ---------------------------------------------

struct Unchecked {
    const char* label;
    std::vector<std::string> args;
    std::string reason; // in every report
};

void PrintTo(const Unchecked& u, std::ostream* os)
{
    *os << u.label;
}

class NothingChecked : public testing::TestWithParam<Unchecked> { };

TEST_P(NothingChecked, WritesEveryReportWithStatusError)
{
    const Unchecked& u = GetParam();
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    for (const std::string& a : u.args) {
        args.push_back(a == "LEARNER" ? learner("none") : a);
    }
    const Ran r = checker(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(u.reason), std::string::npos) << r.out;
    for (const std::string& f : report_formats) {
        const std::string text = dir.read("report." + f);
        EXPECT_NE(text.find(u.reason), std::string::npos) << f << ":\n" << text;
    }
    for (const auto& [format, score] : scores_in(dir)) {
        EXPECT_EQ(score, "0 of 100") << format;
    }
    EXPECT_EQ(nlohmann::json::parse(dir.read("report.json"))["status"], "error");
    EXPECT_EQ(nlohmann::json::parse(dir.read("report.classroom"))["status"], "error");
    EXPECT_TRUE(nlohmann::json::parse(dir.read("report.gradescope"))["tests"].empty());
    EXPECT_NE(dir.read("report.junit").find("errors=\"1\""), std::string::npos);
    EXPECT_NE(dir.read("report.tap").find("\nBail out! "), std::string::npos);
    EXPECT_NE(dir.read("report.text").find("\nERROR "), std::string::npos);
    EXPECT_EQ(dir.read("report.text").rfind("worksheet-check ", 0), 0U) << "the first line";
}

// The reason's words are ours, its name made visible once: no report escapes its
// quotes again.
TEST(NothingCheckedReason, IsEscapedOnceInEachReport)
{
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    args.insert(args.end(),
        {"--report", "result=" + dir / "report.result", "--only", "nosuch", learner("none")});
    const Ran r = checker(args);
    EXPECT_EQ(r.status, 2) << r.out;
    const std::string reason = R"(no check or group is called "nosuch" (see --list))";
    EXPECT_EQ(nlohmann::json::parse(dir.read("report.json"))["message"], reason);
    EXPECT_EQ(nlohmann::json::parse(dir.read("report.result"))["message"], reason);
    EXPECT_NE(dir.read("report.html")
                  .find("<p>no check or group is called &quot;nosuch&quot; (see --list)</p>"),
        std::string::npos)
        << dir.read("report.html");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checker, NothingChecked, testing::Values(
    Unchecked{"MissingProgram", {"/nonexistent/a.out"}, "/nonexistent/a.out: No such file or directory"},
    Unchecked{"FailedBuild", {"--build", "echo 'worksheet.c:3: error: expected ;'; exit 1", "LEARNER"},
        "worksheet.c:3: error: expected ;"},
    Unchecked{"BuildThatHangs", {"--build", "sleep 30", "--build-timeout", "0.5", "LEARNER"},
        "did not end within"},
    Unchecked{"UnknownGroup", {"--only", "nosuch", "LEARNER"}, "no check or group is called"},
    Unchecked{"NoCommand", {"--only", "prompts"}, "no COMMAND to check"}
), testing::PrintToStringParamName());
// clang-format on

// --- The budget: what it leaves unrun earns nothing, and the check is incomplete ----------

struct Budgeted {
    const char* label;
    std::vector<std::string> args;   // LEARNER/x is learners/learner_x
    std::vector<std::string> report; // words of the text report
};

void PrintTo(const Budgeted& b, std::ostream* os)
{
    *os << b.label;
}

class Budgets : public testing::TestWithParam<Budgeted> { };

TEST_P(Budgets, LeaveChecksNotRunThatEarnNothingAndEveryFormatSaysSo)
{
    const Budgeted& b = GetParam();
    const Folder dir;
    std::vector<std::string> args = every_report(dir);
    args.insert(args.end(), {"--report", "result=" + dir / "report.result"});
    for (const std::string& a : b.args) {
        args.push_back(a.rfind("LEARNER/", 0) == 0 ? learner(a.substr(8)) : a);
    }
    const Ran r = checker(args);
    // Cut short, a run says nothing of the program: no check fails, and the
    // check is incomplete, so it does not pass either.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("\nFAIL "), std::string::npos) << r.out;
    for (const std::string& words : b.report) {
        EXPECT_NE(r.out.find(words), std::string::npos) << "no \"" << words << "\" in:\n" << r.out;
    }
    const std::string incomplete = " not run as the time for the whole check (--budget) ran out: "
                                   "the check is incomplete, and they earn no points";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m,
        std::regex("; ([0-9]+) not run as the time for the whole check \\(--budget\\) ran out: the "
                   "check is incomplete, and they earn no points\n")))
        << r.out;
    const std::size_t unrun = std::stoul(m[1]);
    // Only what ran earns: a check not run keeps its points in the total, and
    // earns none of them.
    const auto result = nlohmann::json::parse(dir.read("report.result"));
    EXPECT_EQ(result["status"], "error");
    EXPECT_NE(result["message"].get<std::string>().find(incomplete), std::string::npos);
    double passed = 0;
    std::size_t lost = 0;
    for (const auto& c : result["checks"]) {
        passed += c["status"] == "pass" ? c["score"].get<double>() : 0;
        EXPECT_TRUE(c["status"] == "pass" || c["score"] == 0) << c.dump();
        lost += c["status"] == "skip" && c["max_score"].get<double>() > 0 ? 1U : 0U;
    }
    EXPECT_EQ(lost, unrun) << result.dump(2);
    EXPECT_NEAR(result["score"].get<double>(), passed, 0.005);
    EXPECT_LT(result["score"].get<double>(), 100);
    EXPECT_EQ(result["max_score"], 100);
    const auto scores = scores_in(dir);
    for (const auto& [format, score] : scores) {
        EXPECT_EQ(score, scores.at("text")) << format;
    }
    EXPECT_EQ(scores.at("text").substr(scores.at("text").find(" of ")), " of 100");
    // Every format says that the check is incomplete: the machine formats'
    // status is an error, and each check not run is one where they have them.
    const auto json = nlohmann::json::parse(dir.read("report.json"));
    EXPECT_EQ(json["status"], "error");
    EXPECT_NE(json["message"].get<std::string>().find(incomplete), std::string::npos);
    const auto room = nlohmann::json::parse(dir.read("report.classroom"));
    EXPECT_EQ(room["status"], "error");
    std::size_t room_errors = 0;
    for (const auto& t : room["tests"]) {
        room_errors += t["status"] == "error" ? 1U : 0U;
    }
    EXPECT_EQ(room_errors, unrun + 1) << "the whole check's, and each not run: " << room.dump(2);
    const std::string junit = dir.read("report.junit");
    EXPECT_NE(junit.find(" errors=\"" + std::to_string(unrun) + "\""), std::string::npos) << junit;
    const std::string tap = dir.read("report.tap");
    std::size_t not_ok = 0;
    for (std::size_t at = tap.find("\nnot ok "); at != std::string::npos;
         at = tap.find("\nnot ok ", at + 1)) {
        ++not_ok;
    }
    EXPECT_EQ(not_ok, unrun) << tap;
    const auto gradescope = nlohmann::json::parse(dir.read("report.gradescope"));
    EXPECT_NE(gradescope["output"].get<std::string>().find(incomplete), std::string::npos);
    for (const char* f : {"text", "markdown", "html"}) {
        EXPECT_NE(dir.read(std::string("report.") + f).find(incomplete), std::string::npos) << f;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checker, Budgets, testing::Values(
    // Nothing ends its runs, so the budget is not given more: nothing was run.
    Budgeted{"TheBudgetBoundsTheWholeCheck", {"--budget", "3", "--jobs", "1", "LEARNER/sleep"},
        {"not run: the time for the whole check (--budget) had run out"}},
    Budgeted{"WhatTheBudgetCutsShortIsNotRunNotFailed", {"--budget", "2", "--jobs", "1", "LEARNER/sleep"},
        {"(skipped: not run: the time for the whole check (--budget) ran out while it ran)"}},
    // It spins where the count's line has no end: the checks before such a
    // one pass at once, and the spinning runs hold both workers until the
    // budget is spent (well before the timeout). What was not run once gave
    // its points to what ran: full marks, for a wrong program.
    Budgeted{"WhatRanEarnsWhatWasNotRunDoesNot",
        {"--budget", "4", "--jobs", "2", "--timeout", "60", "--only", "transcript", "LEARNER/spin_at_end"},
        {"ok    transcript.typical:", "(skipped: not run: the time for the whole check (--budget) ran out while it ran)"}}
), testing::PrintToStringParamName());
// clang-format on

TEST(Build, RunsOnceBeforeTheChecksInTheCurrentFolder)
{
    // What it builds from is in the folder, as a submission's files are: a
    // sandboxed build sees the current folder and the system's, no more.
    const Folder dir;
    const std::string copy = dir / "worksheet";
    {
        std::ifstream from(learner("none"), std::ios::binary);
        std::ostringstream bytes;
        bytes << from.rdbuf();
        dir.write("prebuilt", bytes.str());
    }
    const Ran r =
        checker({"--build", "cp prebuilt worksheet && chmod +x worksheet && echo built >> log",
                    "--only", "streams", copy},
            dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("log"), "built\n") << "once";
    EXPECT_NE(r.out.find("\nscore: 100 of 100\n"), std::string::npos) << r.out;
}

TEST(Reports, SeveralFromOneRunBesideTheTextOne)
{
    const Folder dir;
    const Ran r = checker({"--only", "prompts", "--report", "json=" + dir / "r.json", "--report",
        "tap=" + dir / "r.tap", "--format", "markdown", "--output", dir / "r.md",
        learner("no_flush")});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "") << "--output takes the report off standard output";
    EXPECT_EQ(nlohmann::json::parse(dir.read("r.json"))["tests"].size(), 8U);
    EXPECT_EQ(dir.read("r.tap").rfind("TAP version 13\n1..8\nnot ok 1 - prompts.name", 0), 0U);
    EXPECT_NE(dir.read("r.md").find("| prompts | 6 | 2 | 0 |"), std::string::npos);
    const Ran unwritable =
        checker({"--only", "prompts", "--report", "json=/nonexistent/r.json", learner("none")});
    EXPECT_EQ(unwritable.status, 2) << unwritable.out;
    EXPECT_NE(
        unwritable.out.find("cannot write /nonexistent/r.json: there is no folder /nonexistent"),
        std::string::npos)
        << unwritable.out;
    EXPECT_EQ(unwritable.out.find("passed,"), std::string::npos) << "nothing may be run";
}

TEST(Reports, AFileIsReplacedWholeAndNoTemporaryIsLeft)
{
    const Folder dir;
    dir.write("r.json", "an earlier report");
    const Ran r =
        checker({"--only", "streams", "--report", "json=" + dir / "r.json", learner("none")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(dir.read("r.json"))["status"], "pass");
    EXPECT_EQ(std::system(("test \"$(ls -A '" + dir / "" + "')\" = r.json").c_str()), 0)
        << "only the report is in its folder";
}

} // namespace
