// worksheet-check: runs anyone's worksheet program through every check of the
// case table and says, in words a learner understands, what differs and why.
#include "build.h"
#include "cases.h"
#include "checks.h"
#include "class.h"
#include "command.h"
#include "contain.h"
#include "diagnose.h"
#include "formats.h"
#include "languages.h"
#include "report.h"
#include "runner.h"
#include "score.h"
#include "steps.h"
#include "workers.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

#ifndef WORKSHEET_VERSION
#define WORKSHEET_VERSION "unknown"
#endif

namespace {

struct Options {
    bool list = false;
    bool languages = false;
    std::vector<std::string> only;
    std::vector<std::string> skip;
    double timeout = 10;
    double budget = 300;
    unsigned jobs = 0; // 0: as many as the cores that the checker may use
    std::string format = "text";
    std::string output;
    std::vector<std::string> reports; // FORMAT=FILE
    std::string rubric;
    std::string build;
    double build_timeout = 600;
#ifdef _WIN32
    bool windows = true; // a program of this platform's: text mode
#else
    bool windows = false;
#endif
    bool bare = false;
    std::vector<std::string> locales;
    std::uint64_t random = 200;
    std::uint64_t seed = 1;
    std::vector<std::string> inputs;
    std::vector<std::string> env;
    std::uint64_t memory = 1024;
    bool sandbox = false;
    std::vector<std::string> command;
};

constexpr std::uint64_t most_random = 1'000'000;

constexpr int checked_all_passed = 0;
constexpr int some_failed = 1;
constexpr int nothing_checked = 2;

int usage_error(const std::string& message)
{
    std::cerr << "worksheet-check: " << message << " (see worksheet-check --help)\n";
    return nothing_checked;
}

// A check of an option's value that must be a whole number.
CLI::Validator whole_number()
{
    return {[](const std::string& text) -> std::string {
                const bool fits = !text.empty() && text.size() < 20 &&
                    text.find_first_not_of("0123456789") == std::string::npos;
                return fits ? "" : "must be a whole number, not \"" + text + "\"";
            },
        ""};
}

// A check of an option's value: `what` says what it must be.
CLI::Validator above_zero(const std::string& what, bool whole)
{
    return {[=](const std::string& text) -> std::string {
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                const bool fits = !text.empty() && *end == '\0' && value > 0 && value < 1e6 &&
                    (!whole || text.find_first_not_of("0123456789") == std::string::npos);
                return fits ? "" : "must be " + what + ", not \"" + text + "\"";
            },
        ""};
}

// A check of --report's value: a format, "=", and a file.
CLI::Validator report_option()
{
    return {[](const std::string& text) -> std::string {
                const std::size_t at = text.find('=');
                if (at == std::string::npos || at + 1 == text.size() ||
                    format_named(text.substr(0, at)) == nullptr) {
                    std::string names;
                    for (const std::string& n : format_names()) {
                        names += (names.empty() ? "" : ", ") + n;
                    }
                    return "must be FORMAT=FILE with a FORMAT of " + names + ", not \"" + text +
                        "\"";
                }
                return "";
            },
        ""};
}

// Help whose usage line names COMMAND.
class Help : public CLI::Formatter {
public:
    std::string make_description(const CLI::App* /*app*/) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string /*name*/) const override
    {
        return "Usage: worksheet-check [OPTIONS] [--] COMMAND [ARG...]\n\n" +
            app->get_description() + "\n";
    }
};

bool wanted(const Case& c, const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(),
        [&](const std::string& n) { return n == c.id || n == c.group; });
}

std::string command_line(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) {
        const bool plain =
            !w.empty() && w.find_first_of(" \t\n\"'\\$`;&|<>()*?[]#~!{}") == std::string::npos;
        std::string quoted = "'";
        for (const char c : w) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        s += (s.empty() ? "" : " ") + (plain ? w : quoted + "'");
    }
    return s;
}

// The ids and groups of the table.
std::set<std::string> names_of(const std::vector<Case>& table)
{
    std::set<std::string> known;
    for (const Case& c : table) {
        known.insert(c.id);
        known.insert(c.group);
    }
    return known;
}

// A name of --only or --skip that is no check or group, or "".
std::string unknown_name(const std::set<std::string>& known, const Options& o)
{
    for (const auto* names : {&o.only, &o.skip}) {
        for (const std::string& n : *names) {
            if (known.count(n) == 0) {
                return n;
            }
        }
    }
    return "";
}

// The checks that --only and --skip choose, in the table's order.
std::vector<const Case*> chosen_checks(const std::vector<Case>& table, const Options& o)
{
    std::vector<const Case*> chosen;
    for (const Case& c : table) {
        if ((o.only.empty() || wanted(c, o.only)) && !wanted(c, o.skip)) {
            chosen.push_back(&c);
        }
    }
    return chosen;
}

// The options, into `o`; the exit status when that is all (help, a version,
// an option that cannot be read), else -1.
int read_options(int argc, char** argv, Options& o)
{
    CLI::App app{"Checks a worksheet program, written in any language, against everything a "
                 "correct run does: each transcript byte for byte, the prompts before each wait, "
                 "a terminal session, broken streams, long names and locales.\n\n"
                 "Groups of checks, for --only and --skip (--list shows each check): transcript "
                 "(each input and its transcript, byte for byte), prompts (each prompt shown "
                 "before the program waits), terminal (a session at a terminal), streams "
                 "(arguments, and standard input and output closed, full or unread), limits (a "
                 "long name, storage running out), locale (every transcript under each locale), "
                 "random (random inputs against a model "
                 "of the two reads) and input (the files of --input).\n\n"
                 "A class: worksheet-check --class SUBMISSIONS --out OUT builds and checks each "
                 "folder of SUBMISSIONS (its language told by its files, or by --class-file) "
                 "and writes OUT/grades.csv and a page for each; --no-sandbox, --report, "
                 "--jobs and --build-timeout are its own, and --random, --seed, --timeout, "
                 "--budget, --locale, --only, --skip, --rubric and --env go to each check "
                 "(worksheet-check --class SUBMISSIONS --help lists them).\n\n"
                 "Exit status: 0 when every check that ran passed, 1 when one failed or the "
                 "budget left checks not run, 2 when nothing could be checked.",
        "worksheet-check"};
    app.footer("Examples:\n"
               "  worksheet-check ./a.out\n"
               "  worksheet-check python3 worksheet.py\n"
               "  worksheet-check java Worksheet\n"
               "  worksheet-check --only transcript --format json --output results.json ./a.out\n"
               "  worksheet-check --format html --output report.html ./a.out\n");
    app.formatter(std::make_shared<Help>());
    app.add_flag("--list", o.list, "List the checks (id and description) and exit");
    app.add_flag("--languages", o.languages,
        "List the languages that --class tells from a submission's files, each with its files "
        "and its recipe (build; run), and exit");
    app.add_option("--only", o.only, "Run only this check or group (repeatable)")
        ->type_name("ID")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--skip", o.skip, "Leave out this check or group (repeatable)")
        ->type_name("ID")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--timeout", o.timeout,
           "Seconds that a run may go without reading input or writing output (default 10)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
    app.add_option("--budget", o.budget,
           "Seconds that the whole check of the program may take, at least: three times what "
           "the runs to come take at the pace of those that ended, where that is more; the checks "
           "that it cuts short or leaves unbegun are reported as not run, and the check as "
           "incomplete (default 300)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
    app.add_option(
           "--jobs", o.jobs, "Checks run at once (default: the number of cores that it may use)")
        ->type_name("N")
        ->check(above_zero("a whole number above 0", true));
    app.add_option("--format", o.format,
           "Report as text (the default), junit, json, html, gradescope, classroom, tap, "
           "markdown or result (the result record, for tools of one's own)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(format_names()));
    app.add_option("--output", o.output, "Write the report to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--report", o.reports,
           "Also write a report in FORMAT to FILE, beside the one on standard output "
           "(repeatable)")
        ->type_name("FORMAT=FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(report_option());
    app.add_option("--rubric", o.rubric,
           "Give each group or check its points from this TOML file (default: 100 over the "
           "groups)")
        ->type_name("FILE");
    app.add_option("--build", o.build,
           "Run COMMAND through the shell once, before the checks; if it fails, nothing is "
           "checked")
        ->type_name("COMMAND");
    app.add_option(
           "--build-timeout", o.build_timeout, "Seconds that the build may take (default 600)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
    app.add_flag("--windows", o.windows,
        "Check a Windows program in text mode: CR LF for each line feed, and a Ctrl-Z byte that "
        "ends the input (as in C) or is an ordinary byte (as other runtimes read it)");
    app.add_flag("--bare-line-feeds", o.bare,
        "Expect bare line feeds, not CR LF, of a Windows program (as some languages' runtimes "
        "write them)");
    app.add_option("--locale", o.locales,
           "Check under this locale (repeatable; default: C.UTF-8, en_US.UTF-8 and de_DE.UTF-8 "
           "where installed)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--random", o.random,
           "Check this many random inputs against a model of the two reads (default 200)")
        ->type_name("N")
        ->check(whole_number());
    app.add_option("--seed", o.seed, "Make the random inputs from this seed (default 1)")
        ->type_name("S")
        ->check(whole_number());
    app.add_option("--input", o.inputs,
           "Check the input in FILE (or in each file in a folder) against the model (repeatable)")
        ->type_name("FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--env", o.env,
           "Pass this variable to the program too, with its value here or the one given "
           "(repeatable)")
        ->type_name("NAME[=VALUE]")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--memory", o.memory,
           "Stop a run whose processes hold more than this much memory (default 1024)")
        ->type_name("MiB")
        ->check(above_zero("a whole number of MiB above 0", true));
    app.add_flag("--sandbox", o.sandbox,
        "Run each program with no network, a read-only file system but for its own "
        "temporary folder, and no sight of other processes (Linux user namespaces)");
    app.set_version_flag("--version", "worksheet-check " WORKSHEET_VERSION);
    app.prefix_command(); // COMMAND and its arguments: the first word that is no option, and the
                          // rest
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    o.command = app.remaining();
    if (o.languages) {
        std::cout << language_lines();
        return 0;
    }
    return -1;
}

// The reports asked for, as files: each written whole at the end (also when
// nothing could be checked); standard output has one unless --output is given.
std::vector<std::pair<const Format*, std::string>> report_files(const Options& o)
{
    std::vector<std::pair<const Format*, std::string>> files;
    if (!o.output.empty()) {
        files.emplace_back(format_named(o.format), o.output);
    }
    for (const std::string& r : o.reports) {
        const std::size_t at = r.find('=');
        files.emplace_back(format_named(r.substr(0, at)), r.substr(at + 1));
    }
    return files;
}

// The containment that the options ask for (memory, more variables); what is
// wrong with them, or "".
std::string contain_as_asked(const Options& o, Containment& contained)
{
    contained.memory = static_cast<std::size_t>(o.memory) << 20;
    for (const std::string& var : o.env) {
        const size_t eq = var.find('=');
        const std::string name = var.substr(0, eq);
        if (name.empty() || name.find_first_of(" \t\n") != std::string::npos) {
            return "--env needs NAME or NAME=VALUE, not \"" + var + "\"";
        }
        if (eq != std::string::npos) {
            contained.env.push_back(var);
        } else if (const char* value = std::getenv(name.c_str())) {
            contained.env.push_back(name + "=" + value);
        }
    }
    return "";
}

// The workers: as asked, or one for each core that the checker may use; no
// more than the open files allow, since each run holds a few descriptors
// (pipes, a pidfd).
unsigned jobs_for(unsigned asked)
{
    constexpr unsigned long per_run = 12;
    const unsigned long open_files = open_files_limit();
    const unsigned most =
        static_cast<unsigned>(std::max(1UL, open_files > 32 ? (open_files - 32) / per_run : 1));
    return std::min(asked == 0 ? usable_cores() : asked, most);
}

// The platform whose bytes a correct program writes, and what to check it on.
Platform platform_of(const Options& o, Bounds& bounds)
{
    Platform platform;
    platform.windows = o.windows && !o.bare;
    platform.locales_named = !o.locales.empty();
    platform.locales = platform.locales_named
        ? o.locales
        : std::vector<std::string>{"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"};
    platform.random = o.random;
    platform.seed = o.seed;
    platform.inputs = o.inputs;
    platform.bounds = &bounds;
    return platform;
}

// The chosen checks made, each handed to the reports as it is ready. They stop
// early when the report's one reader has gone, or when the first check shows
// a program that does not start (then `first` is its run, of `first_check`).
std::vector<Checked> run_checks(const std::vector<const Case*>& chosen, const Command& command,
    const Platform& platform, const Options& o, Reports& reports, std::optional<Observation>& first,
    std::string& first_check)
{
    const bool stdout_only = o.output.empty() && o.reports.empty();
    bool first_seen = false;
    return run_all(chosen, command, platform, o.jobs, [&](const Checked* r) {
        if (r == nullptr) {
            return !(stdout_only && output_reader_gone());
        }
        // The first check, if it is one run, tells a program that does not start,
        // in the sandbox too: what it reached for and was refused, it says on
        // standard error, which the report shows.
        const Setup& s = r->c->setup;
        if (!first_seen && r->c->kind == Kind::single && s.out == Output::pipe && !s.terminal &&
            !s.input_closed && (!r->v.seen.setup_error.empty() || did_not_start(r->v.seen))) {
            first = r->v.seen;
            first_check = r->c->id;
            return false;
        }
        first_seen = true;
        reports.item(*r);
        return !stdout_only || static_cast<bool>(std::cout);
    });
}

int check(int argc, char** argv)
{
    settle_standard_descriptors();
    if (const std::string why = contain_checker(); !why.empty()) {
        std::cerr << "worksheet-check: " << why << "\n";
        return nothing_checked;
    }
    Options o;
    if (const int status = read_options(argc, argv, o); status >= 0) {
        return status;
    }
    const auto started = std::chrono::steady_clock::now();

    std::vector<std::pair<const Format*, std::string>> files = report_files(o);
    std::vector<std::string> report_paths;
    report_paths.reserve(files.size());
    for (const auto& file : files) {
        report_paths.push_back(file.second);
    }
    Reports reports(o.output.empty() ? format_named(o.format) : nullptr, std::move(files));
    Run& report = reports.run;
    report.command = command_line(o.command);
    report.when = utc_now();
    report.heading = "worksheet-check " WORKSHEET_VERSION ": " + visible(report.command);
    Rubric rubric = default_rubric();
    report.scores.worth = full_marks(rubric);
    const auto took = [&] {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - started);
    };
    // Nothing could be checked: `line` says why on standard error, and every
    // report says `reason`.
    const auto nothing = [&](const std::string& line, const std::string& reason,
                             const std::string& log = "") {
        std::cerr << "worksheet-check: " << line << "\n";
        report.took = took();
        reports.nothing(reason, log);
        return nothing_checked;
    };
    const auto usage = [&](const std::string& message) {
        return nothing(message + " (see worksheet-check --help)", message);
    };
    if (const std::string why = reports.unwritable(); !why.empty()) {
        return nothing(why, why);
    }

    if (!o.command.empty() && o.command.front() == "--") {
        o.command.erase(o.command.begin());
        report.command = command_line(o.command);
        report.heading = "worksheet-check " WORKSHEET_VERSION ": " + visible(report.command);
    } else if (!o.command.empty() && o.command.front().size() > 1 && o.command.front()[0] == '-') {
        const std::string option = o.command.front().substr(0, o.command.front().find('='));
        for (const char* of_class : {"--out", "--class-file", "--no-sandbox"}) {
            if (option == of_class) {
                return usage(option + " needs --class");
            }
        }
        return usage("there is no option " + visible(o.command.front()));
    }

    if (o.random > most_random) {
        return usage("--random must be at most " + std::to_string(most_random) + ", not " +
            std::to_string(o.random));
    }
    Containment& contained = containment();
    if (const std::string wrong = contain_as_asked(o, contained); !wrong.empty()) {
        return usage(wrong);
    }
    o.jobs = jobs_for(o.jobs);
    Bounds bounds;
    const Platform platform = platform_of(o, bounds);
    const auto timeout = Millis(static_cast<long long>(o.timeout * 1000));
    std::string why;
    const std::vector<Case> table = cases(platform, std::max(timeout, Millis(1)), why);
    if (!why.empty()) {
        return nothing(why, why);
    }

    std::set<std::string> known = names_of(table);
    if (const std::string unknown = unknown_name(known, o); !unknown.empty()) {
        return usage("no check or group is called \"" + visible(unknown) + "\" (see --list)");
    }
    if (!o.rubric.empty()) {
        known.insert({"random", "input"}); // a rubric may name groups that options leave out
        rubric = read_rubric(o.rubric, known, why);
        if (!why.empty()) {
            return nothing(why, why);
        }
        report.scores.worth = full_marks(rubric);
    }
    const std::vector<const Case*> chosen = chosen_checks(table, o);
    if (chosen.empty()) {
        return usage("--only and --skip leave no check to run");
    }
    if (o.list) {
        for (const Case* c : chosen) {
            std::cout << c->id << "  " << c->description << "\n";
        }
        return 0;
    }
    report.planned = chosen.size();
    report.heading = "worksheet-check " WORKSHEET_VERSION ": " + std::to_string(chosen.size()) +
        (chosen.size() == 1 ? " check of " : " checks of ") + visible(report.command) +
        (platform.windows ? " (a Windows program)" : "") +
        (std::any_of(
             chosen.begin(), chosen.end(), [](const Case* c) { return c->kind == Kind::random; })
                ? ", random inputs from seed " + std::to_string(o.seed)
                : "");

    if (o.command.empty()) {
        return usage("no COMMAND to check");
    }
    if (!o.build.empty()) {
        std::string log;
        const std::string failed =
            build(o.build, Millis(static_cast<long long>(o.build_timeout * 1000)), log);
        if (!failed.empty()) {
            return nothing(failed, failed, log);
        }
    }
    Command command{find_program(o.command.front(), why), o.command};
    if (const std::string instead = what_to_type(o.command, command.path); !instead.empty()) {
        return nothing(instead, instead);
    }
    if (command.path.empty()) {
        std::string not_found = visible(o.command.front()) + ": " + why;
        if (o.command.size() == 1 && o.command.front().find(' ') != std::string::npos) {
            not_found += "; to give a program its arguments, write them as words of their own, "
                         "without quotes: worksheet-check " +
                visible(o.command.front());
        }
        return nothing(not_found, not_found);
    }

    std::vector<std::string> keep{command.path};
    keep.insert(keep.end(), o.command.begin() + 1, o.command.end());
    // No report may take the place of the program, or of its script.
    for (const std::string& path : report_paths) {
        for (const std::string& file : keep) {
            std::error_code e;
            if (std::filesystem::equivalent(path, file, e)) {
                std::cerr << "worksheet-check: the report cannot go to " << path << ": that is "
                          << file << ", of the command under check\n";
                return nothing_checked;
            }
        }
    }
    if (o.sandbox) {
        std::string not_here;
        contained.sandboxed = sandbox_available(keep, not_here);
        if (!contained.sandboxed) {
            std::cerr << "worksheet-check: --sandbox: " << not_here
                      << (contained.landlocked > 0
                                 ? "; the runs go on without them, their writes kept to their "
                                   "own folders by Landlock\n"
                                 : "; the runs go on without it\n");
        }
    }
    report.isolation = isolation();
    report.heading += "; " + report.isolation;
    const char* no_colour = std::getenv("NO_COLOR");
    const bool terminal = colour_terminal();
    reports.begin(o.output.empty() && (no_colour == nullptr || *no_colour == '\0') && terminal);
    bounds.end_ms = checker_time().count() + static_cast<long long>(o.budget * 1000);
    bounds.jobs = std::max(1U, o.jobs);
    for (const Case* c : chosen) {
        bounds.runs += c->kind == Kind::random ? c->count
            : c->kind == Kind::locale          ? c->sweep.size()
            : c->kind == Kind::storage         ? 2
                                               : 1;
    }
    std::optional<Observation> first; // of a program that did not start
    std::string first_check;
    report.results = run_checks(chosen, command, platform, o, reports, first, first_check);
    if (first && !first->setup_error.empty()) { // the system would not start it (or could not)
        return nothing(visible(o.command.front()) + ": " + first->setup_error,
            o.command.front() + ": " + first->setup_error);
    }
    if (first) {
        std::string err = first->err;
        while (!err.empty() && err.back() == '\n') {
            err.pop_back();
        }
        const std::string failed = report.command + " did not start: in the first check (" +
            first_check + ") it wrote nothing to standard output and exited with status " +
            std::to_string(first->status) +
            (err.empty() ? ", with nothing on standard error" : "; its standard error: " + err);
        return nothing(visible(failed), failed);
    }
    report.scores = score(rubric, report.results);
    report.note = shell_note(report.results, o.command, command.path);
    report.diagnosis = diagnose(report.results, language_of(o.command, command.path));
    report.took = took();
    if (!reports.finish()) {
        return nothing_checked;
    }
    const Counts n = count(report.results);
    return n.failed > 0 || n.unrun > 0 ? some_failed : checked_all_passed;
}
} // namespace

int main(int argc, char** argv)
{
    try {
        if (asks_for_class(argc, argv)) {
            return check_class(argc, argv);
        }
        return check(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "worksheet-check: " << e.what() << "\n";
        return nothing_checked;
    }
}
