// The case table: every check that worksheet-check makes, what it sends, how
// the program is connected, and what a correct run gives.
#pragma once

#include "exercise/texts.h"
#include "exercise/words.h"
#include "system/runner.h"

#include <cstdint>
#include <string>
#include <vector>

// The platform whose bytes a correct program writes.
struct Platform {
    bool windows = false;             // text mode: CR LF for each line feed; Ctrl-Z may end input
    std::vector<std::string> locales; // the locales to check under
    bool locales_named = false;       // given by the user: one that does not load is a failure
    std::uint64_t random = 200;       // random inputs to check against the model
    std::uint64_t seed = 1;           // of the random inputs
    std::vector<std::string> inputs;  // files of the user's inputs, checked against the model
    Bounds* bounds = nullptr;         // what the runs of this check of a program share
    // The program is machine code of its own (native_program()): nothing but
    // its own storage keeps it from starting under the storage check's limit.
    bool native = false;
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
    storage, // the typical input under the address limit first: where that fails,
             // failed for a native program, skipped for one that a runtime runs
    locale,  // every run of `sweep` under the locale
    random,  // inputs `first` to `first + count - 1` of `seed`, against the model
};

// Another reading of the input that a correct run may take: on Windows, a
// Ctrl-Z byte ends the input of a C runtime's text stream, and is an ordinary
// byte to other runtimes. What a run that takes it writes, and what the report
// says of it.
struct Reading {
    Bytes name;
    std::string verdict;
    std::string note;
};

struct Case {
    std::string id;
    std::string group;
    std::string description;
    Setup setup;
    Bytes name;                  // as the greeting must carry it
    std::string verdict;         // the verdict line
    std::string whole_verdict;   // kept_prefix: the verdict when the whole name was kept
    std::vector<Reading> others; // readings that pass too, besides `name` and `verdict`
    std::string note; // said of a run that took `name` and `verdict`, when there are others
    Rule rule = Rule::transcript;
    bool may_die_of_sigpipe = false; // the platform (or a runtime) may end a writer to a pipe
                                     // without a reader
    std::string hint;                // what to look at when this check fails
    bool hint_on_name = false;       // the hint is of how the name is read: it holds only where
                                     // the greeting differs
    bool hint_on_wait = false;       // a run stopped as it waited for input, after all its
                                     // steps, shows what the hint is of
    Idioms idioms;                   // how the hint is done in each language
    Kind kind = Kind::single;
    std::vector<Case> sweep; // for a locale check
    std::uint64_t seed = 0;  // for a random check
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::string skip; // a reason not to run it on this platform
};

// What a correct run of the case writes, in the platform's bytes (the screen,
// for a terminal).
std::string expected(const Case& c, const Platform& platform);

// The whole table, in its order, for this platform and these timeouts. Reading
// an input file can fail: `why` then says so, and nothing is returned.
std::vector<Case> cases(const Platform& platform, Millis timeout, std::string& why);

// Whether --only ONLY (none: every check) and --skip SKIP choose `c`, each
// name being a check's id or a group's.
bool chosen(
    const Case& c, const std::vector<std::string>& only, const std::vector<std::string>& skip);

// The case's other reading of a Ctrl-Z byte in `input`, where the platform has
// both (see Reading).
void add_readings(Case& c, const std::string& input, const Platform& platform);

// The case for one input, whose expected reply comes from the model.
Case modelled(const Case& like, std::string input, const Platform& platform);

// Random inputs go to checks of this many each, so that they run on all workers.
constexpr std::uint64_t random_chunk = 50;

// A locale that no system has.
extern const std::string unknown_locale;
// The locales checked under when --locale names none.
extern const std::vector<std::string> default_locales;
