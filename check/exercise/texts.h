// The fixed texts of a run, and the transcript that they make around a name
// and a verdict. Below both the case table and the model of the two reads, so
// that each can use them without the other.
#pragma once

#include "system/runner.h"

#include <string>

extern const std::string hello_world;  // "Hello World!\n", the greeting
extern const std::string loop_line;    // "Message loop!\n"
constexpr int loop_lines = 11;         // of the message loop
extern const std::string name_prompt;  // "INPUT NAME:\n"
extern const std::string hello_start;  // "Hello ", before the name
extern const std::string count_prompt; // "INPUT LOOP COUNT:\n"
extern const std::string bad;          // the verdict on a count that is not valid
extern const std::string ok_start;     // the verdict on a valid count, before the count
extern const std::string closing;      // "WORKSHEET COMPLETE!\n"
constexpr int count_last = 30;         // the count goes from 0 to this

// The verdict on a valid count.
std::string ok(const std::string& count);
// The line of the count for `x`: "FIZZ! 3\n".
std::string count_line(int x);

// The transcript of a run that greets `name` and gives `verdict`, as written
// with bare line feeds.
std::string transcript(const Bytes& name, const std::string& verdict);
// The typical transcript up to and including `text`.
std::string through(const std::string& text);
// `text` with CR LF for each line feed.
std::string crlf(const std::string& text);
