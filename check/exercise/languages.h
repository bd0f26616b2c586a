// The languages that the checker knows, one row each: how a submission's
// files and a command's first word tell it, how --class builds and runs it,
// what to type for a source file of it, and whose idioms its hints use. A new
// language is a row here (and its learner among the tests).
#pragma once

#include <string>
#include <vector>

// Whose idioms the hints use.
enum class Language {
    unknown,    // the idioms of C++, C, Python and Java together, briefly
    c_family,   // a native program: C++ and C
    python,     // python3, python
    java,       // java
    javascript, // node
};

// The words that build a program (none for an interpreted one) and that run
// it. In them, {sources} stands for the program's files, {main} for its main
// file and {class} for a Java program's main class.
struct Recipe {
    std::vector<std::string> build;
    std::vector<std::string> run;
};

// A file that a learner may give as the command, which cannot run by itself.
struct SourceFile {
    const char* extension; // lower case, with its dot
    const char* kind;      // "a Python program", "C source"
    // What to type instead, with {file} for the word given, {built} for the
    // program that a build makes of it, {stem} for its name without the
    // extension and {classpath} for "-cp FOLDER " when it is in one.
    const char* instead;
    bool tells = true; // in a submission's folder, a file of the program
};

struct LanguageEntry {
    const char* id;   // as --class, its class file and grades.csv say it
    const char* name; // for people
    std::vector<SourceFile> files;
    bool one_main; // one file is the program (the others would be a second one)
    Recipe recipe;
    // NAME=VALUE, for its build alone; {home} stands for the build's own HOME.
    std::vector<std::string> build_environment;
    // The first words of a command that run a program of it ("python*": any
    // name that starts so).
    std::vector<const char*> interpreters;
    Language hints;
};

// Every language, in the order in which --class tells them; the last is make
// (a Makefile, whatever else the folder holds).
const std::vector<LanguageEntry>& languages();
const LanguageEntry* language_named(const std::string& id);
// The language whose source file `word` is (by its extension), with the file's
// row; null when none is.
const LanguageEntry* language_of_source(const std::string& word, const SourceFile** file);
// The language of a command's first word (its base name, without .exe), or null.
const LanguageEntry* language_of_interpreter(const std::string& word);
// Whether a command's first word runs code that is not its own: an interpreter
// or a virtual machine of a language here (python3, java, node, mono), an
// emulator (qemu-aarch64, wine, valgrind), or a shell or env, which start
// another program.
bool runs_another(const std::string& word);
// The ids, "c, cpp, python, ... and make", and each row as the manual lists it:
// "c (*.c): cc -O2 -o worksheet {sources} -lm; ./worksheet".
std::string language_ids();
std::string language_lines();
