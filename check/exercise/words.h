// Hints in the learner's terms: plain words first, then the idiom of the
// language that the program is written in, when that can be told.
#pragma once

#include "exercise/languages.h"

#include <string>
#include <vector>

// The language of a command, told from its first word (python3, java, node),
// from its interpreter line, or from the program being a native (ELF) one.
Language language_of(const std::vector<std::string>& argv, const std::string& path);
// Whether the command runs machine code of the program's own: its file (at
// `path`) is an ELF program, and its first word is no interpreter, virtual
// machine or emulator (runs_another()). A script is not one.
bool native_program(const std::vector<std::string>& argv, const std::string& path);

// How each language does what a hint asks; an empty one is left out.
struct Idioms {
    std::string cpp;
    std::string c;
    std::string python;
    std::string java;
    std::string javascript;
};

// The plain words, then "In Python, ..." (or several languages' idioms).
std::string said(const std::string& plain, const Idioms& idioms, Language language);
