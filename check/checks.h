// One check made: its case run (more than once, for some) and judged.
#pragma once

#include "cases.h"
#include "judge.h"
#include "runner.h"

Verdict perform(const Case& c, const Command& command, const Platform& platform);
