// The HTML report: one self-contained page that can run no script and load nothing.
#pragma once

#include "verdict/result.h"

#include <string>

std::string html(const Run& run);
