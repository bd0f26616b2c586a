// The workers that make the chosen checks, several at once.
#pragma once

#include "exercise/cases.h"
#include "system/runner.h"
#include "verdict/diagnose.h"

#include <functional>
#include <vector>

// Makes the checks on `jobs` workers, the longest first (the typical input
// before them all), and the checks that mostly wait on workers of their own
// beside those, where `beside` leaves room for one each; hands each verdict to `done` in the
// table's order, as soon as it and those before it are ready, and asks it (with none) now and then
// while it waits. When `done` returns false, no more checks are made, and
// those made are returned. A worker that cannot be started is an error
// (std::runtime_error), after those started have ended.
std::vector<Outcome> run_all(const std::vector<const Case*>& chosen, const Command& command,
    const Platform& platform, unsigned jobs, unsigned beside,
    const std::function<bool(const Outcome*)>& done);
