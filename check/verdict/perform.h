// One check made: its case run (more than once, for some) and judged.
#pragma once

#include "exercise/cases.h"
#include "system/runner.h"
#include "verdict/judge.h"

Verdict perform(const Case& c, const Command& command, const Platform& platform);
