// --build: the command that makes the program, run once before the checks.
#pragma once

#include "system/runner.h"

#include <string>

// Runs `command` through the shell (/bin/sh -c; on Windows cmd /c) in the
// current folder, within `timeout`. Returns "" when it succeeded, else why it
// failed, in one line; `log` gets what it wrote to standard output and error.
std::string build(const std::string& command, Millis timeout, std::string& log);

// What became of `what` (a build, say) that the runner ran: "" when it exited
// with 0, else why not, in one line; `timeout` as it was given. What it left
// running has been ended with it.
std::string outcome(const std::string& what, const Observation& seen, Millis timeout,
    std::size_t output_limit = std::size_t{1} << 20);
