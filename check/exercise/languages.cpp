// The languages' rows, and the lookups that the rest of the checker makes in them.
#include "exercise/languages.h"

#include <algorithm>
#include <cctype>

namespace {

// What to type for a source file that is built first.
constexpr const char* build_c =
    "build it first, then check the program: cc -o {built} {file} && worksheet-check {built}";
constexpr const char* build_cpp =
    "build it first, then check the program: c++ -o {built} {file} && worksheet-check {built}";

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 0x7F, hence the cast to unsigned char first.
    std::transform(s.begin(), s.end(), s.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return s;
}

// Reduces a command word to the name that patterns are matched against: "/usr/bin/python3" gives
// "python3", and "C:\tools\node.EXE" gives "node". Only the ending is compared without regard to
// case; the name that remains keeps its own.
std::string base_name(std::string word)
{
    const std::size_t slash = word.find_last_of("/\\");
    if (slash != std::string::npos) {
        word.erase(0, slash + 1);
    }
    // More than four characters are required, so a word that is just ".exe" is kept whole instead
    // of becoming empty.
    if (word.size() > 4 && lower(word.substr(word.size() - 4)) == ".exe") {
        word.resize(word.size() - 4);
    }
    return word;
}

// Words are put together for display only: nothing is quoted, so a word with a space in it could
// not be told from two.
std::string joined(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) {
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

} // namespace

// The table is built once, at the first call, and lives until the program ends. The lookups below
// rely on that when they return pointers into it. Searches take the first row that matches, so the
// order of rows matters if two ever share an extension or a pattern.
const std::vector<LanguageEntry>& languages()
{
    // Go and Rust build with caches of their own, in the build's own HOME
    // ({home}), and Go never reaches for the network.
    static const std::vector<LanguageEntry> all{
        {"c", "C", {{".c", "C source", build_c}}, false,
            {{"cc", "-O2", "-o", "worksheet", "{sources}", "-lm"}, {"./worksheet"}}, {}, {},
            Language::c_family},
        {"cpp", "C++",
            {{".cpp", "C++ source", build_cpp}, {".cc", "C++ source", build_cpp},
                {".cxx", "C++ source", build_cpp}},
            false, {{"c++", "-O2", "-std=c++17", "-o", "worksheet", "{sources}"}, {"./worksheet"}},
            {}, {}, Language::c_family},
        {"python", "Python", {{".py", "a Python program", "type worksheet-check python3 {file}"}},
            true, {{}, {"python3", "{main}"}}, {}, {"python*", "pypy*"}, Language::python},
        {"java", "Java",
            {{".java", "Java source", "type worksheet-check java {file}"}, // java runs one source
                {".jar", "a Java archive", "type worksheet-check java -jar {file}", false},
                {".class", "a compiled Java class", "type worksheet-check java {classpath}{stem}",
                    false}},
            false,
            {{"javac", "-encoding", "UTF-8", "-d", ".", "{sources}"},
                {"java", "-cp", ".", "{class}"}},
            {}, {"java"}, Language::java},
        {"javascript", "JavaScript",
            {{".js", "a JavaScript program", "type worksheet-check node {file}"},
                {".mjs", "a JavaScript program", "type worksheet-check node {file}", false}},
            true, {{}, {"node", "{main}"}}, {}, {"node", "nodejs"}, Language::javascript},
        {"go", "Go",
            {{".go", "Go source",
                "build it first, then check the program: go build -o {built} {file} && "
                "worksheet-check {built}"}},
            false, {{"go", "build", "-o", "worksheet", "{sources}"}, {"./worksheet"}},
            {"GOCACHE={home}/.cache/go-build", "GOPATH={home}/go", "GOTOOLCHAIN=local",
                "GOPROXY=off", "GOFLAGS=", "CGO_ENABLED=0"},
            {}, Language::unknown},
        {"rust", "Rust",
            {{".rs", "Rust source",
                "build it first, then check the program: rustc -o {built} {file} && "
                "worksheet-check {built}"}},
            true,
            {{"rustc", "-O", "--edition", "2021", "-o", "worksheet", "{main}"}, {"./worksheet"}},
            {"CARGO_HOME={home}/.cargo"}, {}, Language::unknown},
        {"ruby", "Ruby", {{".rb", "a Ruby program", "type worksheet-check ruby {file}"}}, true,
            {{}, {"ruby", "{main}"}}, {}, {"ruby"}, Language::unknown},
        {"csharp", "C#",
            {{".cs", "C# source",
                "build it first, then check the program: mcs -out:{built}.exe {file} && "
                "worksheet-check mono {built}.exe"}},
            false, {{"mcs", "-out:worksheet.exe", "{sources}"}, {"mono", "worksheet.exe"}}, {},
            {"mono", "dotnet"}, Language::unknown},
        {"make", "a Makefile", {}, false, {{"make"}, {"./worksheet"}}, {}, {}, Language::unknown},
    };
    return all;
}

const LanguageEntry* language_named(const std::string& id)
{
    const auto& all = languages();
    // `id` is a std::string, so this compares the characters, not the addresses, and case counts:
    // "C" finds no row.
    const auto l =
        std::find_if(all.begin(), all.end(), [&](const LanguageEntry& x) { return id == x.id; });
    return l == all.end() ? nullptr : &*l;
}

// `file` must not be null, and is written only when a row matches; on a null return the caller's
// pointer is as it was.
const LanguageEntry* language_of_source(const std::string& word, const SourceFile** file)
{
    const std::size_t dot = word.find_last_of("./\\");
    // The last dot or separator must be a dot, so "dir.d/prog" has no extension. A name that only
    // starts with a dot, such as ".c" or "src/.py", has none either. The tests for npos and 0 come
    // first because the later ones index the word.
    if (dot == std::string::npos || word[dot] != '.' || dot == 0 || word[dot - 1] == '/') {
        return nullptr;
    }
    const std::string ext = lower(word.substr(dot));
    for (const LanguageEntry& l : languages()) {
        for (const SourceFile& f : l.files) {
            // The row's `tells` plays no part here: a .jar or .class file is recognised as well.
            if (ext == f.extension) {
                *file = &f;
                return &l;
            }
        }
    }
    return nullptr;
}

namespace {

// Whether the base name `name` is one that `pattern` stands for ("python*":
// any name that starts so).
bool named(const std::string& name, const std::string& pattern)
{
    // The test for empty must come first, since back() on an empty string is undefined.
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    // rfind with position 0 can match only at the start. "python*" takes "python" and
    // "python3.12", while "java", having no star, does not take "javac".
    return prefix ? name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0 : name == pattern;
}

} // namespace

// Rows without interpreters, such as c, go and make, can never be returned, so null also covers
// native programs.
const LanguageEntry* language_of_interpreter(const std::string& word)
{
    const std::string name = base_name(word);
    for (const LanguageEntry& l : languages()) {
        for (const char* pattern : l.interpreters) {
            if (named(name, pattern)) {
                return &l;
            }
        }
    }
    return nullptr;
}

bool runs_another(const std::string& word)
{
    // Emulators, which run a program of any language on a machine of their
    // own making, and the shells and env, which start one that they name.
    static const std::vector<const char*> others{
        "qemu-*", "wine*", "box64", "box86", "valgrind", "sh", "bash", "dash", "zsh", "env"};
    const std::string name = base_name(word);
    // The interpreters come from the table, so a new row's are covered here without a change to
    // `others`.
    return language_of_interpreter(word) != nullptr ||
        std::any_of(others.begin(), others.end(),
            [&](const char* pattern) { return named(name, pattern); });
}

std::string language_ids()
{
    std::string s;
    const auto& all = languages();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The first id is tested for before the last, so a table of one row would give its id
        // alone, without " and ".
        s += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + std::string(all[i].id);
    }
    return s;
}

std::string language_lines()
{
    std::string s;
    for (const LanguageEntry& l : languages()) {
        std::string files;
        for (const SourceFile& f : l.files) {
            // Java is therefore listed with *.java alone.
            if (f.tells) {
                files += (files.empty() ? "*" : " *") + std::string(f.extension);
            }
        }
        const std::string build = joined(l.recipe.build);
        // The braces of the recipe stay as they are. Python has no build words, so its line is
        // "python (*.py): python3 {main}"; make has no files, so its line is "make (Makefile):
        // make; ./worksheet".
        s += std::string(l.id) + " (" + (files.empty() ? "Makefile" : files) +
            "): " + (build.empty() ? "" : build + "; ") + joined(l.recipe.run) + "\n";
    }
    return s;
}
