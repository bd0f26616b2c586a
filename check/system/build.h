// --build: the command that makes the program, run once before the checks.
#pragma once

#include "system/runner.h"

#include <string>
#include <vector>

// Runs `command` through the shell (/bin/sh -c; on Windows cmd /c) in the
// current folder, as run_build() does, within `timeout`. Returns "" when it
// succeeded, else why it failed, in one line; `log` gets what it wrote to
// standard output and error.
std::string build(const std::string& command, Millis timeout, std::string& log);

// Runs a build: `command` in `folder`, by the runner, as a run of the
// submission's (its session, limits and environment, nothing else of the
// checker's, in the sandbox or with Landlock where they are in force) with
// `folder` as the one folder that it may write. Its HOME, TMPDIR, TMP and TEMP
// are a folder made for it inside `folder` and removed after it; `env`
// (NAME=VALUE, where {home} stands for that folder) goes on top. Its standard
// error is merged into its output, kept to `output_limit` bytes; its standard
// input ends at once; `timeout` bounds it.
Observation run_build(const Command& command, const std::string& folder,
    std::vector<std::string> env, Millis timeout, std::size_t output_limit);

// The words that run a class's build of `words`, a recipe's: those words, run
// without a shell; on Windows `cmd /c` with them as one line (each quoted as
// a program's C runtime splits its line, where it must be), so that cmd's own
// commands, such as copy, and .bat files run as at a Command Prompt.
std::vector<std::string> build_words(const std::vector<std::string>& words);

// What became of `what` (a build, say) that the runner ran: "" when it exited
// with 0 and left nothing running, else why not, in one line; `timeout` as it
// was given. What it left running has been ended with it, and fails it only
// where it was surely its own (Observation::left_exact).
std::string outcome(const std::string& what, const Observation& seen, Millis timeout,
    std::size_t output_limit = std::size_t{1} << 20);
