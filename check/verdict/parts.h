// The parts of a run that a check's points are shared over: the six sections
// of its transcript, its line ends, and how it ran. A check still passes only
// when all of it is right; a failed one keeps the points of the parts it got
// right, so that one mistake costs the share of what it breaks in each check
// that shows it, not every check's whole points.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class Part : unsigned {
    greeting,
    message_loop,
    name,          // the prompt for the name, and its greeting
    count_verdict, // the prompt for the loop count, and its verdict
    count,         // the count from 0 to 30
    closing_line,
    line_ends,
    run, // its exit, standard error and prompts in time: all that is not the transcript
};
constexpr std::size_t part_count = 8;
using Parts = std::bitset<part_count>;

// What a part is worth beside the others in a check.
double part_weight(Part p);
// "the message loop"
const char* part_name(Part p);

struct PartsSeen {
    Parts judged; // the parts that the check looks at
    Parts broken; // of those, the ones the run got wrong
};

// The sections of the transcript (and its line ends) that `seen` gets wrong
// against `expected`: each section is looked for, in order, as its own block
// of lines; lines out of place count against the section they stand in (or
// beside). `judged` is every section that `expected` holds, and the line ends.
// Lines that are one of `typed` (a terminal's echo of what was typed, which
// lands where the typing met the output) are left out on both sides.
PartsSeen transcript_parts(
    std::string_view expected, std::string_view seen, const std::vector<std::string>& typed = {});

// A line without the line feed and carriage returns at its end.
std::string_view without_line_end(std::string_view line);

// What each line of an expected transcript is.
enum class LineIs {
    greeting,
    loop,
    asks_name,
    echo, // what a terminal shows of the input
    name_greeting,
    asks_count,
    verdict,
    count,
    closing_line,
    blank,
};

// What each line of `want`, an expected transcript, is.
std::vector<LineIs> lines_are(const std::vector<std::string_view>& want);
// A line's kind in words ("the greeting of the name"); `line` tells the two verdicts apart.
std::string line_name(LineIs part, std::string_view line);
