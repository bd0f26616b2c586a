// --class: each folder under SUBMISSIONS is one learner's program. Its
// language is told from its files, it is copied to a folder of its own under
// OUT/build and built there with that language's recipe (words, run without a
// shell, but on Windows through cmd /c, within their own timeout), and then
// this same checker checks it as it checks any program, writing the learner's
// reports; the rows of all of them make the class's table and page.
#include "class.h"

#include "exercise/cases.h"
#include "exercise/languages.h"
#include "exercise/visible.h"
#include "options.h"
#include "reports/class_report.h"
#include "reports/formats.h"
#include "reports/report.h"
#include "system/build.h"
#include "system/contain.h"
#include "system/files.h"
#include "system/locales.h"
#include "system/pool.h"
#include "system/runner.h"
#include "verdict/result.h"
#include "verdict/score.h"

#define TOML_HEADER_ONLY 1 // NOLINT(cppcoreguidelines-macro-usage): the library's own switch
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What a folder holds: the program's language and files, or why there is none.
struct Found {
    const LanguageEntry* language = nullptr;
    std::vector<std::string> sources; // file names, sorted
    std::string main;                 // for {main}
    std::string java_class;           // for {class}
    std::string error;
    bool unread = false; // the folder could not be read
};

std::string listed(const std::vector<std::string>& names)
{
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        s += (i == 0                         ? ""
                     : i + 1 == names.size() ? " and "
                                             : ", ") +
            plain_quotes(visible(names[i]));
    }
    return s;
}

// "a .c, .cpp, ... or .cs file, or a Makefile"
std::string program_files()
{
    std::vector<std::string> exts;
    for (const LanguageEntry& l : languages()) {
        for (const SourceFile& f : l.files) {
            if (f.tells) {
                exts.emplace_back(f.extension);
            }
        }
    }
    std::string s = "a ";
    for (std::size_t i = 0; i < exts.size(); ++i) {
        s += (i == 0 ? "" : i + 1 == exts.size() ? " or " : ", ") + exts[i];
    }
    return s + " file, or a Makefile";
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A record file of a check, as the check wrote it: a regular file (not a
// link) of at most 64 MiB, or "".
std::string read_record(const fs::path& file)
{
    std::error_code e;
    const fs::file_status st = fs::symlink_status(file, e);
    if (e || !fs::is_regular_file(st) || fs::file_size(file, e) > (std::size_t{64} << 20)) {
        return "";
    }
    return read_text(file);
}

// The class of a Java file that has `main`, with its package ("pkg.Main"), or "".
std::string java_main(const fs::path& file)
{
    const std::string text = read_text(file);
    if (text.find("static void main") == std::string::npos &&
        text.find("void main(") == std::string::npos) {
        return "";
    }
    std::string name = file.stem().string();
    const std::size_t at = text.find("package ");
    if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
        const std::size_t end = text.find(';', at);
        if (end != std::string::npos) {
            std::string package = text.substr(at + 8, end - at - 8);
            package.erase(std::remove_if(package.begin(), package.end(),
                              [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                package.end());
            name = package + "." + name;
        }
    }
    return name;
}

Found find_program_in(const fs::path& folder)
{
    Found f;
    std::vector<std::string> files;
    std::error_code e;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, e)) {
        if (entry.is_regular_file(e)) {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    if (e) {
        f.error = "its folder could not be read: " + e.message();
        f.unread = true;
        return f;
    }
    const auto is_make = [](const std::string& n) {
        return n == "Makefile" || n == "makefile" || n == "GNUmakefile";
    };
    if (std::any_of(files.begin(), files.end(), is_make)) {
        f.language = &languages().back();
        f.sources = files;
        return f;
    }
    std::vector<std::pair<const LanguageEntry*, std::vector<std::string>>> candidates;
    for (const LanguageEntry& l : languages()) {
        std::vector<std::string> of;
        for (const std::string& n : files) {
            const std::string ext = fs::path(n).extension().string();
            if (std::any_of(l.files.begin(), l.files.end(),
                    [&](const SourceFile& file) { return file.tells && ext == file.extension; })) {
                of.push_back(n);
            }
        }
        if (!of.empty()) {
            candidates.emplace_back(&l, of);
        }
    }
    if (candidates.empty()) {
        f.error = files.empty() ? "no program: the folder holds no file"
                                : "no program: the folder holds " + listed(files) +
                " (a program is " + program_files() + ")";
        return f;
    }
    if (candidates.size() > 1) {
        std::vector<std::string> each;
        each.reserve(candidates.size());
        for (const auto& [l, of] : candidates) {
            each.push_back(std::string(l->name) + " (" + listed(of) + ")");
        }
        f.error = "two programs, in " + listed(each) + ": keep one";
        return f;
    }
    f.language = candidates.front().first;
    f.sources = candidates.front().second;
    if (f.language->one_main) {
        std::vector<std::string> mains = f.sources;
        if (mains.size() > 1) {
            const std::string ext = fs::path(mains.front()).extension().string();
            mains.erase(std::remove_if(mains.begin(), mains.end(),
                            [&](const std::string& n) {
                                const std::string stem = fs::path(n).stem().string();
                                return stem != "worksheet" && stem != "main";
                            }),
                mains.end());
        }
        if (mains.size() != 1) {
            f.error = "two candidates for the program: " + listed(f.sources);
            return f;
        }
        f.main = mains.front();
    } else if (std::string(f.language->id) == "java") {
        std::vector<std::string> classes;
        std::vector<std::string> files_of;
        for (const std::string& n : f.sources) {
            if (std::string c = java_main(folder / n); !c.empty()) {
                classes.push_back(c);
                files_of.push_back(n);
            }
        }
        if (classes.size() != 1) {
            f.error = classes.empty() ? "no class with main in " + listed(f.sources)
                                      : "two classes with main: " + listed(files_of);
            return f;
        }
        f.java_class = classes.front();
    }
    if (f.main.empty()) {
        f.main = f.sources.front();
    }
    return f;
}

std::vector<std::string> expand(const std::vector<std::string>& words, const Found& f)
{
    std::vector<std::string> out;
    for (const std::string& w : words) {
        if (w == "{sources}") {
            out.insert(out.end(), f.sources.begin(), f.sources.end());
        } else if (w == "{main}") {
            out.push_back(f.main);
        } else if (w == "{class}") {
            out.push_back(f.java_class);
        } else {
            out.push_back(w);
        }
    }
    return out;
}

// What is wrong with a word of a recipe: a placeholder that expand() does
// not know ("{nosuch}", a word of its own), or one that it knows inside a
// longer word, which it would not replace; "" when nothing is (braces of a
// shell's or awk's own, such as "${CC}" or "{ echo; }", are no placeholders).
std::string placeholder_fault(const std::string& w)
{
    static const std::array<const char*, 3> known{"{sources}", "{main}", "{class}"};
    for (const char* k : known) {
        if (w == k) {
            return "";
        }
        if (w.find(k) != std::string::npos) {
            return visible(w) + " holds " + k + ", which is replaced only as a word of its own";
        }
    }
    const bool named = w.size() > 2 && w.front() == '{' && w.back() == '}' &&
        std::all_of(w.begin() + 1, w.end() - 1,
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
    return named ? visible(w) + " is no placeholder: a recipe has {sources}, {main} and {class}"
                 : "";
}

// A class file: [LANGUAGE] tables with build and run, each a list of words.
bool read_class_file(const std::string& file, std::map<std::string, Recipe>& recipes,
    double& timeout, std::string& why)
{
    toml::table top;
    try {
        top = toml::parse_file(file);
    } catch (const toml::parse_error& e) {
        why = file + ":" + std::to_string(e.source().begin.line) + ": " +
            std::string(e.description());
        return false;
    }
    for (const auto& [key, value] : top) {
        const std::string name(key.str());
        const auto at = [&](const toml::node& n) {
            return file + ":" + std::to_string(n.source().begin.line) + ": ";
        };
        if (name == "build_timeout") {
            const auto seconds = value.value<double>();
            if (!seconds || !(*seconds > 0 && *seconds < most_of_any)) {
                why = at(value) +
                    "build_timeout must be a number of seconds above 0 and below 1000000, as "
                    "--build-timeout";
                return false;
            }
            timeout = *seconds;
            continue;
        }
        const LanguageEntry* l = language_named(name);
        const toml::table* t = value.as_table();
        if (l == nullptr || t == nullptr) {
            why = at(value) + "\"" + name + "\" is not a language (" + language_ids() + ")";
            return false;
        }
        Recipe& r =
            recipes.emplace(name, l->recipe).first->second; // what it sets, the rest built in
        for (const auto& [part, words] : *t) {
            const std::string p(part.str());
            const toml::array* list = words.as_array();
            std::vector<std::string> w;
            bool strings = list != nullptr;
            if (list != nullptr) {
                for (const toml::node& n : *list) {
                    strings = strings && n.is_string();
                    if (n.is_string()) {
                        w.push_back(*n.value<std::string>());
                    }
                }
            }
            if ((p != "build" && p != "run") || !strings || (p == "run" && w.empty())) {
                why = at(words);
                why.append(name).append(".").append(p).append(
                    ": a language has build and run, each a list of words such as [\"cc\", "
                    "\"-o\", \"worksheet\", \"{sources}\"]");
                return false;
            }
            for (const std::string& word : w) {
                if (const std::string odd = placeholder_fault(word); !odd.empty()) {
                    why = at(words);
                    why.append(name).append(".").append(p).append(": ").append(odd);
                    return false;
                }
            }
            (p == "build" ? r.build : r.run) = w;
        }
    }
    return true;
}

// --- Processes ---------------------------------------------------------------------------

constexpr std::size_t build_log_limit = std::size_t{16} << 20; // then the build is stopped
constexpr std::size_t check_log_limit = std::size_t{64} << 20;
constexpr std::size_t said_limit = 4000; // bytes of a check's output, in its row

// `text` cut to at most said_limit bytes, at the start of a character.
std::string cut_short(std::string text)
{
    if (text.size() <= said_limit) {
        return text;
    }
    std::size_t at = said_limit;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) {
        --at;
    }
    text.resize(at);
    return text + " [cut short]";
}

// The status of a process that could not be started, or that was ended by a signal.
constexpr int not_started = -2;

// Runs `words` (the first found on PATH, or in `dir`) in `dir`, by the runner:
// a build (ended at `timeout`), as a run of the submission's (run_build, `env`
// its own variables), or a check by this checker (no timeout), with the
// checker's environment. Returns "" when it ran and exited with 0 (a build:
// and left nothing running), else why not, in one line; `log` gets its
// standard output and error, in their order.
std::string launched(const std::string& what, const std::vector<std::string>& words,
    const fs::path& dir, const std::vector<std::string>& env, Millis timeout, std::string& log,
    int* status = nullptr)
{
    std::string path = words.front();
    if (path.find('/') == std::string::npos) {
        std::string why;
        path = find_program(path, why);
        if (path.empty()) {
            if (status != nullptr) {
                *status = not_started;
            }
            return what + " could not be started: " + words.front() + ": " + why;
        }
    } else if (fs::path(path).is_relative()) {
        path = (dir / path).string();
    }
    // A build's log is kept to its first part; a check says little, but may
    // quote what a program wrote to standard error.
    const bool a_build = timeout != unlimited;
    const std::size_t output_limit = a_build ? build_log_limit : check_log_limit;
    Observation seen;
    if (a_build) {
        seen = run_build(Command{path, words}, dir.string(), env, timeout, output_limit);
    } else {
        Setup setup;
        setup.folder = dir.string();
        setup.merged = true;
        setup.whole_environment = true;
        setup.environment = env;
        setup.limited = false;
        setup.timeout = timeout;
        setup.cap = timeout;
        setup.output_limit = output_limit;
        seen = run(Command{path, words}, setup);
    }
    log = seen.out;
    if (status != nullptr) {
        *status = seen.exited ? seen.status : -1;
    }
    return outcome(what, seen, timeout, output_limit);
}

std::string words_line(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) {
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

// --- Names -------------------------------------------------------------------------------

// A name for a submission's files: letters, digits, '-', '_' and '.' (not
// first), at most 64 bytes, different from every other's and from "index".
std::string safe_name(const std::string& folder, std::set<std::string>& taken)
{
    std::string s;
    for (const char c : folder) {
        const bool safe = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
            c == '_' || (c == '.' && !s.empty());
        s += safe && static_cast<unsigned char>(c) < 0x80 ? c : '_';
        if (s.size() == 64) {
            break;
        }
    }
    if (s.empty()) {
        s = "_";
    }
    std::string name = s;
    for (int n = 2; taken.count(name) > 0 || name == "index" || name == "grades"; ++n) {
        name = s + "-" + std::to_string(n);
    }
    taken.insert(name);
    return name;
}

// The file name of a --report format for a submission.
std::string report_file(const std::string& format)
{
    if (format == "junit") {
        return ".junit.xml";
    }
    if (format == "json") {
        return ".results.json";
    }
    if (format == "result") {
        return ".result.json";
    }
    if (format == "classroom") {
        return ".classroom.json";
    }
    if (format == "tap") {
        return ".tap";
    }
    if (format == "markdown") {
        return ".md";
    }
    return "." + format + ".txt";
}

// --- Grading -----------------------------------------------------------------------------

// What every step of a class shares.
struct Class {
    explicit Class(const Options& options)
        : o(options)
    {
    }
    const Options& o;
    fs::path in;                           // SUBMISSIONS
    fs::path out;                          // OUT
    std::map<std::string, Recipe> recipes; // of the class file
    double build_timeout = 300;
    std::vector<std::string> passed; // the options of each check, as words
    std::string self;                // this checker, to check each submission
    unsigned check_jobs = 1;         // of each check
    std::string pool;                // the variable that hands each check the pool, or ""
    std::uint64_t asked = 0;         // the digest of what each check is handed and the recipes
};

// Where the class writes a submission's result record, once it is graded:
// beside its build's folder, which holds the submission's own files.
fs::path record_of(const Class& k, const std::string& file)
{
    return k.out / "build" / (file + ".result.json");
}

// Where its check writes its record, which the class reads and takes into its own.
fs::path checked_record(const Class& k, const std::string& file)
{
    return k.out / "build" / (file + ".check.json");
}

struct Job {
    fs::path folder;
    Graded row;
    std::string log;    // the build's output, when it failed
    Result result;      // what its check found, when it was graded
    std::string digest; // of its files and the class's options
    bool ours = false;  // not graded for the checker's own reasons (worth trying again)
    bool fresh = false; // graded by this run
    bool done = false;  // graded, by this run or one before
};

// The files of `from` copied into `to`, entry by entry (MinGW's library
// refuses to copy a folder onto one that is there). A submission's folder, or
// a file in it, may be a teacher's link to where it is kept: a link to a file
// is copied as the file it names. A link to a folder inside is copied as a
// link, never followed (it could lead to the whole file system), as is one
// that leads nowhere.
void copy_files(const fs::path& from, const fs::path& to, std::error_code& e)
{
    for (fs::directory_iterator it(from, e); !e && it != fs::directory_iterator();
         it.increment(e)) {
        const fs::path target = to / it->path().filename();
        std::error_code odd;
        if (it->is_directory(odd) && !it->is_symlink(odd)) {
            if (fs::create_directory(target, e) && !e) {
                copy_files(it->path(), target, e);
            }
        } else if (it->is_regular_file(odd)) {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, e);
        } else if (it->is_symlink(odd)) {
            fs::copy_symlink(it->path(), target, e);
        }
        if (e) {
            return;
        }
    }
}

// The submission copied to its folder under OUT/build and built there; the
// folder, or "" with the row's error set.
fs::path built(Job& job, const Class& k, const Found& found)
{
    Graded& row = job.row;
    fs::path dir = k.out / "build" / row.file;
    std::error_code e;
    fs::remove_all(dir, e);
    fs::create_directories(dir, e);
    if (!e) {
        copy_files(job.folder, dir, e);
    }
    if (e) {
        row.error = "it could not be copied to " + dir.string() + ": " + e.message();
        job.ours = true;
        return "";
    }
    const auto own = k.recipes.find(row.language);
    const Recipe& recipe = own != k.recipes.end() ? own->second : found.language->recipe;
    const std::vector<std::string>& env = found.language->build_environment;
    if (!recipe.build.empty()) {
        const std::vector<std::string> words = expand(recipe.build, found);
        const auto limit = Millis(static_cast<long long>(k.build_timeout * 1000));
        int status = 0;
        if (const std::string why = launched("the build (" + words_line(words) + ")",
                build_words(words), dir, env, limit, job.log, &status);
            !why.empty()) {
            row.error = why;
            job.ours = status == not_started; // a compiler missing here
            return "";
        }
    }
    job.log.clear();
    return dir;
}

// The words that check the built submission in `dir`, its reports in OUT.
std::vector<std::string> check_words(
    const Job& job, const Class& k, const Recipe& recipe, const Found& found, const fs::path& dir)
{
    std::error_code e;
    // The program's own files by their names in its folder, where the check
    // runs: so its reports, and what the program says of itself, name no
    // folder of the teacher's.
    std::vector<std::string> command = expand(recipe.run, found);
    if (windows_host && !command.empty() && fs::path(command.front()).is_relative() &&
        !fs::exists(dir / command.front(), e)) {
        // ./worksheet, as Windows runs it: worksheet.exe, which the build made.
        fs::path exe = command.front();
        exe += ".exe";
        if (fs::exists(dir / exe, e)) {
            command.front() = exe.string();
        }
    }
    const std::string file = job.row.file;
    std::vector<std::string> words{k.self, "--format", "result", "--output",
        checked_record(k, file).string(), "--report", "html=" + (k.out / (file + ".html")).string(),
        "--report", "gradescope=" + (k.out / (file + ".json")).string(), "--jobs",
        std::to_string(k.check_jobs)};
    for (const std::string& f : k.o.reports) {
        words.emplace_back("--report");
        words.push_back(f + "=" + (k.out / (file + report_file(f))).string());
    }
    words.insert(words.end(), k.passed.begin(), k.passed.end());
    words.emplace_back("--classmates"); // whose programs its runs must not start
    words.push_back(dir.string());
    words.emplace_back("--");
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

// The row of a submission from its result record.
void take_result(Graded& row, const Result& result)
{
    row.max_score = result.max_score;
    if (result.status == "error") {
        row.error = result.message;
        return;
    }
    row.score = result.score;
    for (const GroupResult& g : result.groups) {
        row.groups.emplace_back(g.name, g.score);
    }
    row.findings = result.findings;
    row.rules = result.finding_rules;
    row.rules.resize(row.findings.size());
    for (const CheckResult& c : result.checks) {
        if (c.status == "fail" || c.status == "error") {
            row.failed.push_back(c.id);
        }
    }
}

// One submission: found, built, checked, and its row made of its result.
void grade_it(Job& job, const Class& k)
{
    Graded& row = job.row;
    const Found found = find_program_in(job.folder);
    if (found.language != nullptr) {
        row.language = found.language->id;
    }
    if (!found.error.empty()) {
        row.error = found.error;
        job.ours = found.unread;
        return;
    }
    const fs::path dir = built(job, k, found);
    if (dir.empty()) {
        return;
    }
    const auto own = k.recipes.find(row.language);
    const Recipe& recipe = own != k.recipes.end() ? own->second : found.language->recipe;
    // The record goes beside the build's folder, never in it (where the
    // submission's own files are), and is read only from a check that ended
    // as a check does: with 0 (all passed) or 1 (some failed).
    const fs::path record = checked_record(k, row.file);
    std::error_code e;
    fs::remove(record, e);
    std::string its_output;
    int status = -1;
    std::vector<std::string> env;
    if (!k.pool.empty()) {
        env.push_back(k.pool);
    }
    const std::string why = launched("the check", check_words(job, k, recipe, found, dir), dir, env,
        unlimited, its_output, &status);
    Result& result = job.result;
    std::string unread;
    const bool checked = status == checked_all_passed || status == some_failed;
    if (!checked || !from_json(read_record(record), result, unread)) {
        while (!its_output.empty() && its_output.back() == '\n') {
            its_output.pop_back();
        }
        row.error = its_output.empty() ? why : cut_short(its_output);
        // A check says with 2 that the program could not be checked; any
        // other end, or no record of one that ended well, is the checker's.
        job.ours = checked || status != nothing_checked;
        result = Result{};
        fs::remove(record, e);
        return;
    }
    fs::remove(record, e);
    take_result(row, result);
}

// The teacher's folders that a learner's page could name, each with its
// separator: its build's folder (where its build and check run), OUT and
// SUBMISSIONS, in the forms in which a report may hold them (as they are, as
// visible() shows a program's output, as markup and as a JSON string).
std::vector<std::string> teachers_folders(const Class& k, const std::string& file)
{
    std::error_code e;
    const fs::path built_in = k.out / "build" / file;
    const auto in_json = [](const std::string& text) {
        std::string s;
        for (const char c : text) {
            s.append(c == '"' || c == '\\' ? "\\" : "").push_back(c);
        }
        return s;
    };
    std::vector<std::string> forms;
    for (const fs::path& folder : {built_in, fs::weakly_canonical(built_in, e), k.out,
             fs::weakly_canonical(k.out, e), k.in}) {
        if (folder.empty() || folder == folder.root_path()) {
            continue;
        }
        const std::string name = (folder / "").string();
        for (const std::string& form :
            {name, visible(name), escape_markup(name), escape_markup(plain_quotes(visible(name))),
                in_json(name), in_json(visible(name))}) {
            if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
                forms.push_back(form);
            }
        }
    }
    return forms;
}

// `text` with the teacher's folders named as the learner knows them: a file
// of its build's folder by its name there, and any other of OUT or
// SUBMISSIONS relative to that folder.
std::string relative_names(std::string text, const std::vector<std::string>& folders)
{
    for (const std::string& from : folders) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.erase(at, from.size());
        }
    }
    return text;
}

// One submission graded; what it tells the learner (why it was not graded,
// its build's output, the pages of its check, which show what its program
// wrote) names no folder of the teacher's.
void grade(Job& job, const Class& k)
{
    grade_it(job, k);
    const std::vector<std::string> folders = teachers_folders(k, job.row.file);
    job.row.error = relative_names(job.row.error, folders);
    job.log = relative_names(job.log, folders);
    if (!job.row.error.empty()) {
        return; // its pages are written of these
    }
    std::vector<std::string> pages{".html", ".json"};
    for (const std::string& f : k.o.reports) {
        pages.push_back(report_file(f));
    }
    for (const std::string& page : pages) {
        const std::string path = (k.out / (job.row.file + page)).string();
        const std::string text = read_record(path);
        const std::string relative = relative_names(text, folders);
        std::string why;
        if (relative != text && !write_whole(path, relative, why)) {
            std::cerr << "worksheet-check: " << why << "\n";
        }
    }
}

// The reports of a submission that was not graded: the reason, and the build's output.
void write_error_reports(const Job& job, const Class& k, double worth, const std::string& when)
{
    std::vector<std::pair<const Format*, std::string>> files{
        {format_named("html"), (k.out / (job.row.file + ".html")).string()},
        {format_named("gradescope"), (k.out / (job.row.file + ".json")).string()}};
    for (const std::string& f : k.o.reports) {
        files.emplace_back(format_named(f), (k.out / (job.row.file + report_file(f))).string());
    }
    Reports reports(nullptr, std::move(files));
    reports.run.command = job.row.student;
    reports.run.heading = "worksheet-check " WORKSHEET_VERSION ": " + job.row.student;
    reports.run.when = when;
    reports.run.scores.worth = worth;
    reports.nothing(job.row.error, job.log);
}

// The class as asked: its folders, its class file, and what each check is
// handed; "" or what is wrong (a usage error).
std::string class_as_asked(Class& k)
{
    const Options& o = k.o;
    std::error_code e;
    if (!fs::is_directory(o.submissions, e)) {
        return "--class " + o.submissions + ": not a folder";
    }
    k.out = fs::absolute(o.out);
    k.in = fs::canonical(o.submissions, e);
    if (const fs::path c = fs::weakly_canonical(k.out, e);
        std::mismatch(k.in.begin(), k.in.end(), c.begin(), c.end()).first == k.in.end()) {
        return "--out " + o.out + " is inside the submissions' folder " + o.submissions;
    }
    std::string class_file = o.class_file;
    if (class_file.empty() && fs::is_regular_file(k.in / "worksheet-check.toml", e)) {
        class_file = (k.in / "worksheet-check.toml").string();
    }
    if (!class_file.empty()) {
        std::string why;
        if (!fs::is_regular_file(class_file, e)) {
            return "--class-file " + class_file + ": no such file";
        }
        if (!read_class_file(class_file, k.recipes, k.build_timeout, why)) {
            return why;
        }
    }
    if (o.build_timeout > 0) {
        k.build_timeout = o.build_timeout;
    }
    k.passed = handed_on(o);
    // The builds run here, with a run's limits: the memory asked for, and
    // processes enough for a compiler's jobs on every core.
    containment().memory = static_cast<std::size_t>(o.memory) << 20;
    containment().processes =
        std::max(containment().processes, 4 * static_cast<int>(usable_cores()));
    // Tried once here, as each check will; each says so on its own only in
    // its log. The builds, run from here, are sandboxed as the checks' runs
    // are, each writing only its own folder; without the sandbox, with a
    // run's environment, session and limits (Landlock would keep a build from
    // writing its own folder).
    if (std::string refused = take_sandbox(o, {}); !refused.empty()) {
        return refused;
    }
    containment().landlocked = 0;
    if (o.sandbox || o.no_sandbox) {
        k.passed.emplace_back(o.sandbox ? "--sandbox" : "--no-sandbox");
    }
    prepare_filter({}, ""); // for the builds, run from here
    return "";
}

// --- Records -----------------------------------------------------------------------------

std::uint64_t fnv_end(std::uint64_t h)
{
    h ^= 0xFFU; // ends each part, so that "ab" + "c" is not "a" + "bc"
    return h * 1099511628211ULL;
}

// 64-bit FNV-1a, on from `h`: enough to tell that files or options changed.
std::uint64_t fnv(std::uint64_t h, const std::string& bytes)
{
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return fnv_end(h);
}

constexpr std::uint64_t fnv_start = 14695981039346656037ULL;

// What each check is handed, with the files it names (a rubric, inputs),
// and the recipes and their bound: a change of any is a change of the grades.
std::uint64_t options_digest(const Class& k)
{
    std::uint64_t h = fnv(fnv_start, WORKSHEET_VERSION);
    std::error_code e;
    for (const std::string& w : k.passed) {
        h = fnv(h, w);
        if (fs::path(w).is_absolute() && fs::is_regular_file(w, e)) {
            h = fnv(h, read_text(w));
        }
    }
    for (const std::string& r : k.o.reports) {
        h = fnv(h, r);
    }
    for (const auto& [language, recipe] : k.recipes) {
        h = fnv(h, language);
        h = fnv(h, words_line(recipe.build));
        h = fnv(h, words_line(recipe.run));
    }
    return fnv(h, std::to_string(k.build_timeout));
}

// The digest of a submission's files (their names, kinds and contents, links
// to files followed and links to folders not, as they are copied) and of the
// class's options, in hex; "" when its folder cannot be read.
std::string digest_of(const fs::path& folder, std::uint64_t options)
{
    std::vector<fs::path> entries;
    std::error_code e;
    for (fs::recursive_directory_iterator it(folder, e);
         !e && it != fs::recursive_directory_iterator(); it.increment(e)) {
        entries.push_back(it->path());
    }
    if (e) {
        return "";
    }
    std::sort(entries.begin(), entries.end());
    std::uint64_t h = fnv(fnv_start, std::to_string(options));
    for (const fs::path& p : entries) {
        h = fnv(h, p.lexically_relative(folder).generic_string());
        if (fs::is_regular_file(p, e)) {
            h = fnv(h, read_text(p));
        } else if (fs::is_symlink(p, e)) {
            h = fnv(h, "-> " + fs::read_symlink(p, e).string());
        } else {
            h = fnv(h, fs::is_directory(p, e) ? "/" : "?");
        }
    }
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(h));
    return hex.data();
}

// The class's record of a submission: its check's, or an error's with the
// reason (its points are the class's, told when the table is made), named
// by its folder, with its language and digest.
std::string class_record(const Job& job)
{
    Result r = job.result;
    if (!job.row.error.empty()) {
        r = Result{};
        r.status = "error";
        r.message = job.row.error;
        r.when = utc_now();
    }
    r.submission = job.row.student;
    r.language = job.row.language;
    r.digest = job.digest;
    r.retry = job.ours;
    return to_json(r);
}

// The row that a class's record gives; false when it is not one (why says so).
bool row_of_record(const std::string& text, Graded& row, std::string& why)
{
    Result r;
    if (!from_json(text, r, why)) {
        return false;
    }
    if (r.submission.empty()) {
        why = "not the record of a class's submission";
        return false;
    }
    row.student = r.submission;
    row.language = r.language;
    take_result(row, r);
    return true;
}

// A job for each folder of the submissions (links to folders too), in the
// byte order of their names; of a shard, only its part: the i-th (from 0)
// is in part i mod N + 1. Their files' names are made over the whole class,
// so that every part names each alike.
std::vector<Job> submissions_of(const Class& k, std::size_t& all)
{
    std::vector<std::string> names;
    std::error_code e;
    for (const fs::directory_entry& entry : fs::directory_iterator(k.in, e)) {
        // A link that leads nowhere is a submission too, whose folder cannot be read.
        std::error_code odd;
        if (entry.is_directory(odd) || (entry.is_symlink(odd) && !fs::exists(entry.path(), odd))) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    all = names.size();
    std::vector<Job> jobs;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string file = safe_name(names[i], taken);
        if (k.o.shard_n == 0 || i % k.o.shard_n == k.o.shard_k - 1) {
            Job& j = jobs.emplace_back();
            j.folder = k.in / names[i];
            j.row.student = names[i];
            j.row.file = file;
        }
    }
    return jobs;
}

// What a class's run shares with its stop: the jobs, and the lock that
// their records and rows are made under.
struct Grading {
    std::vector<Job>* jobs = nullptr;
    const Class* k = nullptr;
    std::mutex m;
    bool stopped = false;
};

Grading& grading()
{
    static Grading g;
    return g;
}

// The points that an error's row is of: the most of any row, or the default
// rubric's where no row has any.
double worth_of(const std::vector<Graded>& rows)
{
    double worth = 0;
    for (const Graded& r : rows) {
        worth = std::max(worth, r.max_score);
    }
    return worth > 0 ? worth : full_marks(default_rubric());
}

// "12 of 30: ada graded, 95", or "... dennis not graded: the build ... failed".
std::string log_line(std::size_t done, std::size_t of, const Graded& row)
{
    std::string line = std::to_string(done);
    line.append(" of ").append(std::to_string(of)).append(": ");
    line.append(plain_quotes(visible(row.student)));
    if (row.error.empty()) {
        return line.append(" graded, ").append(points(row.score));
    }
    std::string why = row.error.substr(0, row.error.find('\n'));
    if (why.size() > 200) {
        why = cut_short(why.substr(0, 200));
    }
    return line.append(" not graded: ").append(plain_quotes(visible(why)));
}

// A submission just graded: its record and, when it was not graded, its
// page, at once, so that a part of a class that is stopped keeps it.
void keep(Job& job, const Class& k, double worth)
{
    std::string why;
    if (!write_whole(record_of(k, job.row.file).string(), class_record(job), why)) {
        std::cerr << "worksheet-check: " << why << "\n";
    }
    if (!job.row.error.empty()) {
        write_error_reports(job, k, worth, utc_now());
    }
}

// The memory that each submission graded at once beyond one a core may take:
// its build (a compiler, a Java or .NET one too) or its check's runs.
constexpr unsigned long long memory_of_one = 512ULL << 20;

// How many of `todo` submissions are graded at once; how many runs each check
// makes at once, and the pool that they share. In a pool of the cores, each
// check makes one run at any time and takes a token of the pool's for each
// further one: up to twice as many submissions as cores (as memory allows)
// keep the cores busy while some runs wait (for a prompt, a timeout). Without
// a pool, one submission for each core, each check with its share.
unsigned workers_for(std::size_t todo, Class& k)
{
    const unsigned cores = k.o.jobs > 0 ? k.o.jobs : usable_cores();
    const auto at_most = [&](unsigned long long n) {
        return std::max(1U, static_cast<unsigned>(std::min<unsigned long long>(n, todo)));
    };
    if (cores > 1 && todo > 1) {
        k.pool = open_pool((k.out / "build").string(), cores - 1);
    }
    if (k.pool.empty()) {
        const unsigned workers = at_most(cores);
        k.check_jobs = (cores + workers - 1) / workers; // some of a check waits
        return workers;
    }
    k.check_jobs = cores;
    const unsigned long long memory = available_memory();
    const unsigned long long more = memory > 0 ? memory / memory_of_one : cores;
    return at_most(
        std::max<unsigned long long>(cores, std::min<unsigned long long>(2ULL * cores, more)));
}

// Every submission of `todo` graded, several at once, each with its record
// as it is graded, and a line of progress on a terminal or a line of log
// for each elsewhere.
void grade_all(const std::vector<Job*>& todo, Class& k)
{
    const unsigned workers = workers_for(todo.size(), k);
    const bool bar = error_terminal();
    Grading& g = grading();
    std::size_t done = 0;
    double worth = 0;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < todo.size(); i = next++) {
            Job& job = *todo[i];
            grade(job, k);
            const std::lock_guard<std::mutex> lock(g.m);
            if (g.stopped) {
                return; // a stop took the class's rows: this one is not among them
            }
            worth = std::max(worth, job.row.max_score);
            keep(job, k, worth > 0 ? worth : full_marks(default_rubric()));
            job.fresh = job.done = true;
            ++done;
            if (bar) {
                std::cerr << "\r" << done << " of " << todo.size() << " graded" << std::flush;
            } else {
                std::cerr << log_line(done, todo.size(), job.row) << "\n";
            }
        }
    };
    if (bar) {
        std::cerr << "0 of " << todo.size() << " graded" << std::flush;
    }
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (bar && !todo.empty()) {
        std::cerr << "\n";
    }
}

// The groups that grades.csv and the page have a column of: those of the
// rows, in their order; where no row has any, those of the checks that the
// options `o` choose, so that the columns are the same whatever was graded.
std::vector<std::string> groups_of(const std::vector<Graded>& rows, const Options& o)
{
    std::vector<std::string> groups;
    const auto add = [&](const std::string& g) {
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) {
            groups.push_back(g);
        }
    };
    for (const Graded& r : rows) {
        for (const auto& g : r.groups) {
            add(g.first);
        }
    }
    if (groups.empty()) {
        Platform platform;
        platform.random = o.random;
        std::string why;
        for (const Case& c : cases(platform, Millis(1000), why)) {
            if (chosen(c, o.only, o.skip)) {
                add(c.group);
            }
        }
        Case input; // the checks of --input's files, which come last
        input.group = "input";
        if (!o.inputs.empty() && chosen(input, o.only, o.skip)) {
            add("input");
        }
    }
    return groups;
}

// grades.csv and index.html in `out`, of `rows` in the order of their
// folders' names; false when they could not be written (said).
bool write_table(
    std::vector<Graded>& rows, const fs::path& out, const std::string& when, const Options& o)
{
    const double worth = worth_of(rows);
    for (Graded& r : rows) {
        if (!r.error.empty()) {
            r.max_score = worth;
        }
    }
    const std::vector<std::string> groups = groups_of(rows, o);
    std::string why;
    if (!write_whole((out / "grades.csv").string(), grades_csv(rows, groups), why) ||
        !write_whole((out / "index.html").string(), class_page(rows, groups, when), why)) {
        std::cerr << "worksheet-check: " << why << "\n";
        return false;
    }
    return true;
}

// The class's table and page of the submissions graded, and the reports of
// those graded now that were not; the exit status.
int write_class(std::vector<Job>& jobs, const Class& k)
{
    const std::string when = utc_now();
    std::vector<Graded> rows;
    for (const Job& j : jobs) {
        if (j.done) {
            rows.push_back(j.row);
        }
    }
    const double worth = worth_of(rows);
    std::size_t errors = 0;
    bool ours = false;
    for (Job& j : jobs) {
        if (j.done && !j.row.error.empty()) {
            ++errors;
            ours = ours || j.ours;
            if (j.fresh) {
                j.row.max_score = worth;
                write_error_reports(j, k, worth, when);
            }
        }
    }
    if (!write_table(rows, k.out, when, k.o)) {
        return nothing_checked;
    }
    std::cout << "worksheet-check: " << rows.size() << " submissions, " << rows.size() - errors
              << " graded, " << errors << " not; grades in " << (k.out / "grades.csv").string()
              << ", the class's page in " << (k.out / "index.html").string() << "\n";
    return ours ? not_all_graded : checked_all_passed;
}

// On Ctrl-C (or SIGTERM, SIGHUP), after the runs have ended: the table and
// page of what was graded so far. The lock stays held: no row is added after.
void write_what_was_graded()
{
    Grading& g = grading();
    g.m.lock();
    g.stopped = true;
    close_pool();
    if (g.jobs != nullptr) {
        std::cout << "worksheet-check: stopped; the grades so far:\n";
        write_class(*g.jobs, *g.k);
        std::cout.flush();
    }
}

// With --resume: the submissions whose record in OUT is of the same files and
// options made rows of; the others, to grade.
std::vector<Job*> to_grade(std::vector<Job>& jobs, const Class& k)
{
    std::vector<Job*> todo;
    for (Job& j : jobs) {
        Result r;
        std::string why;
        // One not graded for the checker's own reasons is graded again.
        if (k.o.resume && !j.digest.empty() &&
            from_json(read_record(record_of(k, j.row.file)), r, why) &&
            r.submission == j.row.student && r.digest == j.digest && !r.retry) {
            j.row.language = r.language;
            take_result(j.row, r);
            j.done = true;
            continue;
        }
        todo.push_back(&j);
    }
    return todo;
}

// --- Parts put together --------------------------------------------------------------

// The files of a submission's that OUT holds beside the class's: its page,
// its Gradescope results and a report in each format.
std::vector<std::string> own_files(const std::string& file)
{
    std::vector<std::string> names{file + ".html", file + ".json"};
    for (const std::string& f : format_names()) {
        names.push_back(file + report_file(f));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

struct Merged {
    std::vector<Graded> rows;
    std::map<std::string, std::string> from; // each submission's OUT
    bool all = true;                         // every record made its row
};

// The records of one OUT taken into `m`, each submission's files copied to
// `out` (unless `part` is `out` itself).
void merge_one(const fs::path& part, const fs::path& out, Merged& m)
{
    std::vector<fs::path> records;
    std::error_code e;
    const std::string ending = ".result.json";
    for (const fs::directory_entry& entry : fs::directory_iterator(part / "build", e)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            records.push_back(entry.path());
        }
    }
    std::sort(records.begin(), records.end());
    for (const fs::path& record : records) {
        Graded row;
        std::string why;
        std::string name = record.filename().string();
        row.file = name.substr(0, name.size() - ending.size());
        if (!row_of_record(read_record(record), row, why)) {
            std::cerr << "worksheet-check: --merge: " << record.string() << ": " << why << "\n";
            m.all = false;
            continue;
        }
        if (const auto had = m.from.find(row.student); had != m.from.end()) {
            std::cerr << "worksheet-check: --merge: " << plain_quotes(visible(row.student))
                      << " is graded in " << had->second << " and in " << part.string()
                      << ": the first is kept\n";
            m.all = false;
            continue;
        }
        m.from.emplace(row.student, part.string());
        m.rows.push_back(row);
        if (fs::equivalent(part, out, e)) {
            continue;
        }
        for (const std::string& f : own_files(row.file)) {
            if (fs::is_regular_file(part / f, e)) {
                fs::copy_file(part / f, out / f, fs::copy_options::overwrite_existing, e);
            }
        }
        fs::copy_file(record, out / "build" / name, fs::copy_options::overwrite_existing, e);
    }
}

} // namespace

int merge_classes(const Options& o)
{
    if (const std::string wrong = misplaced_option(o); !wrong.empty()) {
        return usage_error(wrong);
    }
    std::error_code e;
    for (const std::string& part : o.merge) {
        if (!fs::is_directory(fs::path(part) / "build", e)) {
            return usage_error(
                "--merge " + part + ": not the OUT of --class (it has no build folder)");
        }
    }
    const fs::path out = fs::absolute(o.out);
    fs::create_directories(out / "build", e);
    if (e) {
        std::cerr << "worksheet-check: --out " << o.out << ": " << e.message() << "\n";
        return nothing_checked;
    }
    Merged m;
    for (const std::string& part : o.merge) {
        merge_one(fs::absolute(part), out, m);
    }
    std::sort(m.rows.begin(), m.rows.end(),
        [](const Graded& a, const Graded& b) { return a.student < b.student; });
    if (!write_table(m.rows, out, utc_now(), o)) {
        return nothing_checked;
    }
    const auto errors = static_cast<std::size_t>(std::count_if(
        m.rows.begin(), m.rows.end(), [](const Graded& r) { return !r.error.empty(); }));
    std::cout << "worksheet-check: " << m.rows.size() << " submissions, " << m.rows.size() - errors
              << " graded, " << errors << " not; grades in " << (out / "grades.csv").string()
              << ", the class's page in " << (out / "index.html").string() << "\n";
    return m.all ? checked_all_passed : some_failed;
}

int check_class(const Options& o, const char* argv0)
{
    if (!abilities().folders) {
        std::cerr << "worksheet-check: --class is not available on this system yet\n";
        return nothing_checked;
    }
    if (const std::string wrong = misplaced_option(o); !wrong.empty()) {
        return usage_error(wrong);
    }
    // The locales that the system lacks, made here once rather than by every check at once.
    make_locales(o.locales.empty() ? default_locales : o.locales);
    if (const std::string wrong = missing_locale(o); !wrong.empty()) {
        return usage_error(wrong);
    }
    Class k(o);
    if (const std::string wrong = class_as_asked(k); !wrong.empty()) {
        std::cerr << "worksheet-check: " << wrong << "\n";
        return nothing_checked;
    }
    std::size_t all = 0;
    std::vector<Job> jobs = submissions_of(k, all);
    if (all == 0) { // a part may be empty, where there are more parts than submissions
        std::cerr << "worksheet-check: no submission in " << o.submissions
                  << ": it holds no folder\n";
        return nothing_checked;
    }
    std::error_code e;
    fs::create_directories(k.out / "build", e);
    if (e) {
        std::cerr << "worksheet-check: --out " << o.out << ": " << e.message() << "\n";
        return nothing_checked;
    }
    k.self = own_path(argv0);
    k.asked = options_digest(k);
    for (Job& j : jobs) {
        j.digest = digest_of(j.folder, k.asked);
    }
    std::vector<Job*> todo = to_grade(jobs, k);
    {
        const std::lock_guard<std::mutex> lock(grading().m);
        grading().jobs = &jobs;
        grading().k = &k;
    }
    on_stop(write_what_was_graded);
    grade_all(todo, k);
    const std::lock_guard<std::mutex> lock(grading().m);
    grading().stopped = true; // a stop from here on writes nothing more
    close_pool();             // under the lock, as a stop removes it too
    grading().jobs = nullptr;
    return write_class(jobs, k);
}
