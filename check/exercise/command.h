// Commands that cannot start a program, and what to type instead.
#pragma once

#include <string>
#include <vector>

// One line that says why `command` (its first word found at `path`, "" when
// it was not found) starts no program, and what to type instead; "" when it
// may well start one, or when the system's own reason says it better.
std::string what_to_type(const std::vector<std::string>& command, const std::string& path);
