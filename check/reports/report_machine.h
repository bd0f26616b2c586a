// The machine reports of test runners: JUnit XML, and Exercism's JSON results.
#pragma once

#include "verdict/result.h"

#include <string>

std::string junit(const Run& run);
std::string json(const Run& run); // Exercism's results, version 3
