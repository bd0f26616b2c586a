// The one parser of worksheet-check's options, its help, and what a class
// hands on to each of its checks.
#include "options.h"

#include "exercise/languages.h"
#include "exercise/visible.h"
#include "reports/formats.h"
#include "system/contain.h"
#include "system/locales.h"
#include "system/runner.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#ifndef WORKSHEET_VERSION
// The --version text joins this macro to a string literal beside it, so it must itself be a
// literal. Without the fallback, a build that does not define it would stop with a compile error
// there.
#define WORKSHEET_VERSION "unknown"
#endif

namespace {

// A check of an option's value that must be a whole number.
CLI::Validator whole_number()
{
    // A CLI11 validator answers "" to accept a value, and any other text becomes the error. The
    // empty second argument is the validator's description, so nothing is added to the option's
    // line in the help.
    return {[](const std::string& text) -> std::string {
                // Fewer than 20 digits keeps the number within 64 unsigned bits: the largest that
                // passes is nineteen nines, and 2^64 has twenty digits. Because just digits pass,
                // a sign, a space or a decimal point is refused, so "-1" cannot wrap round to a
                // huge count.
                const bool fits = !text.empty() && text.size() < 20 &&
                    text.find_first_not_of("0123456789") == std::string::npos;
                return fits ? "" : "must be a whole number, not \"" + text + "\"";
            },
        ""};
}

// A check of an option's value: `what` says what it must be.
CLI::Validator above_zero(const std::string& what, bool whole)
{
    // The captures are copies because the validator is kept by the option and called during
    // parsing, long after `what` has gone out of scope.
    return {[=](const std::string& text) -> std::string {
                // strtod stops at the first character that it cannot use and leaves `end` there.
                // "10s" gives 10 with `end` at the "s", which the test below refuses.
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                // The test for empty text is needed because strtod then leaves `end` on the
                // closing '\0', as if all had been read. "nan" fails `value > 0` and "inf" fails
                // the upper bound. With `whole`, "1e3" is refused for its "e" although its value
                // is 1000; without it, "1e3" and "0.5" both pass.
                const bool fits = !text.empty() && *end == '\0' && value > 0 &&
                    value < most_of_any &&
                    (!whole || text.find_first_not_of("0123456789") == std::string::npos);
                // The limit is spelled out in this message, apart from the constant that is
                // tested, so the two have to be changed together.
                return fits
                    ? ""
                    : "must be " + what + " and below 1000000, not \"" + visible(text) + "\"";
            },
        ""};
}

// What --report's value must be: a format, "=", and a file; for a class, a
// format alone. "" when it is; `either`, when the mode is not yet known.
std::string report_value(const std::string& text, bool of_class, bool either = false)
{
    // For a class the whole text is taken as the format, so `at` is its length. Otherwise the
    // first "=" divides it: "html=a=b.html" is the format html and the file a=b.html, while
    // "json=" is refused because nothing follows the sign. report_files in the checker splits at
    // the same place.
    const std::size_t at = of_class ? text.size() : text.find('=');
    if (at != std::string::npos && (of_class || at + 1 < text.size()) &&
        format_named(text.substr(0, at)) != nullptr) {
        return "";
    }
    // Reached when the value is refused. The names come from the same table that the lookup uses,
    // so a new format shows up in this message by itself.
    std::string names;
    for (const std::string& n : format_names()) {
        names += (names.empty() ? "" : ", ") + n;
    }
    // `either` changes just the wording of the message, not what is accepted.
    const char* shape = either ? "must be FORMAT=FILE (with --class, FORMAT alone)"
        : of_class             ? "with --class, must be FORMAT alone"
                               : "must be FORMAT=FILE";
    return std::string(shape) + " with a FORMAT of " + names + ", not \"" + text + "\"";
}

// A check of --report's value at once: a known format, with a file or not
// (which of them is wanted is told after, by what is asked for).
CLI::Validator report_option()
{
    // While parsing, --class may still be to come, so the value's own shape picks the rule: "json"
    // is judged as a class's and "json=out.json" as a file's. misplaced_option tells later whether
    // that shape suits the mode.
    return {[](const std::string& text) -> std::string {
                const bool bare = text.find('=') == std::string::npos;
                return report_value(text, bare, bare);
            },
        ""};
}

// Help whose usage line names COMMAND.
class Help : public CLI::Formatter {
public:
    // CLI11 prints the description before the usage line. It is left empty here because make_usage
    // appends it after the usage; otherwise it would appear twice.
    std::string make_description(const CLI::App* /*app*/) const override { return ""; }
    std::string make_usage(const CLI::App* app, std::string /*name*/) const override
    {
        return "Usage: worksheet-check [OPTIONS] [--] COMMAND [ARG...]\n"
               "       worksheet-check --class SUBMISSIONS --out OUT [OPTIONS]\n"
               "       worksheet-check --merge OUT... --out OUT\n\n" +
            app->get_description() + "\n";
    }
};

// An option that may be given again and again, one value each time.
CLI::Option* repeatable(CLI::Option* option)
{
    // One value for each occurrence keeps the option from swallowing the words after it: in
    // `--only transcript ./a.out`, the program must stay the command and not become a second ID.
    // TakeAll then gathers the values of all occurrences. The option is returned so that a type
    // name or a check can still be chained on.
    return option->expected(1)->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
}

// The options that choose the checks and bound their runs.
void add_choice(CLI::App& app, Options& o)
{
    // Acted on in Check::choose_checks after --only and --skip have been applied, so it lists the
    // checks that they leave, not the whole table.
    app.add_flag("--list", o.list, "List the checks (id and description) and exit");
    app.add_flag("--languages", o.languages,
        "List the languages that --class tells from a submission's files, each with its files "
        "and its recipe (build; run), and exit");
    repeatable(app.add_option("--only", o.only, "Run only this check or group (repeatable)")
                   ->type_name("ID"));
    repeatable(app.add_option("--skip", o.skip, "Leave out this check or group (repeatable)")
                   ->type_name("ID"));
    // Fractions are allowed. choose_checks turns the seconds into whole milliseconds and raises
    // the result to at least 1, so 0.0005 becomes 1 ms and not a timeout of zero.
    app.add_option("--timeout", o.timeout,
           "Seconds that a run may go without reading input or writing output (default 10)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
    // The end time is worked out in run_and_report when the checks begin, so the time that --build
    // takes is not counted against this budget.
    app.add_option("--budget", o.budget,
           "Seconds that the whole check of the program may take, at least: three times what "
           "the runs to come take at the pace of those that ended, where that is more; the checks "
           "that it cuts short or leaves unbegun are reported as not run, earning none of their "
           "points, and the check as incomplete (default 300)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
    // Zero is refused here because jobs_for reads 0 as "not given" and then takes the usable
    // cores. The number asked for is an upper bound: jobs_for lowers it to what the limit on open
    // files allows.
    app.add_option(
           "--jobs", o.jobs, "Checks run at once (default: the number of cores that it may use)")
        ->type_name("N")
        ->check(above_zero("a whole number above 0", true));
}

// The options of the reports.
void add_reports(CLI::App& app, Options& o)
{
    app.add_option("--format", o.format,
           "Report as text (the default), junit, json, html, gradescope, classroom, tap, "
           "markdown or result (the result record, for tools of one's own)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(format_names()));
    app.add_option("--output", o.output, "Write the report to FILE instead of standard output")
        ->type_name("FILE");
    // The check is made on each value, so one bad report among several stops the parse. Which of
    // the two shapes is wanted is settled later, in misplaced_option.
    repeatable(app.add_option("--report", o.reports,
                      "Also write a report in FORMAT to FILE, beside the one on standard output "
                      "(repeatable; with --class, FORMAT alone: each submission's report in OUT)")
                   ->type_name("FORMAT[=FILE]"))
        ->check(report_option());
    app.add_option("--rubric", o.rubric,
           "Give each group or check its points, and who may see it, from this TOML file "
           "(default: 100 over the groups, each check visible)")
        ->type_name("FILE");
    app.add_option("--build", o.build,
           "Run COMMAND through the shell once, before the checks; if it fails, nothing is "
           "checked")
        ->type_name("COMMAND");
    // Zero cannot be typed, which leaves it free to mean "not given": find_command takes 600
    // seconds when the value is not above 0.
    app.add_option("--build-timeout", o.build_timeout,
           "Seconds that the build may take (default 600; with --class, each build, default 300)")
        ->type_name("SECONDS")
        ->check(above_zero("a number of seconds above 0", false));
}

// The options of the platform, the inputs and the program's bounds.
void add_inputs(CLI::App& app, Options& o)
{
    app.add_flag("--windows", o.windows,
        "Check a Windows program in text mode: CR LF for each line feed, and a Ctrl-Z byte that "
        "ends the input (as in C) or is an ordinary byte (as other runtimes read it)");
    // For the expected bytes this matters just with --windows: platform_of sets `windows` when
    // that flag is given and this one is not. The search for a Wine loader looks at --windows
    // alone, so giving both still finds one.
    app.add_flag("--bare-line-feeds", o.bare,
        "Expect bare line feeds, not CR LF, of a Windows program (as some languages' runtimes "
        "write them)");
    repeatable(
        app.add_option("--locale", o.locales,
               "Check under this locale (repeatable; default: C.UTF-8, en_US.UTF-8 and de_DE.UTF-8 "
               "where installed)")
            ->type_name("NAME"));
    // Zero passes this check. The upper limit, most_random, is tested in Check::read_command,
    // where the message can name it.
    app.add_option("--random", o.random,
           "Check this many random inputs against a model of the two reads (default 200)")
        ->type_name("N")
        ->check(whole_number());
    app.add_option("--seed", o.seed, "Make the random inputs from this seed (default 1)")
        ->type_name("S")
        ->check(whole_number());
    repeatable(app.add_option("--input", o.inputs,
                      "Check the input in FILE (or in each file in a folder) against the model "
                      "(repeatable)")
                   ->type_name("FILE"));
    // The form is checked later, by contain_as_asked. "A=1" is passed as it stands, "A=" passes an
    // empty value, "A" takes the value from the checker's own environment and is skipped if unset
    // there, and "=1" is refused for having no name.
    repeatable(app.add_option("--env", o.env,
                      "Pass this variable to the program too, with its value here or the one given "
                      "(repeatable)")
                   ->type_name("NAME[=VALUE]"));
    // contain_as_asked shifts this left by 20 bits to get bytes, so 1024 becomes 1073741824. The
    // bound below 1000000 keeps the result far inside 64 bits.
    app.add_option("--memory", o.memory,
           "Stop a run whose processes hold more than this much memory (default 1024)")
        ->type_name("MiB")
        ->check(above_zero("a whole number of MiB above 0", true));
    app.add_flag("--sandbox", o.sandbox,
        "Insist on the sandbox, which each run has by default where the system allows it (Linux "
        "user namespaces: no network, a root of its own with the system's folders read-only and "
        "its own folder to write, no sight of other processes): where the system refuses it, "
        "check nothing, rather than run with what stands in (Landlock, where the kernel has it)");
    app.add_flag("--no-sandbox", o.no_sandbox,
        "Run each program without the sandbox (or Landlock): in a session of its own with its "
        "limits, but able to reach what the user's own programs can");
    // Given by --class to each check: the programs in the folders beside this
    // one are the other submissions', which a run must not start.
    app.add_option("--classmates", o.classmates)->group("");
}

// The options of a class.
void add_class(CLI::App& app, Options& o)
{
    // A value here is what makes main grade a class instead of running one Check, and
    // misplaced_option judges the other options by it.
    app.add_option("--class", o.submissions,
           "Grade a class: each folder directly under SUBMISSIONS is one learner's program, "
           "found by its files, built with its language's recipe and checked")
        ->type_name("SUBMISSIONS");
    app.add_option("--out", o.out, "With --class: the folder for the grades and the reports")
        ->type_name("OUT");
    app.add_option("--class-file", o.class_file,
           "With --class: the recipes of this class, in TOML (default: worksheet-check.toml in "
           "SUBMISSIONS)")
        ->type_name("FILE");
}

// A check of --shard's value: K/N, two whole numbers with 1 <= K <= N.
CLI::Validator shard_option()
{
    // "2/4" passes. "3" has no slash, "1/2/3" fails because "2/3" is not all digits, and "0/4" and
    // "5/4" fail the range test; each of them falls through to the one message at the end.
    return {[](const std::string& text) -> std::string {
                const std::size_t slash = text.find('/');
                const auto digits = [](const std::string& t) {
                    // At most six digits, so the std::stoul calls below can neither overflow nor
                    // throw.
                    return !t.empty() && t.size() < 7 &&
                        t.find_first_not_of("0123456789") == std::string::npos;
                };
                if (slash != std::string::npos && digits(text.substr(0, slash)) &&
                    digits(text.substr(slash + 1))) {
                    const unsigned long k = std::stoul(text.substr(0, slash));
                    const unsigned long n = std::stoul(text.substr(slash + 1));
                    if (k >= 1 && k <= n) {
                        return "";
                    }
                }
                return "must be K/N, the K-th of N parts (1 <= K <= N), not \"" + visible(text) +
                    "\"";
            },
        ""};
}

// The options of a class on many machines: a part of it, what is left of
// it, and the parts put together.
void add_shards(CLI::App& app, Options& o)
{
    app.add_option("--shard", o.shard,
           "With --class: grade only the K-th of N parts of the submissions (in the order of "
           "their names, the i-th from 0 in part i mod N + 1)")
        ->type_name("K/N")
        ->check(shard_option());
    app.add_flag("--resume", o.resume,
        "With --class: grade only the submissions that OUT has no result of yet, or whose files "
        "or options changed since");
    // Unlike the repeatable options, one --merge takes all the words up to the next option, so
    // `--merge a b --out c` reads two folders. A command written after it would be taken as one
    // more folder.
    app.add_option("--merge", o.merge,
           "Make OUT's grades.csv, index.html and learners' reports of the result records in "
           "these OUTs of --class (its parts, on many machines)")
        ->type_name("OUT")
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The options of a check that a class hands on to each of its checks.
const std::vector<const char*> handed{"--only", "--skip", "--timeout", "--budget", "--rubric",
    "--locale", "--random", "--seed", "--input", "--env", "--memory"};

// Tells whether an option was typed, even with its default value, which the fields of Options
// cannot show. It reads o.given, which read_options fills, so it has an answer only after that.
// The name is written with its dashes.
bool given(const Options& o, const std::string& name)
{
    return std::any_of(
        o.given.begin(), o.given.end(), [&](const auto& g) { return g.first == name; });
}

} // namespace

// Returns the exit status so that a caller can print and leave in one statement. It writes to
// standard error alone; Check::usage also puts the reason in every report.
int usage_error(const std::string& message)
{
    std::cerr << "worksheet-check: " << message << " (see worksheet-check --help)\n";
    return nothing_checked;
}

// Returns -1 to go on, or the status to exit with. It checks each value by itself; whether the
// options suit one another is left to misplaced_option, which needs `given` and `command` as
// filled in here.
int read_options(int argc, char** argv, Options& o)
{
    CLI::App app{
        "Checks a worksheet program, written in any language, against everything a "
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
        "folder of SUBMISSIONS (its language told by its files, --languages lists "
        "them, or by --class-file) and writes OUT/grades.csv, OUT/index.html and the "
        "reports of each; --out, --class-file, --report FORMAT, --jobs "
        "and --build-timeout are its own, --sandbox and --no-sandbox hold for its builds and "
        "checks, and --random, --seed, --timeout, --budget, "
        "--locale, --only, --skip, --rubric, --input, --env and --memory go to each "
        "check; --shard K/N grades a part of the class, --resume what is left of it, and "
        "--merge OUT... --out OUT puts the parts together.\n\n"
        "Exit status: 0 when every check that ran passed, 1 when one failed or the "
        "budget left checks not run, 2 when nothing could be checked; for a class, 0 "
        "when every submission has its row, 2 for a usage error, 3 when a submission could "
        "not be graded for the checker's own reasons (worth grading again: --resume) and "
        "130 after Ctrl-C; for --merge, 0 when every record made its row and 1 when one "
        "was given twice or could not be read.",
        "worksheet-check"};
    app.footer("Examples:\n"
               "  worksheet-check ./a.out\n"
               "  worksheet-check python3 worksheet.py\n"
               "  worksheet-check java Worksheet\n"
               "  worksheet-check --only transcript --format json --output results.json ./a.out\n"
               "  worksheet-check --format html --output report.html ./a.out\n"
               "  worksheet-check --class submissions --out grades --random 50\n");
    app.formatter(std::make_shared<Help>());
    add_choice(app, o);
    add_reports(app, o);
    add_inputs(app, o);
    add_class(app, o);
    add_shards(app, o);
    app.set_version_flag("--version", "worksheet-check " WORKSHEET_VERSION);
    // Without this, `worksheet-check ./a.out --list` would list the checks instead of passing
    // --list to the program. An unknown option also ends up as the first word of the command,
    // where Check::read_command refuses it.
    app.prefix_command(); // COMMAND and its arguments: the first word that is no option, and the
                          // rest
    try {
        // CLI11's help and version calls are themselves kinds of ParseError, so their handlers
        // must come before the general one, or asking for help would be reported as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // CLI11 has exit codes of its own for parse errors. Going through usage_error gives the
        // status that the help promises when nothing could be checked.
        return usage_error(e.what());
    }
    // A "--" before the command may still be its first word here; Check::read_command takes it
    // off.
    o.command = app.remaining();
    // shard_option has already accepted the value, so both halves are digits and the conversions
    // cannot throw. "2/4" gives shard_k 2 and shard_n 4, with K still counted from 1.
    if (const std::size_t slash = o.shard.find('/'); slash != std::string::npos) {
        o.shard_k = std::stoull(o.shard.substr(0, slash));
        o.shard_n = std::stoull(o.shard.substr(slash + 1));
    }
    // Records what was typed, under the first long name, which is the form that `given` and
    // `handed_on` compare with. The order is that in which the options were added above, not that
    // of the command line; the values of one option keep their own order.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0 && !option->get_lnames().empty()) {
            o.given.emplace_back("--" + option->get_lnames().front(), option->results());
        }
    }
    // Answered after the whole line has parsed, so a mistake elsewhere in it is still reported,
    // but before a command is asked for.
    if (o.languages) {
        std::cout << language_lines();
        return 0;
    }
    return -1;
}

// Returns the first conflict found, or "". The modes are told apart in turn, --merge, then one
// program, then a class, and each block returns, so the lines after it can count on the mode.
std::string misplaced_option(const Options& o)
{
    if (o.sandbox && o.no_sandbox) {
        return "--sandbox and --no-sandbox ask for opposites: give one of them";
    }
    if (!o.merge.empty()) {
        if (!o.submissions.empty()) {
            return "--merge puts graded parts together: not with --class";
        }
        if (o.out.empty()) {
            return "--out is required with --merge";
        }
        for (const char* name : {"--shard", "--resume"}) {
            if (given(o, name)) {
                return std::string(name) + " needs --class";
            }
        }
        return o.command.empty() ? "" : "--merge reads the OUTs of --class: no COMMAND";
    }
    if (o.submissions.empty()) {
        // The parser let both shapes of --report through. Here a file is required, since
        // report_files skips a value without "=" and the report would silently not be written.
        for (const std::string& r : o.reports) {
            if (r.find('=') == std::string::npos) {
                return "--report: " + report_value(r, false);
            }
        }
        for (const char* name : {"--out", "--class-file", "--shard", "--resume"}) {
            if (given(o, name)) {
                return std::string(name) + " needs --class";
            }
        }
        return "";
    }
    if (o.out.empty()) {
        return "--out is required with --class";
    }
    for (const std::string& r : o.reports) {
        if (r.find('=') != std::string::npos) {
            return "--report: " + report_value(r, true);
        }
    }
    // Asked by name and not by value, so that `--format text` is refused too, although text is the
    // default.
    for (const char* name :
        {"--list", "--output", "--format", "--build", "--bare-line-feeds", "--windows"}) {
        if (given(o, name)) {
            return std::string(name) +
                " is not for --class (its checks are of this system's programs, and their "
                "reports are in OUT)";
        }
    }
    if (!o.command.empty()) {
        return "--class checks the programs in SUBMISSIONS: no COMMAND";
    }
    return "";
}

// Must run after make_locales, as choose_checks has it: `ready` is then false just for a locale
// that could not be made either. It looks at the locales named with --locale; a missing default
// one is no error, but is told in the report's heading.
std::string missing_locale(const Options& o)
{
    if (!abilities().locales) {
        return "";
    }
    for (const std::string& name : o.locales) {
        if (const LocaleSource source = locale_source(name); !source.ready) {
            return "--locale: no locale " + visible(name) +
                " is installed here, and the checker could not make it: " + visible(source.why) +
                " (see `locale -a`, or LOCPATH)";
        }
    }
    return "";
}

// Rebuilds command-line words from what was typed, with the name repeated before each value: two
// --only options give "--only", "a", "--only", "b". An option that was not given is left out, so
// the check that gets these words uses its own default.
std::vector<std::string> handed_on(const Options& o)
{
    std::vector<std::string> words;
    for (const auto& [name, values] : o.given) {
        // An option missing from `handed` stays with the class without any message. Those in the
        // list all take a value; a flag would need another form below, as each value is written as
        // a word of its own.
        if (std::find(handed.begin(), handed.end(), name) == handed.end()) {
            continue;
        }
        // A relative path holds for the folder that the class was started in. Made absolute, it
        // names the same file from any other folder.
        const bool files = name == "--input" || name == "--rubric";
        for (const std::string& v : values) {
            words.insert(words.end(), {name, files ? std::filesystem::absolute(v).string() : v});
        }
    }
    return words;
}

namespace {

// What holds where the sandbox is refused: Landlock, where the kernel has
// it (`landlock_abi` above 0), or a session of its own with limits alone;
// `builds`: 0, 1 (--build) or 2 (a class's).
std::string stand_in(int landlock_abi, int builds)
{
    // Each text begins with ";" because take_sandbox adds it to the end of a sentence that it has
    // begun.
    if (landlock_abi == 0) {
        return "; this kernel has no Landlock to stand in: each run is in a session of its own, "
               "with limits, and no more";
    }
    // With ABI 3 and builds 1, this gives "; Landlock (ABI 3) stands in, ..." and then the words
    // about the build.
    std::string words = "; Landlock (ABI ";
    words.append(std::to_string(landlock_abi))
        .append(") stands in, keeping each run's reads to the system's folders, the command's "
                "files and its own folder, and its writes to its own folder");
    // Landlock would keep a build from writing its own folder.
    return words.append(builds == 0 ? ""
            : builds == 1           ? "; the build has no Landlock, only a session of its own "
                                      "with limits"
                                    : "; the builds have no Landlock, only a session of their own "
                                      "with limits");
}

} // namespace

// Sets the shared containment and returns "" to go on, which does not mean that there is a
// sandbox: the text is filled just when --sandbox insists and cannot be met. With --build, a Check
// calls this twice, first with no files and then with the command's own.
std::string take_sandbox(const Options& o, const std::vector<std::string>& keep)
{
    static bool refusal_said = false; // once in the checker's run
    Containment& contained = containment();
    // Both are cleared first so that a second call does not keep the answer of the first. Nothing
    // below raises `landlocked`, so a value above 0 further down was set by sandbox_available.
    contained.sandboxed = false;
    contained.landlocked = 0;
    // Windows has no sandbox to ask for: its job objects are all there is.
    if (o.no_sandbox || (windows_host && !o.sandbox)) {
        // Leaves both at zero, so --no-sandbox also does without Landlock, and no warning is
        // printed.
        return "";
    }
    std::string why;
    contained.sandboxed = sandbox_available(keep, why);
    if (contained.sandboxed) {
        return "";
    }
    const bool of_class = !o.submissions.empty();
    if (o.sandbox) {
        std::string refused = "--sandbox: ";
        refused.append(why)
            .append(", so no run can be sandboxed here, and ")
            .append(of_class ? "no submission is graded" : "nothing is checked");
        if (contained.landlocked > 0) {
            refused.append(" (without --sandbox, Landlock, ABI ")
                .append(std::to_string(contained.landlocked))
                .append(", would stand in)");
        }
        // Cleared after the message has used the number, and before returning, so that a refusal
        // leaves no containment recorded.
        contained.landlocked = 0;
        return refused;
    }
    // With --build the sandbox is asked for again once the build is done, and the same warning
    // would otherwise be printed twice.
    if (!refusal_said) {
        refusal_said = true;
        std::cerr << "worksheet-check: " << (of_class ? "--class: " : "")
                  << "the runs are not sandboxed: " << why
                  << stand_in(contained.landlocked,
                         of_class              ? 2
                             : o.build.empty() ? 0
                                               : 1)
                  << "\n";
    }
    return "";
}
