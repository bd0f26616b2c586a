// The options of worksheet-check, one set for the two things it does: check
// one program (COMMAND), and grade a class (--class SUBMISSIONS --out OUT),
// whose checks get the options of a check handed on. One parser, one help
// text that names both, and the exit statuses of both.
#pragma once

#include "system/setup.h"

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses.
constexpr int checked_all_passed = 0; // a class: every submission has its row
constexpr int some_failed = 1;        // or the budget left checks not run
constexpr int nothing_checked = 2;    // and a usage error, of a check or a class
constexpr int not_all_graded = 3;     // a class: some submission's row is an error of the
                                      // checker's side (worth grading again), not the program's

struct Options {
    // A check of one program.
    bool list = false;
    bool languages = false;
    std::vector<std::string> only;
    std::vector<std::string> skip;
    double timeout = 10;
    double budget = 300;
    unsigned jobs = 0; // 0: as many as the cores that the checker may use
    std::string format = "text";
    std::string output;
    std::vector<std::string> reports; // FORMAT=FILE (with --class: FORMAT)
    std::string rubric;
    std::string build;
    double build_timeout = 0;    // 0: the default, 600 for --build and 300 for a class's builds
    bool windows = windows_host; // a Windows program: text mode
    bool bare = false;
    std::vector<std::string> locales;
    std::uint64_t random = 200;
    std::uint64_t seed = 1;
    std::vector<std::string> inputs;
    std::vector<std::string> env;
    std::uint64_t memory = 1024;
    bool sandbox = false;    // --sandbox: the sandbox, or nothing checked
    bool no_sandbox = false; // --no-sandbox
    std::string classmates;  // under --class, set by it: this submission's build folder
    std::vector<std::string> command;

    // A class.
    std::string submissions; // --class
    std::string out;
    std::string class_file;
    std::string shard;         // --shard K/N
    std::uint64_t shard_k = 0; // from 1; 0: the whole class
    std::uint64_t shard_n = 0;
    bool resume = false;
    std::vector<std::string> merge; // --merge OUT...

    // The options given, each by its name ("--random") with its words as they
    // were typed, one for each time it was given: what a class hands on.
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
};

constexpr std::uint64_t most_random = 1'000'000;
// Every number of seconds, jobs or MiB is above 0 and below this.
constexpr double most_of_any = 1e6;

// The options, into `o`; the exit status when that is all (help, a version,
// the languages, an option that cannot be read), else -1.
int read_options(int argc, char** argv, Options& o);

// What is wrong with the options for what they ask (a check, or a class),
// in one line, or "".
std::string misplaced_option(const Options& o);

// For each check of a class: the options of a check that were given, as
// words (files by their full names).
// A locale asked for that this system does not load and the checker cannot
// make (where a program takes one by name), said as the reason to refuse it;
// "" when there is none. A teacher's typo is refused, not charged to the
// program. A check asks only when it runs a locale's check (--list runs none).
std::string missing_locale(const Options& o);

std::vector<std::string> handed_on(const Options& o);

// The one decision of how each run is kept in, for a check and a class
// alike, in force from here on: by default the sandbox, where the system
// allows it, and where it refuses, what stands in (Landlock, where the kernel
// has it) with one line on standard error that says so, once in the
// checker's run; with --sandbox the sandbox or nothing; with --no-sandbox a
// session of its own with limits. `keep`: the files of the command under
// check, which stay in sight. Returns "" or, where --sandbox is refused, why
// nothing is checked.
std::string take_sandbox(const Options& o, const std::vector<std::string>& keep);

// "worksheet-check: MESSAGE (see worksheet-check --help)" on standard error;
// returns nothing_checked.
int usage_error(const std::string& message);
