// Bytes made safe to show: visible() for a terminal or a text report,
// escape_markup() for XML and HTML, and the window of a long line around its
// first difference.
#include "exercise/visible.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

std::string hex(unsigned char u)
{
    std::array<char, 8> s{};
    std::snprintf(s.data(), s.size(), "\\x%02x", u);
    return s.data();
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 if none.
std::size_t utf8_length(std::string_view s, unsigned& code)
{
    const auto u = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    if (u >= 0xc2 && u <= 0xdf) {
        n = 2;
        code = u & 0x1fU;
    } else if (u >= 0xe0 && u <= 0xef) {
        n = 3;
        code = u & 0x0fU;
    } else if (u >= 0xf0 && u <= 0xf4) {
        n = 4;
        code = u & 0x07U;
    } else {
        return 0;
    }
    if (s.size() < n) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xc0U) != 0x80) {
            return 0;
        }
        code = (code << 6U) | (c & 0x3fU);
    }
    const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return overlong || surrogate || code > 0x10ffff ? 0 : n;
}

// Characters that are valid but could act, or that show as nothing or as a
// plain space, so that two different lines would look the same: C1 controls,
// format characters (direction marks, overrides and isolates, zero-width
// spaces and joiners, invisible operators, the byte order mark, interlinear
// annotations, tags), fillers, spaces other than U+0020, line and paragraph
// separators, and the two that XML does not allow.
bool acts(unsigned code)
{
    static const std::array<std::array<unsigned, 2>, 22> ranges{{{0x80, 0xa0}, {0xad, 0xad},
        {0x34f, 0x34f}, {0x61c, 0x61c}, {0x115f, 0x1160}, {0x1680, 0x1680}, {0x180b, 0x180f},
        {0x2000, 0x200f}, {0x2028, 0x202f}, {0x205f, 0x206f}, {0x3000, 0x3000}, {0x3164, 0x3164},
        {0xfe00, 0xfe0f}, {0xfeff, 0xfeff}, {0xffa0, 0xffa0}, {0xfff9, 0xfffb}, {0xfffe, 0xffff},
        {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff}, {0x600, 0x605},
        {0x6dd, 0x6dd}}};
    return std::any_of(ranges.begin(), ranges.end(),
        [&](const std::array<unsigned, 2>& r) { return code >= r[0] && code <= r[1]; });
}

} // namespace

std::string visible(std::string_view bytes, bool keep_line_feeds)
{
    std::string s;
    s.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            unsigned code = 0;
            const std::size_t n = utf8_length(bytes.substr(i), code);
            if (n == 0 || acts(code)) {
                for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k) {
                    s += hex(static_cast<unsigned char>(bytes[i + k]));
                }
                i += std::max<std::size_t>(n, 1);
            } else {
                s.append(bytes.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '\\':
            s += "\\\\";
            break;
        case '"':
            s += "\\\"";
            break;
        case '\0': // not \0 before a digit, which would read as one escape with it
            s += i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9' ? "\\x00"
                                                                                    : "\\0";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        case '\v':
            s += "\\v";
            break;
        case '\f':
            s += "\\f";
            break;
        case '\n':
            s += keep_line_feeds ? "\n" : "\\n";
            break;
        default:
            s += u < 0x20 || u == 0x7f ? hex(u) : std::string(1, c);
        }
        ++i;
    }
    return s;
}

// Columns that `text` takes: one for each character.
std::size_t columns(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80; }));
}

std::string counted(std::size_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string bytes_word(std::size_t n)
{
    return counted(n, "byte");
}

Window window(std::string_view line, std::size_t column, std::size_t width)
{
    // Escapes take at most four columns a byte: a window of bytes that fits.
    std::size_t from = 0;
    std::size_t to = line.size();
    if (line.size() > width / 4 && visible(line).size() > width) {
        const std::size_t span = width * 2 / 3;
        from = column > span * 2 / 3 ? column - span * 2 / 3 : 0;
        while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xc0U) == 0x80) {
            --from; // not inside a character
        }
        to = std::min(line.size(), from + span);
        while (to < line.size() && (static_cast<unsigned char>(line[to]) & 0xc0U) == 0x80) {
            ++to;
        }
    }
    return {from, to};
}

Unshown unshown(std::string_view line, Window w, const std::vector<LongRun>& counted)
{
    Unshown out{w.from, line.size() - w.to};
    // A run that ends within the window has its held end shown: being of one
    // byte, the bytes counted of it are as well before the window.
    for (const LongRun& r : counted) {
        (w.from > 0 && r.at < w.to ? out.before : out.after) += r.more;
    }
    return out;
}

std::string shown(std::string_view line, std::size_t column, std::size_t width, std::size_t& caret,
    const std::vector<LongRun>& counted)
{
    const auto [from, to] = window(line, column, width);
    const Unshown out = unshown(line, {from, to}, counted);
    std::string s;
    if (out.before > 0) {
        s += "[" + bytes_word(out.before) + " before] ";
    }
    s += '"';
    caret = columns(s) + columns(visible(line.substr(from, column - std::min(column, from))));
    s += visible(line.substr(from, to - from)) + '"';
    if (out.after > 0) {
        s += " [and " + bytes_word(out.after) + " more]";
    }
    return s;
}

std::string escape_markup(std::string_view text, Escaped also)
{
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        if (c == '&') {
            s += "&amp;";
        } else if (c == '<') {
            s += "&lt;";
        } else if (c == '>') {
            s += "&gt;";
        } else if (c == '"' && also.quotes) {
            s += "&quot;";
        } else if (c == '\'' && also.quotes) {
            s += "&#39;";
        } else if (c == '`' && also.backtick) {
            s += "&#96;";
        } else {
            s += c;
        }
    }
    return s;
}

std::string plain_quotes(const std::string& shown)
{
    std::string s;
    s.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size()) {
            if (shown[i + 1] != '"') {
                s += shown[i];
            }
            s += shown[++i];
        } else {
            s += shown[i];
        }
    }
    return s;
}
