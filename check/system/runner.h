// The runner: starts a program, feeds it its input, watches it, and says what
// it saw. Everything about processes and nothing about worksheets; the one part
// of the checker that is written for each platform (runner_posix.cpp).
#pragma once

#include "system/setup.h"

#include <string>
#include <vector>

// Finds `word` as a shell does: a word with a slash is a path (relative to the
// current folder), any other is looked up on PATH. Returns "" and sets `why`
// (the system's reason) when there is no program to run.
std::string find_program(const std::string& word, std::string& why);

Observation run(const Command& command, const Setup& setup);

// From now on, no run starts: each returns at once with a setup_error (the
// report's reader has gone, and nothing more is wanted).
void stop_runs();

// "SIGSEGV (segmentation fault)", for a report; whether it is the signal that
// ends a writer to a pipe without a reader.
std::string signal_name(int signal);
bool is_sigpipe(int signal);

// What this platform's runner can set up.
struct Abilities {
    bool terminal;    // a pseudo-terminal
    bool full_device; // a device on which every write fails for want of space
    bool limit_bites; // an address limit that is always enforced (a job's may not be, under Wine)
    bool locales;     // locales by name (LC_ALL), as the C library loads them
    bool folders;     // a run in a folder of its own, its output and error merged (--class)
};
Abilities abilities();

// Whether `locale` can be loaded here, as a program given LC_ALL=locale would.
bool locale_loads(const std::string& locale);

// The cores that this process may use: its affinity, and on Linux a cgroup's
// processor quota, where there is one.
unsigned usable_cores();
// Raises the limit on open files as far as it goes; returns how many may be open.
unsigned long open_files_limit();

// The checker's own console: standard descriptors 0 to 2 open, so that no
// pipe of a check's takes their place (and SIGCHLD at its default, where a
// parent left it ignored); whether its standard output is a
// terminal that shows colour (and, on Windows, UTF-8); the time, in UTC.
void settle_standard_descriptors();
bool colour_terminal();
bool error_terminal(); // standard error is a terminal (for a line of progress)
// The checker's own program, to start it again (for each check of a class).
std::string own_path(const char* argv0);
bool output_reader_gone(); // standard output is a pipe that nobody reads any more
std::string utc_now();
