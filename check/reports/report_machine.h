// The machine reports of test runners: JUnit XML, and Exercism's JSON results.
#pragma once

#include "verdict/result.h"

#include <string>

// `keep`: the bytes kept of each text from the program (bound.h).
std::string junit(const Run& run, std::size_t keep);
std::string json(const Run& run, std::size_t keep); // Exercism's results, version 3
