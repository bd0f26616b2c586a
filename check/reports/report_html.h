// The HTML report: one self-contained page that can run no script and load nothing.
#pragma once

#include "verdict/result.h"

#include <string>

// `keep`: the bytes kept of each text from the program (bound.h).
std::string html(const Run& run, std::size_t keep);
