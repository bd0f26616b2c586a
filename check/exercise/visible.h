// The one way of making bytes visible: every byte that came from a program, or
// from the input it was given, passes through visible() before it is shown.
#pragma once

#include "system/setup.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// `bytes` as printable text: C-style escapes for control bytes, backslash and
// double quote (\0, \r, \t, \", \\, \x1b), and \xNN for each byte that is not
// part of valid UTF-8 (and for characters that could act in a terminal or a
// document, or that look like nothing or like a space: C1 controls, direction
// overrides, zero-width and other format characters, tags, other spaces).
// Line feeds become \n unless `keep_line_feeds`. The result is valid UTF-8
// with no control character.
std::string visible(std::string_view bytes, bool keep_line_feeds = false);

// The bytes of a long line to show, about `width` columns around `column`.
struct Window {
    std::size_t from;
    std::size_t to;
};
Window window(std::string_view line, std::size_t column, std::size_t width);

// The bytes of a line left out before and after a window: of the line as held,
// and of the long runs that were counted instead of held (`counted`, at bytes
// of the held line), which a line of a name of 64 MiB has most of its bytes in.
struct Unshown {
    std::size_t before;
    std::size_t after;
};
Unshown unshown(std::string_view line, Window w, const std::vector<LongRun>& counted);

std::string bytes_word(std::size_t n);                // "1 byte", "2 bytes"
std::string counted(std::size_t n, const char* word); // "1 line", "2 lines"
std::size_t columns(std::string_view text);           // of UTF-8 text: one for each character

// A line of output, quoted and escaped; cut to about `width` columns around
// `column` with the number of bytes left out said outside the quotes (those of
// its runs that were counted too). Sets `caret` to the column under `column`.
std::string shown(std::string_view line, std::size_t column, std::size_t width, std::size_t& caret,
    const std::vector<LongRun>& counted = {});

// The output of visible() with its double quotes as they were (\" back to "),
// for formats that escape them in their own way (markup, YAML).
std::string plain_quotes(const std::string& shown);

// What escape_markup() writes as a reference besides & < and >.
struct Escaped {
    bool quotes = true;    // " and ', as an attribute's value needs; text between tags does not
    bool backtick = false; // ` , where backticks on a page are only the report's own
};

// `text` with & < > (and what `also` says) written as references, for XML and HTML alike.
std::string escape_markup(std::string_view text, Escaped also = {});
