// The case table: every check that worksheet-check makes, what it sends, how
// the program is connected, and what a correct run gives.
#pragma once

#include "runner.h"

#include <string>
#include <vector>

// The platform whose bytes a correct program writes.
struct Platform {
    bool windows = false;             // text mode: CR LF for each line feed, Ctrl-Z ends input
    std::vector<std::string> locales; // the locales to check under
    bool locales_named = false;       // given by the user: one that does not load is a failure
};

// How the output is judged.
enum class Rule {
    transcript,   // the expected transcript, byte for byte
    ends_cleanly, // output not read: only the exit (and standard error) count
    kept_prefix,  // storage ran out: the greeting keeps a part of the name, the count is not read
};

// How the check is run.
enum class Kind {
    single,  // one run
    storage, // the typical input under the address limit first: skipped if that fails
    locale,  // every run of `sweep` under the locale
};

struct Case {
    std::string id;
    std::string group;
    std::string description;
    Setup setup;
    Bytes name;                // as the greeting must carry it
    std::string verdict;       // the verdict line
    std::string whole_verdict; // kept_prefix: the verdict when the whole name was kept
    Rule rule = Rule::transcript;
    bool may_die_of_sigpipe = false; // the platform may end a writer to a pipe without a reader
    std::string hint;                // what to look at when this check fails
    Kind kind = Kind::single;
    std::vector<Case> sweep; // for a locale check
    std::string skip;        // a reason not to run it on this platform
};

// The verdict lines, and the transcript of a run that greets `name` and gives
// `verdict`, as written with bare line feeds.
extern const std::string bad;
std::string ok(const std::string& count);
std::string transcript(const Bytes& name, const std::string& verdict);
std::string through(const std::string& text); // the typical transcript up to and including `text`
extern const std::string name_prompt;
extern const std::string count_prompt;

std::string crlf(const std::string& text);

// What a correct run of the case writes, in the platform's bytes (the screen,
// for a terminal).
std::string expected(const Case& c, const Platform& platform);

// The whole table, in its order, for this platform and these timeouts.
std::vector<Case> cases(const Platform& platform, Millis timeout);

// A locale that no system has.
extern const std::string unknown_locale;
