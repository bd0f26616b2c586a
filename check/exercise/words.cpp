// Hints in the learner's terms, and the language that tells which.
#include "exercise/words.h"

#include <array>
#include <fstream>

namespace {

// Tells which language a command is written in and words a hint to suit. language_of() looks up
// the command's first word, then falls back on the first line of the file; native_program() puts
// that line to the same elf() test. said() appends the idioms that match a language.
Language by_name(const std::string& name)
{
    const LanguageEntry* l = language_of_interpreter(name);
    return l == nullptr ? Language::unknown : l->hints;
}

bool elf(const std::string& first_line)
{
    // The literal is split because E is a hex digit and would run on into the \x7f escape.
    return first_line.rfind("\x7f"
                            "ELF",
               0) == 0;
}

} // namespace

Language language_of(const std::vector<std::string>& argv, const std::string& path)
{
    if (!argv.empty()) {
        const Language named = by_name(argv.front());
        if (named != Language::unknown) {
            return named;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string first;
    // A file that cannot be opened leaves `first` empty, which ends as unknown.
    std::getline(in, first);
    if (elf(first)) {
        return Language::c_family;
    }
    if (first.rfind("#!", 0) == 0) { // the interpreter's name, or the word after env
        std::size_t end = first.find_last_not_of(" \t\r");
        first.resize(end == std::string::npos ? 0 : end + 1);
        const std::size_t start = first.find_last_of(" \t/");
        // "#!/usr/bin/env python3" gives "python3", after the last space; with no separator, as in
        // "#!node", the name starts at 2.
        return by_name(first.substr(start == std::string::npos ? 2 : start + 1));
    }
    return Language::unknown;
}

bool native_program(const std::vector<std::string>& argv, const std::string& path)
{
    if (argv.empty() || runs_another(argv.front())) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return elf(first);
}

std::string said(const std::string& plain, const Idioms& idioms, Language language)
{
    struct Way {
        const char* name;
        const std::string& how;
    };
    // The numbers in `ways` index this order, so a change here must be made in the switch too.
    const std::array<Way, 5> all{{{"C++", idioms.cpp}, {"C", idioms.c}, {"Python", idioms.python},
        {"Java", idioms.java}, {"JavaScript", idioms.javascript}}};
    std::vector<std::size_t> ways; // of `all`
    switch (language) {
    case Language::python:
        ways = {2};
        break;
    case Language::java:
        ways = {3};
        break;
    case Language::javascript:
        ways = {4};
        break;
    case Language::c_family:
        ways = {0, 1};
        break;
    case Language::unknown:
        ways = {0, 1, 2, 3};
        break;
    }
    std::string s = plain;
    bool first = true;
    for (const std::size_t k : ways) {
        const Way& w = all.at(k);
        // Skipped before `first` changes, so the next idiom still opens with "In".
        if (w.how.empty()) {
            continue;
        }
        s += first ? std::string(" In ") : std::string("; in ");
        s += std::string(w.name) + ", " + w.how;
        first = false;
    }
    // The full stop closes only an added sentence; with no idiom, `plain` returns unchanged.
    return first ? s : s + ".";
}
