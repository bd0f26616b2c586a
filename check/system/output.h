// What a run keeps of standard output: long runs of one byte counted, not held.
#pragma once

#include "system/setup.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// `text` as a run's output holds it: its long runs of one byte (within
// `runs_counted` bytes) cut to their first `run_held` bytes, counted in `runs`.
std::string as_held(
    std::string_view text, std::size_t runs_counted, std::vector<LongRun>* runs = nullptr);

// How much a run wrote to standard output, the long runs counted in.
struct Written {
    std::size_t bytes = 0;
    std::size_t lines = 0;   // line feeds, and a last line without one
    std::size_t counted = 0; // of the bytes, in long runs: counted, not held
};
Written output_written(const Observation& seen);
// Of a run's lines, those in long runs of line feeds before held line `k` (from 0).
std::size_t counted_lines_before(const Observation& seen, std::size_t k);

// Of `runs`, counted in `held`, those within `line` (a line of `held`), at bytes
// of the line; not runs of line feeds, which are lines of their own.
std::vector<LongRun> runs_within(
    std::string_view held, std::string_view line, const std::vector<LongRun>& runs);

// Adds `n` bytes of standard output to `out`, with the long runs that a
// setup lets be counted (`runs_counted` bytes of them) counted in `left_out`.
void take_output(std::string& out, std::vector<LongRun>& left_out, std::size_t runs_counted,
    const char* data, std::size_t n);
