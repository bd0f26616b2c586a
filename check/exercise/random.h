// Random inputs aimed at the edges of the two reads, made the same from the
// same seed on every machine, and the shrinking of one that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Input number `index` of the run with `seed`.
std::string random_input(std::uint64_t seed, std::uint64_t index, bool windows);

// The smallest input found that still `fails` (as the first did), by dropping
// chunks, shortening runs and simplifying bytes; at most `tries` calls.
std::string shrink(
    std::string input, const std::function<bool(const std::string&)>& fails, int tries, int& tried);
