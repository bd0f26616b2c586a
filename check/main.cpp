// worksheet-check: runs anyone's worksheet program through every check of the
// case table and says, in words a learner understands, what differs and why.
#include "class.h"
#include "exercise/cases.h"
#include "exercise/command.h"
#include "options.h"
#include "reports/formats.h"
#include "reports/report.h"
#include "system/build.h"
#include "system/contain.h"
#include "system/locales.h"
#include "system/pool.h"
#include "system/runner.h"
#include "system/steps.h"
#include "verdict/diagnose.h"
#include "verdict/perform.h"
#include "verdict/score.h"
#include "verdict/workers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

namespace {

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
    std::vector<const Case*> picked;
    for (const Case& c : table) {
        if (chosen(c, o.only, o.skip)) {
            picked.push_back(&c);
        }
    }
    return picked;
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
        if (at != std::string::npos) { // a FORMAT alone is a class's, and refused here
            files.emplace_back(format_named(r.substr(0, at)), r.substr(at + 1));
        }
    }
    return files;
}

// The files that the reports go to.
std::vector<std::string> report_paths(const Options& o)
{
    std::vector<std::string> paths;
    for (const auto& file : report_files(o)) {
        paths.push_back(file.second);
    }
    return paths;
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

// The runs at once that the open files allow: each holds a few descriptors
// (pipes, a pidfd).
unsigned runs_allowed()
{
    constexpr unsigned long per_run = 12;
    const unsigned long open_files = open_files_limit();
    return static_cast<unsigned>(std::max(1UL, open_files > 32 ? (open_files - 32) / per_run : 1));
}

// The workers: as asked, or one for each core that the checker may use; no
// more than the open files allow.
unsigned jobs_for(unsigned asked)
{
    return std::min(asked == 0 ? usable_cores() : asked, runs_allowed());
}

// Room for the workers of the checks that mostly wait, beside `jobs`: what the
// open files leave; none at one job, which is one run at a time.
unsigned room_beside(unsigned jobs)
{
    const unsigned most = runs_allowed();
    return jobs >= 2 && most > jobs ? most - jobs : 0;
}

// The platform whose bytes a correct program writes, and what to check it on.
Platform platform_of(const Options& o, Bounds& bounds)
{
    Platform platform;
    platform.windows = o.windows && !o.bare;
    platform.locales_named = !o.locales.empty();
    platform.locales = platform.locales_named ? o.locales : default_locales;
    platform.random = o.random;
    platform.seed = o.seed;
    platform.inputs = o.inputs;
    platform.bounds = &bounds;
    return platform;
}

// The chosen checks made, each handed to the reports as it is ready. They stop
// early when the report's one reader has gone, or when the first check shows
// a program that does not start (then `first` is its run, of `first_check`).
std::vector<Outcome> run_checks(const std::vector<const Case*>& chosen, const Command& command,
    const Platform& platform, const Options& o, Reports& reports, std::optional<Observation>& first,
    std::string& first_check)
{
    const bool stdout_only = o.output.empty() && o.reports.empty();
    bool first_seen = false;
    return run_all(chosen, command, platform, o.jobs, room_beside(o.jobs), [&](const Outcome* r) {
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

// The heading of the report, before the checks are chosen.
std::string heading_of(const std::string& command)
{
    return "worksheet-check " WORKSHEET_VERSION ": " + visible(command);
}

// One check of a program, as a pipeline: the reports opened, the command
// read, the checks chosen, the program found, its runs contained, the checks
// run and reported. Each step returns -1 to go on, or the exit status.
class Check {
public:
    explicit Check(Options& o)
        : o_(o)
        , started_(std::chrono::steady_clock::now())
        , reports_(o.output.empty() ? format_named(o.format) : nullptr, report_files(o))
        , report_(reports_.run)
    {
    }

    int run()
    {
        using Step = int (Check::*)();
        for (const Step step : {&Check::open_reports, &Check::read_command, &Check::choose_checks,
                 &Check::find_command, &Check::contain, &Check::run_and_report}) {
            if (const int status = (this->*step)(); status >= 0) {
                return status;
            }
        }
        return nothing_checked;
    }

private:
    // Nothing could be checked: `line` says why on standard error, and every
    // report says `reason`.
    int nothing(const std::string& line, const std::string& reason, const std::string& log = "")
    {
        std::cerr << "worksheet-check: " << line << "\n";
        report_.took = took();
        reports_.nothing(reason, log);
        return nothing_checked;
    }
    int usage(const std::string& message)
    {
        const std::string list = "(see --list)"; // where to look is said already
        const bool pointed = message.size() >= list.size() &&
            message.compare(message.size() - list.size(), list.size(), list) == 0;
        return nothing(message + (pointed ? "" : " (see worksheet-check --help)"), message);
    }
    [[nodiscard]] Millis took() const
    {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - started_);
    }

    int open_reports()
    {
        report_.command = command_line(o_.command);
        report_.when = utc_now();
        report_.heading = heading_of(report_.command);
        report_.scores.worth = full_marks(rubric_);
        if (const std::string why = reports_.unwritable(); !why.empty()) {
            return nothing(why, why);
        }
        return -1;
    }

    int read_command()
    {
        if (!o_.command.empty() && o_.command.front() == "--") {
            o_.command.erase(o_.command.begin());
            report_.command = command_line(o_.command);
            report_.heading = heading_of(report_.command);
        } else if (!o_.command.empty() && o_.command.front().size() > 1 &&
            o_.command.front()[0] == '-') {
            return usage("there is no option " + visible(o_.command.front()));
        }
        if (const std::string wrong = misplaced_option(o_); !wrong.empty()) {
            return usage(wrong);
        }
        if (o_.random > most_random) {
            return usage("--random must be at most " + std::to_string(most_random) + ", not " +
                std::to_string(o_.random));
        }
        if (const std::string wrong = contain_as_asked(o_, containment()); !wrong.empty()) {
            return usage(wrong);
        }
        return -1;
    }

    int choose_checks()
    {
        o_.jobs = jobs_for(o_.jobs);
        platform_ = platform_of(o_, bounds_);
        const auto timeout = Millis(static_cast<long long>(o_.timeout * 1000));
        std::string why;
        table_ = cases(platform_, std::max(timeout, Millis(1)), why);
        if (!why.empty()) {
            return nothing(why, why);
        }
        std::set<std::string> known = names_of(table_);
        if (const std::string unknown = unknown_name(known, o_); !unknown.empty()) {
            return usage("no check or group is called \"" + visible(unknown) + "\" (see --list)");
        }
        if (!o_.rubric.empty()) {
            known.insert({"random", "input"}); // a rubric may name groups that options leave out
            rubric_ = read_rubric(o_.rubric, known, why);
            if (!why.empty()) {
                return nothing(why, why);
            }
            report_.scores.worth = full_marks(rubric_);
        }
        chosen_ = chosen_checks(table_, o_);
        if (chosen_.empty()) {
            return usage("--only and --skip leave no check to run");
        }
        if (o_.list) {
            for (const Case* c : chosen_) {
                std::cout << c->id << "  " << c->description << "\n";
            }
            return checked_all_passed;
        }
        // The locales of the chosen checks that the system lacks, made all at once.
        std::vector<std::string> locales;
        for (const Case* c : chosen_) {
            if (c->kind == Kind::locale && c->setup.locale != unknown_locale) {
                locales.push_back(c->setup.locale);
            }
        }
        if (abilities().locales) {
            make_locales(locales);
        }
        const bool any_locale = std::any_of(
            chosen_.begin(), chosen_.end(), [](const Case* c) { return c->kind == Kind::locale; });
        if (const std::string wrong = any_locale ? missing_locale(o_) : ""; !wrong.empty()) {
            return usage_error(wrong); // a bad value, as the options' own: no report
        }
        report_.planned = chosen_.size();
        const bool random = std::any_of(
            chosen_.begin(), chosen_.end(), [](const Case* c) { return c->kind == Kind::random; });
        report_.heading = "worksheet-check " WORKSHEET_VERSION ": " +
            std::to_string(chosen_.size()) + (chosen_.size() == 1 ? " check of " : " checks of ") +
            visible(report_.command) + (platform_.windows ? " (a Windows program)" : "") +
            (random ? ", random inputs from seed " + std::to_string(o_.seed) : "");
        report_.heading += unmade_locales(locales);
        return -1;
    }

    // What the heading says of the locales that could not be made: their
    // checks are not made, and the grade is incomplete.
    static std::string unmade_locales(const std::vector<std::string>& locales)
    {
        std::vector<std::string> unmade;
        for (const std::string& l : abilities().locales ? locales : std::vector<std::string>{}) {
            if (!locale_source(l).ready &&
                std::find(unmade.begin(), unmade.end(), l) == unmade.end()) {
                unmade.push_back(l);
            }
        }
        std::string told;
        for (std::size_t i = 0; i < unmade.size(); ++i) {
            told.append(i == 0                   ? "; the grade is incomplete: "
                        : i + 1 == unmade.size() ? " and "
                                                 : ", ")
                .append(visible(unmade[i]));
        }
        return told.empty() ? told
                            : told + (unmade.size() == 1 ? " is" : " are") +
                " not installed here, and could not be made";
    }

    int find_command()
    {
        if (o_.command.empty()) {
            return usage("no COMMAND to check");
        }
        if (!o_.build.empty()) {
            // Sandboxed too, as the runs will be (in force before it starts);
            // where the sandbox is refused, not kept in by Landlock, which
            // would keep it from writing the current folder.
            if (const std::string refused = sandbox({}); !refused.empty()) {
                return nothing(refused, refused);
            }
            containment().landlocked = 0;
            std::string log;
            const double seconds = o_.build_timeout > 0 ? o_.build_timeout : 600;
            const std::string failed =
                build(o_.build, Millis(static_cast<long long>(seconds * 1000)), log);
            if (!failed.empty()) {
                return nothing(failed, failed, log);
            }
        }
        std::string why;
        command_ = Command{find_program(o_.command.front(), why), o_.command};
        if (const std::string instead = what_to_type(o_.command, command_.path); !instead.empty()) {
            return nothing(instead, instead);
        }
        if (command_.path.empty()) {
            std::string not_found = visible(o_.command.front()) + ": " + why;
            if (o_.command.size() == 1 && o_.command.front().find(' ') != std::string::npos) {
                not_found += "; to give a program its arguments, write them as words of their "
                             "own, without quotes: worksheet-check " +
                    visible(o_.command.front());
            }
            return nothing(not_found, not_found);
        }
        platform_.native = native_program(o_.command, command_.path);
        return -1;
    }

    // The sandbox as the options ask for it, `keep` (the files of the command
    // under check) in sight: "" or, where --sandbox is refused, why nothing
    // is checked.
    [[nodiscard]] std::string sandbox(const std::vector<std::string>& keep) const
    {
        return take_sandbox(o_, keep);
    }

    // The files of the command under check: no report may take their place,
    // and the sandbox keeps them in sight.
    [[nodiscard]] std::vector<std::string> command_files() const
    {
        std::vector<std::string> keep{command_.path};
        keep.insert(keep.end(), o_.command.begin() + 1, o_.command.end());
        return keep;
    }

    // The Wine loader that runs the command: its first word, when that is
    // wine or wine64, or with --windows on another system, the one on PATH.
    [[nodiscard]] std::string wine_loader() const
    {
        const auto loader_named = [](const std::string& p) {
            const std::string name = std::filesystem::path(p).filename().string();
            return name == "wine" || name == "wine64";
        };
        if (loader_named(o_.command.front()) || loader_named(command_.path)) {
            return command_.path;
        }
        std::string loader;
        std::string why;
        for (const char* name : {"wine", "wine64"}) {
            if (loader.empty() && o_.windows && !windows_host) {
                loader = find_program(name, why);
            }
        }
        return loader;
    }
    [[nodiscard]] static std::string wine_server()
    {
        std::string why;
        return windows_host ? "" : find_program("wineserver", why);
    }

    int contain()
    {
        const std::vector<std::string> keep = command_files();
        for (const std::string& path : report_paths(o_)) {
            for (const std::string& file : keep) {
                std::error_code e;
                if (std::filesystem::equivalent(path, file, e)) {
                    std::cerr << "worksheet-check: the report cannot go to " << path << ": that is "
                              << file << ", of the command under check\n";
                    return nothing_checked;
                }
            }
        }
        if (const std::string refused = sandbox(keep); !refused.empty()) {
            return nothing(refused, refused);
        }
        prepare_filter(keep, o_.classmates);
        if (const std::string why = own_wine(wine_loader(), wine_server()); !why.empty()) {
            return nothing(why, why);
        }
        report_.isolation = isolation();
        report_.heading += "; " + report_.isolation;
        return -1;
    }

    int run_and_report()
    {
        const char* no_colour = std::getenv("NO_COLOR");
        const bool terminal = colour_terminal();
        reports_.begin(
            o_.output.empty() && (no_colour == nullptr || *no_colour == '\0') && terminal);
        bounds_.end_ms = checker_time().count() + static_cast<long long>(o_.budget * 1000);
        // In a class's pool, the runs at once may be as few as one: the
        // budget's pace is of that.
        bounds_.jobs = pooled() ? 1U : std::max(1U, o_.jobs);
        for (const Case* c : chosen_) {
            bounds_.runs += c->kind == Kind::random ? c->count
                : c->kind == Kind::locale           ? c->sweep.size()
                : c->kind == Kind::storage          ? 2
                                                    : 1;
        }
        std::optional<Observation> first; // of a program that did not start
        std::string first_check;
        report_.results =
            run_checks(chosen_, command_, platform_, o_, reports_, first, first_check);
        if (first) {
            return did_not_start_at_all(*first, first_check);
        }
        report_.scores = score(rubric_, report_.results);
        report_.note = shell_note(report_.results, o_.command, command_.path);
        report_.diagnosis = diagnose(report_.results, language_of(o_.command, command_.path));
        report_.took = took();
        if (!reports_.finish()) {
            return nothing_checked;
        }
        const Counts n = count(report_.results);
        return n.failed > 0 || n.unrun > 0 ? some_failed : checked_all_passed;
    }

    // The first check showed a program that does not start.
    int did_not_start_at_all(const Observation& first, const std::string& first_check)
    {
        if (!first.setup_error.empty()) { // the system would not start it (or could not)
            return nothing(visible(o_.command.front()) + ": " + first.setup_error,
                o_.command.front() + ": " + first.setup_error);
        }
        std::string err = first.err;
        while (!err.empty() && err.back() == '\n') {
            err.pop_back();
        }
        // 126 and 127: a program that a script starts was not found, or not
        // to be run, which in the sandbox may be one that it does not hold.
        const bool unseen = (first.status == 126 || first.status == 127) &&
            (containment().sandboxed || containment().landlocked > 0);
        const std::string failed = report_.command + " did not start: in the first check (" +
            first_check + ") it wrote nothing to standard output and exited with status " +
            std::to_string(first.status) +
            (err.empty() ? ", with nothing on standard error" : "; its standard error: " + err);
        const std::string hint = unseen
            ? " (a run sees only the system's folders and the command's own files: a program "
              "that the command starts from elsewhere is not there for it; --no-sandbox runs "
              "it without the sandbox)"
            : "";
        return nothing(visible(failed) + hint, failed + hint);
    }

    Options& o_;
    std::chrono::steady_clock::time_point started_;
    Reports reports_;
    Run& report_;
    Rubric rubric_ = default_rubric();
    Bounds bounds_;
    Platform platform_;
    std::vector<Case> table_;
    std::vector<const Case*> chosen_;
    Command command_;
};

} // namespace

int main(int argc, char** argv)
{
    try {
        settle_standard_descriptors();
        join_pool(); // before any thread, and before anything is run
        if (const std::string why = contain_checker(); !why.empty()) {
            std::cerr << "worksheet-check: " << why << "\n";
            return nothing_checked;
        }
        Options o;
        if (const int status = read_options(argc, argv, o); status >= 0) {
            return status;
        }
        if (!o.merge.empty()) {
            return merge_classes(o);
        }
        return o.submissions.empty() ? Check(o).run() : check_class(o, argv[0]);
    } catch (const std::exception& e) {
        std::cerr << "worksheet-check: " << e.what() << "\n";
        return nothing_checked;
    }
}
