// The reports. Every byte that came from the program, or from the input it
// was given, passes through visible() before it is written anywhere.
#include "report.h"

#include "formats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Gives four characters for one byte: a backslash, an x and two lower-case digits, so 0x1b comes
// out as \x1b. Four is also the longest escape that visible() makes of one byte, which window()
// counts on.
std::string hex(unsigned char u)
{
    std::array<char, 8> s{};
    std::snprintf(s.data(), s.size(), "\\x%02x", u);
    return s.data();
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 if none.
std::size_t utf8_length(std::string_view s, unsigned& code)
{
    // Reads the first byte untested, so `s` must not be empty; visible() calls this only while
    // bytes are left.
    const auto u = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    // The lead byte fixes the length, and its mask keeps the bits that belong to the code. 0xc0
    // and 0xc1 could start only overlong forms, and a lead above 0xf4 only codes past 0x10ffff, so
    // neither is accepted.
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
    // A character cut off by the end of the text is not valid; the test also keeps the loop below
    // inside `s`.
    if (s.size() < n) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xc0U) != 0x80) {
            return 0;
        }
        // Each further byte adds its low six bits. For e2 82 ac the code goes from 0x2 to 0x82 to
        // 0x20ac.
        code = (code << 6U) | (c & 0x3fU);
    }
    // Two-byte forms need no overlong test, since a lead of at least 0xc2 already gives 0x80 or
    // more. e0 80 80 passes the byte tests but decodes to 0, and is refused here. `code` stays set
    // even when 0 is returned, so a caller must look at the length first.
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
    // Each pair is a first and a last code, both included. The order of the pairs does not matter,
    // since the search stops at whichever one matches, but the size in the type must grow with the
    // table.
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

// Walks the bytes once: those below 0x80 go through the switch, the rest are decoded as UTF-8 and
// either copied whole or written as hex escapes. What comes out is valid UTF-8 without control
// characters, save line feeds when `keep_line_feeds` asks for them, and can stand between double
// quotes. It must be applied once: a second pass would double the backslashes of the first.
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
                // An invalid sequence costs one byte, and decoding starts again at the next, so a
                // good character right after a stray byte is still shown. A valid character that
                // acts() names is escaped in full: U+200B becomes \xe2\x80\x8b.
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
        // Doubled, so that a backslash the program wrote cannot be mistaken for the start of an
        // escape made here.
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
            // The control characters without a short form, and 0x7f, become hex; what is left is
            // printable ASCII and stays as it is.
            s += u < 0x20 || u == 0x7f ? hex(u) : std::string(1, c);
        }
        ++i;
    }
    return s;
}

namespace {

// Columns that `text` takes: one for each character.
std::size_t columns(std::string_view text)
{
    // Counts the bytes that do not continue a UTF-8 character. That equals the number of
    // characters only for valid text, which is why callers pass what visible() returned.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80; }));
}

// Adds an s for any number but 1, so 0 gives "0 bytes"; `word` must be one that forms its plural
// that way.
std::string counted(std::size_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

std::string bytes_word(std::size_t n)
{
    return counted(n, "byte");
}

// Returns the range of bytes to show, `from` included and `to` not. A line that fits is taken
// whole; otherwise a stretch around `column` is chosen, so that the place of a difference stays in
// view.
Window window(std::string_view line, std::size_t column, std::size_t width)
{
    // Escapes take at most four columns a byte: a window of bytes that fits.
    std::size_t from = 0;
    std::size_t to = line.size();
    // The first test is the cheap one: a line of at most a quarter of the width fits even if each
    // byte becomes a four-column escape, so it need not be escaped to find out. The size compared
    // is in bytes, which is never less than the columns.
    if (line.size() > width / 4 && visible(line).size() > width) {
        const std::size_t span = width * 2 / 3;
        // About two thirds of the stretch lie before the column and one third after it. With a
        // width of 100 the span is 66 and 44 bytes come before: column 200 of a long line gives
        // 156 to 222, before either end is moved to the edge of a character.
        from = column > span * 2 / 3 ? column - span * 2 / 3 : 0;
        while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xc0U) == 0x80) {
            --from; // not inside a character
        }
        to = std::min(line.size(), from + span);
        // Moves the end forward past continuation bytes, so that the last character is not split
        // and then shown as hex escapes.
        while (to < line.size() && (static_cast<unsigned char>(line[to]) & 0xc0U) == 0x80) {
            ++to;
        }
    }
    return {from, to};
}

// Quotes the part of `line` that window() picks and says outside the quotes how many bytes were
// left off at either end. `caret` is set to the column, within the returned text, at which byte
// `column` of the line appears.
std::string shown(std::string_view line, std::size_t column, std::size_t width, std::size_t& caret)
{
    const auto [from, to] = window(line, column, width);
    std::string s;
    if (from > 0) {
        s += "[" + bytes_word(from) + " before] ";
    }
    s += '"';
    // Counted on the escaped text, because an escape is wider than its byte. For the line ab"cd
    // and column 3, the opening quote takes 1 column and ab\" takes 4, so the caret is 5. The note
    // about bytes before, if there is one, is already in `s` and so is counted too.
    caret = columns(s) + columns(visible(line.substr(from, column - std::min(column, from))));
    s += visible(line.substr(from, to - from)) + '"';
    if (to < line.size()) {
        s += " [and " + bytes_word(line.size() - to) + " more]";
    }
    return s;
}

// Makes text fit for XML content and for attribute values in either kind of quote. One pass over
// the input, so the & of an entity written here is not escaped again. Control characters pass
// unchanged, so text from a program has to go through visible() first.
std::string escape_markup(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&#39;";
            break;
        default:
            s += c;
        }
    }
    return s;
}

// Puts each result in exactly one of the three counts, so that they add up to the number of
// results. The failure mark of status_look() is asked first, then the skip status, and what
// remains has passed.
Counts count(const std::vector<Checked>& results)
{
    Counts n;
    for (const Checked& r : results) {
        const bool skipped = r.v.status == Status::skip;
        const bool failed = status_look(r.v.status).failure;
        ++(failed ? n.failed : skipped ? n.skipped : n.passed);
    }
    return n;
}

std::string summary_line(const Counts& n)
{
    return std::to_string(n.passed) + " passed, " + std::to_string(n.failed) + " failed, " +
        std::to_string(n.skipped) + " skipped";
}

namespace {

// wrapped() breaks its lines at this width too, while describe() allows an input four times as
// much.
constexpr std::size_t width = 100;     // of a shown line of output
constexpr std::size_t shown_lines = 8; // of standard error, or of a hung program's output

// Bytes in the input's own terms: a long run of one byte is counted, not shown.
std::string describe(const Bytes& b)
{
    std::size_t caret = 0;
    std::string s;
    // Empty input is still shown, as "", so that the reader sees that nothing was sent. A head
    // that is empty before a long run is left out, and the text then begins with the count.
    if (!b.head.empty() || b.fill == 0) {
        s += shown(b.head, 0, 4 * width, caret);
    }
    // A head of 1, a fill of 5000 bytes of a and a tail of z read: "1", then 5000 bytes of "a",
    // then "z".
    if (b.fill > 0) {
        s += (s.empty() ? "" : ", then ") + bytes_word(b.fill) + " of \"" +
            visible(std::string(1, b.with)) + "\"";
    }
    if (!b.tail.empty()) {
        s += ", then " + shown(b.tail, 0, 4 * width, caret);
    }
    return s;
}

// Words of ours, wrapped at the width with `indent` before each line; never
// inside a quoted text or `code`.
std::string wrapped(const std::string& text, const std::string& first, const std::string& indent)
{
    // `line` is the length of the current line in bytes, `first` included. The result ends in a
    // line feed even when `text` is empty.
    std::string s = first;
    std::size_t line = first.size();
    bool quoted = false;
    bool code = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        // A word runs to the next space that is outside both quotes and backticks, so a quoted
        // text with spaces moves to the next line as a whole. Each of the two marks is plain text
        // while the other is open, and a backslash takes the next character with it.
        while (end < text.size() && (text[end] != ' ' || quoted || code)) {
            quoted = text[end] == '"' && !code ? !quoted : quoted;
            code = text[end] == '`' ? !code : code;
            end += text[end] == '\\' && end + 1 < text.size() ? 2U : 1U; // \" is inside
        }
        const std::size_t word = end - start;
        // A break is made only when something already stands after the indent; otherwise a word
        // longer than the width would leave an empty line before it. Such a word is not cut but
        // runs past the width.
        if (line > indent.size() && line + 1 + word > width) {
            s += "\n" + indent;
            line = indent.size();
        } else if (line > first.size() || start > 0) {
            s += ' ';
            ++line;
        }
        s.append(text, start, word);
        line += word;
        start = end + 1;
    }
    return s + "\n";
}

// Right-aligns the number in eight columns, so 12 gets six spaces before it. The test on the size
// keeps the unsigned subtraction from wrapping for a longer number, which then just pushes its
// text to the right.
std::string numbered(std::size_t number, const std::string& text)
{
    std::string n = std::to_string(number);
    return std::string(n.size() < 8 ? 8 - n.size() : 0, ' ') + n + " | " + text + "\n";
}

// Uses the margin of numbered(), so that the expected and actual lines stand under the numbered
// lines before them. The label "expected" fills the eight columns exactly; an empty label gives
// the margin for the caret's line.
std::string labelled(const char* label, const std::string& text)
{
    const std::string l(label);
    return std::string(l.size() < 8 ? 8 - l.size() : 0, ' ') + l + " | " + text + "\n";
}

// Some lines of `text`, numbered: from line `first` (from 0), at most `n`.
std::string some_lines(std::string_view text, std::size_t first, std::size_t n, const char* indent)
{
    // Numbers are printed from 1 although `first` counts from 0. A text with fewer lines than
    // asked for gives what it has, and a `first` past the end gives "".
    const auto all = lines(text);
    std::string s;
    std::size_t caret = 0;
    for (std::size_t k = first; k < all.size() && k < first + n; ++k) {
        s += indent + numbered(k + 1, shown(all[k], 0, width, caret));
    }
    return s;
}

// Needs v.diff to be set, which details() tests before it calls. Up to two lines before the
// difference are shown once, then the differing line from both sides with a mark below.
std::string difference(const Verdict& v)
{
    const auto want = lines(v.expected);
    const auto got = lines(v.seen.out);
    const std::size_t k = v.diff->line;
    std::string s = "    expected and actual output, from line " +
        std::to_string(k + 1 > 2 ? k - 1 : 1) + " (line " + std::to_string(k + 1) +
        " differs at byte " + std::to_string(v.diff->column + 1) + "):\n";
    // These lines are read from the expected output without a test of its size, so the difference
    // may lie at most one line past its end.
    for (std::size_t j = k > 2 ? k - 2 : 0; j < k; ++j) {
        std::size_t caret = 0;
        s += "    " + numbered(j + 1, shown(want[j], 0, width, caret));
    }
    // One caret for each side: the mark is placed by the expected line, and that of the actual
    // line is not used.
    std::size_t caret = 0;
    std::size_t ignored = 0;
    s += "    " +
        labelled("expected",
            k < want.size() ? shown(want[k], v.diff->column, width, caret)
                            : "(the end of the output)");
    s += "    " +
        labelled("actual",
            k < got.size() ? shown(got[k], v.diff->column, width, ignored)
                           : "(the end of the output)");
    // When one output ended before this line there is no byte to compare with, so no mark is
    // drawn.
    if (k < want.size() && k < got.size()) {
        s += "    " + labelled("", std::string(caret, ' ') + "^");
    }
    // Said when the differing line is the last of the actual output and lacks its line feed, which
    // may be the whole difference and is easy to miss in the quoted line.
    if (k + 1 == got.size() && !got[k].empty() && got[k].back() != '\n') {
        s += "    (the output ends there, with no line feed)\n";
    }
    return s;
}

// Collects what is unusual about how the program was run, joined by "; ". It returns "" for a
// plain run, and details() then leaves out the "with" line.
std::string setting(const Case& c)
{
    std::vector<std::string> parts;
    const Setup& s = c.setup;
    if (!s.args.empty()) {
        std::string a = "arguments:";
        // Each argument has its own quotes, so that one with a space in it is not read as two, and
        // an empty one still shows.
        for (const std::string& arg : s.args) {
            a += " \"" + visible(arg) + "\"";
        }
        parts.push_back(a);
    }
    if (!s.locale.empty()) {
        parts.push_back("LC_ALL=" + visible(s.locale));
    }
    switch (s.out) {
    case Output::full:
        parts.emplace_back("standard output on /dev/full");
        break;
    case Output::closed:
        parts.emplace_back("standard output not open");
        break;
    case Output::broken:
        parts.emplace_back("standard output a pipe that nobody reads");
        break;
    // The usual case, so nothing is said.
    case Output::pipe:
        break;
    }
    if (s.sigpipe_ignored) {
        parts.emplace_back("SIGPIPE ignored");
    }
    // The limit is held in bytes, and the shift gives whole MiB: 268435456 reads as 256 MiB. 0
    // stands for no limit and is not mentioned.
    if (s.address_limit > 0) {
        parts.push_back(std::to_string(s.address_limit >> 20) + " MiB of address space");
    }
    for (const std::string& var : s.environment) {
        parts.push_back(visible(var));
    }
    std::string all;
    for (const std::string& p : parts) {
        all += (all.empty() ? "" : "; ") + p;
    }
    return all;
}

// What went wrong in a check, with `hint` (a finding's); `of` names the check
// when the lines stand for a finding.
std::string details(const Checked& r, const std::string& hint, const std::string& of = "")
{
    const Verdict& v = r.v;
    // A verdict may point to the case that was really run, and that one is then described instead
    // of the check's own. `r.c` is needed only where there is no such pointer.
    const Case& c = v.ran != nullptr ? *v.ran : *r.c;
    std::string s;
    // An error has only its summary to tell: input, output and hint are left out.
    if (v.status == Status::error) {
        return "    " + v.summary + "\n";
    }
    s += "    input" + (of.empty() ? "" : " of " + of) + ": " + describe_input(c) + "\n";
    const std::string set = setting(c);
    if (!set.empty()) {
        s += "    with " + set + "\n";
    }
    for (const std::string& p : v.problems) {
        s += wrapped(p, "    ", "    ");
    }
    if (v.diff) {
        s += difference(v);
    }
    const Observation& seen = v.seen;
    if (seen.timed_out || seen.flooded) {
        const auto out = lines(seen.out);
        const std::size_t first = out.size() > shown_lines ? out.size() - shown_lines : 0;
        std::size_t left_out = 0; // long runs of one byte, counted, not held
        for (const LongRun& piece : seen.left_out) {
            // Added to the bytes held, so that the size reported is what the program wrote and not
            // just what was kept.
            left_out += piece.more;
        }
        s += "    its output up to then: " + bytes_word(seen.out.size() + left_out) + " in " +
            counted(out.size(), "line") +
            (left_out > 0 ? " (" + bytes_word(left_out) +
                        " of long runs of one byte counted, "
                        "not kept: each shows as its first MiB)"
                          : "") +
            (first > 0 ? "; the last " + std::to_string(shown_lines) + " lines:\n" : ":\n");
        s += some_lines(seen.out, first, shown_lines, "    ");
    }
    // Of standard error the first lines are shown, unlike the output above, and this is done for
    // runs that ended by themselves too.
    if (!seen.err.empty()) {
        const auto err = lines(seen.err);
        s += "    standard error: " + bytes_word(seen.err.size()) + " in " +
            counted(err.size(), "line") +
            (err.size() > shown_lines ? "; the first " + std::to_string(shown_lines) + ":\n"
                                      : ":\n");
        s += some_lines(seen.err, 0, shown_lines, "    ");
    }
    if (!hint.empty()) {
        s += wrapped(hint, "    hint: ", "          ");
    }
    return s;
}

// The hints of a run's own, such as a locale's.
std::string run_hints(const Verdict& v)
{
    std::string s;
    for (const std::string& h : v.hints) {
        s += (s.empty() ? "" : " ") + h;
    }
    return s;
}

// A failure's hint: its finding's, or the run's own.
std::string hint_of(const Checked& r, const Diagnosis& d, std::size_t i)
{
    // `d.of` runs parallel to the results and holds the number of a finding counted from 1, with 0
    // for none; hence the subtraction before the list is indexed.
    return d.of[i] > 0 ? d.findings[d.of[i] - 1].hint : run_hints(r.v);
}

// A failure's details for a machine report, led by its finding.
std::string message(const Checked& r, const Diagnosis& d, std::size_t i)
{
    // The title comes first, so that each of several failures with one cause names the same
    // finding even when it is read alone. Without a finding the details stand by themselves.
    const std::size_t n = d.of[i];
    return (n > 0 ? "finding " + std::to_string(n) + ": " + d.findings[n - 1].title + "\n" : "") +
        details(r, hint_of(r, d, i));
}

} // namespace

std::string describe_input(const Case& c)
{
    const Setup& s = c.setup;
    // Comes first because the steps do not matter when there is no standard input to send them to.
    if (s.input_closed) {
        return "none: standard input not open";
    }
    std::string text;
    for (const Step& step : s.steps) {
        std::string part = describe(step.send);
        // A step that waits names the text it waited for, as in: "3\n", then "4\n" once the output
        // held "Next: ".
        if (!step.await.empty()) {
            part += (s.terminal ? " typed once the terminal showed " : " once the output held ") +
                std::string("\"") + visible(step.await) + "\"";
        }
        text += (text.empty() ? "" : ", then ") + part;
    }
    if (s.terminal) {
        return text + ", at a terminal";
    }
    return text +
        (s.hold_open ? ", with standard input then held open" : ", then the end of the input");
}

// Gives one note for the whole run, quoting the first warning found, or "" when no check had one
// or there is no command. `path` is the file that the command's first word led to.
std::string shell_note(const std::vector<Checked>& results, const std::vector<std::string>& command,
    const std::string& path)
{
    const auto warned = std::find_if(results.begin(), results.end(),
        [](const Checked& r) { return !r.v.shell_warning.empty(); });
    if (warned == results.end() || command.empty()) {
        return "";
    }
    const std::string& first = command.front();
    // A bare name does not tell which file was run, so its path is added; a word with a slash
    // already says it.
    const std::string script = first.find('/') == std::string::npos
        ? visible(first) + " is " + visible(path) + ", one"
        : visible(first) + " is one";
    // A version manager's shims (pyenv's, rbenv's, ...) are such scripts: it
    // names the program that a shim starts.
    std::string instead = "for pyenv's python3, worksheet-check \"$(pyenv which python3)\" "
                          "worksheet.py";
    // For /opt/.pyenv/shims/python3 the last "/shims/" is at 11, the folder before it is .pyenv,
    // and without its dot that gives "$(pyenv which python3)". The test for above 0 keeps `shims -
    // 1` from wrapping.
    const std::size_t shims = path.rfind("/shims/");
    if (shims != std::string::npos && shims > 0) {
        const std::size_t from = path.rfind('/', shims - 1) + 1;
        std::string manager = path.substr(from, shims - from);
        manager.erase(0, manager.find_first_not_of('.'));
        instead = "worksheet-check \"$(" + visible(manager) + " which " +
            visible(path.substr(shims + 7)) + ")\"";
        // Starts at 1: the first word is replaced by the substitution, and the arguments are
        // repeated after it.
        for (std::size_t k = 1; k < command.size(); ++k) {
            instead += " " + visible(command[k]);
        }
    }
    return wrapped("standard error held a shell's own warnings, such as \"" +
            visible(warned->v.shell_warning) +
            "\", which were left out of every check: they come from a shell script in front "
            "of the program (" +
            script +
            "), not from the program. To check the program itself, give the command "
            "that the script runs: " +
            instead + ".",
        "note: ", "      ");
}

// Names the checks of a finding, with a whole group shortened to one phrase. It takes runs of
// neighbours in `f.checks` that share a group, so a group is shortened only if its checks stand
// next to each other there.
std::string finding_checks(const std::vector<Checked>& results, const Finding& f)
{
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < f.checks.size();) {
        const std::string& group = results[f.checks[k]].c->group;
        std::size_t in_group = 0;
        for (const Checked& r : results) {
            // Counts the group over all results, passed and skipped ones too. If four of five
            // checks are in the finding, their four names are listed; only with all five does it
            // say "every check in".
            in_group += r.c->group == group ? 1U : 0U;
        }
        std::size_t here = k;
        while (here < f.checks.size() && results[f.checks[here]].c->group == group) {
            ++here;
        }
        // Groups of one or two are named check by check, which is as short and tells more.
        if (here - k == in_group && in_group > 2) {
            parts.push_back("every check in " + group + " (" + std::to_string(in_group) + ")");
        } else {
            for (std::size_t j = k; j < here; ++j) {
                parts.push_back(results[f.checks[j]].c->id);
            }
        }
        k = here;
    }
    std::string s;
    for (const std::string& p : parts) {
        s += (s.empty() ? "" : ", ") + p;
    }
    return s;
}

// Returns "" without findings. Otherwise it ends with the heading of the list of checks, so the
// text from text_item() has to follow it.
std::string text_findings(const std::vector<Checked>& results, const Diagnosis& d)
{
    if (d.findings.empty()) {
        return "";
    }
    std::string s = "Findings:\n";
    for (std::size_t n = 0; n < d.findings.size(); ++n) {
        const Finding& f = d.findings[n];
        const std::string number = std::to_string(n + 1) + ". ";
        s += wrapped(f.title, number, "    ");
        s += wrapped(finding_checks(results, f),
            "    " + std::string(f.checks.size() == 1 ? "check" : "checks (") +
                (f.checks.size() == 1 ? ": " : std::to_string(f.checks.size()) + "): "),
            "    ");
        const Checked& example = results[f.shown];
        // One check's details stand for the whole finding, so its name is given when the finding
        // has more than one.
        s += details(example, f.hint, f.checks.size() == 1 ? "" : example.c->id);
    }
    return s + "Checks:\n";
}

// `finding` is the number of the finding that explains this check, from 1, or 0 for none.
std::string text_item(const Checked& r, bool colour, std::size_t finding)
{
    const auto paint = [&](const char* code, const std::string& word) {
        return colour ? std::string("\x1b[") + code + "m" + word + "\x1b[0m" : word;
    };
    const StatusLook& look = status_look(r.v.status);
    std::string s = paint(look.colour, look.word) + " " + r.c->id + ": " + r.c->description;
    if (r.v.status == Status::skip) {
        return s + " (skipped: " + r.v.summary + ")\n";
    }
    // A failure that belongs to a finding gets one line that points to it, since text_findings()
    // has told the details. An error does not take this way and shows its own below.
    if (r.v.status == Status::fail && finding > 0) {
        return paint(look.colour, look.word) + " " + r.c->id + ": finding " +
            std::to_string(finding) + "\n";
    }
    if (r.v.status == Status::pass && !r.v.note.empty()) {
        s += " (" + r.v.note + ")";
    }
    s += "\n";
    if (r.v.status != Status::pass) {
        // No finding has been named for this check, so the hints are those of the run itself.
        s += details(r, run_hints(r.v));
    }
    return s;
}

std::string text_error(const std::string& error, const std::string& log)
{
    // visible() has to come first: it escapes the quotes along with everything else, and
    // plain_quotes() then takes back the quotes alone. The other way round they would stay
    // escaped.
    std::string s = wrapped(plain_quotes(visible(error)), "ERROR ", "      ");
    if (!log.empty()) {
        const auto all = lines(log);
        s += "    its output: " + bytes_word(log.size()) + " in " + counted(all.size(), "line") +
            (all.size() > 40 ? "; the last 40:\n" : ":\n");
        s += some_lines(log, all.size() > 40 ? all.size() - 40 : 0, 40, "    ");
    }
    return s;
}

namespace {

// Always three decimals, so 50 ms reads 0.050.
std::string seconds(Millis m)
{
    std::array<char, 32> s{};
    std::snprintf(s.data(), s.size(), "%.3f", static_cast<double>(m.count()) / 1000);
    return s.data();
}

constexpr std::size_t kept_output = std::size_t{64} << 10; // of the output put in a machine report

std::string output_of(const Verdict& v)
{
    const std::string& out = v.seen.out;
    // The output held may have been shortened before it came here; `output_size` then has the full
    // size, and the larger of the two is the true one.
    const std::size_t size = std::max(out.size(), v.output_size);
    // The limit is applied to the raw bytes, so the escaped text can be up to four times as long.
    // A character split by the cut comes out as hex escapes, not as invalid UTF-8.
    std::string s = visible(std::string_view(out).substr(0, kept_output), true);
    if (size > kept_output) {
        s += "\n[and " + bytes_word(size - kept_output) + " more, not shown]";
    }
    return s;
}

} // namespace

// Expects text from visible(), and gives text for places where it is not put between quotes.
std::string plain_quotes(const std::string& shown)
{
    std::string s;
    s.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // A backslash is read together with the character after it, so the second one of a doubled
        // backslash is not taken for the start of an escaped quote. The text \\\" becomes \\".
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

std::string junit(const Run& run)
{
    const std::vector<Checked>& results = run.results;
    const Diagnosis& d = run.diagnosis;
    const std::string& command = run.command;
    const Counts n = count(results);
    std::size_t errors = 0;
    Millis total{0};
    for (const Checked& r : results) {
        // Errors are counted apart because count() has them among the failed, while JUnit keeps
        // the two separate.
        errors += r.v.status == Status::error ? 1 : 0;
        total += r.v.took;
    }
    std::ostringstream s;
    // The totals have to match the elements below, so a run with an error of its own adds one to
    // the tests and to the errors. With three failed of which one is an error, it says failures 2
    // and errors 1. The time is the run's own where it is known, else the sum over the checks.
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites>\n<testsuite name=\"worksheet-check " << escape_markup(visible(command))
      << "\" tests=\"" << results.size() + (run.error.empty() ? 0 : 1) << "\" failures=\""
      << n.failed - errors << "\" errors=\"" << errors + (run.error.empty() ? 0 : 1)
      << "\" skipped=\"" << n.skipped << "\" time=\""
      << seconds(run.took.count() > 0 ? run.took : total) << "\">\n"
      << "  <properties>\n    <property name=\"score\" value=\"" << points(run.scores.earned)
      << "\"/>\n    <property name=\"max_score\" value=\"" << points(run.scores.worth)
      << "\"/>\n  </properties>\n";
    // An error of the whole run gets a test case of its own, so that a reader of the report sees
    // something failed even when there are no results.
    if (!run.error.empty()) {
        s << "  <testcase classname=\"worksheet-check\" name=\"nothing checked\" time=\"0.000\">\n"
          << "    <error message=\"" << escape_markup(plain_quotes(visible(run.error))) << "\">"
          << escape_markup(visible(run.log, true)) << "</error>\n  </testcase>\n";
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Checked& r = results[i];
        s << "  <testcase classname=\"worksheet-check." << escape_markup(r.c->group) << "\" name=\""
          << escape_markup(r.c->id) << "\" time=\"" << seconds(r.v.took) << "\">\n";
        // Markup is escaped last, on the finished text, so that no earlier step can touch the
        // entities.
        const std::string summary = escape_markup(plain_quotes(visible(r.v.summary)));
        switch (r.v.status) {
        case Status::pass:
            break;
        case Status::skip:
            s << "    <skipped message=\"" << summary << "\"/>\n";
            break;
        case Status::fail:
        case Status::error: {
            const char* tag = r.v.status == Status::fail ? "failure" : "error";
            // The message is not passed through visible() here: details() has escaped the
            // program's text in it already.
            s << "    <" << tag << " message=\"" << summary << "\">"
              << escape_markup(message(r, d, i)) << "</" << tag << ">\n";
            break;
        }
        }
        // A skipped check did not run, so it has no output to give.
        if (r.v.status != Status::skip) {
            s << "    <system-out>" << escape_markup(output_of(r.v)) << "</system-out>\n";
        }
        s << "  </testcase>\n";
    }
    s << "</testsuite>\n</testsuites>\n";
    return s.str();
}

namespace {

// Exercism's limits: the output of a test, in characters, and the whole file.
constexpr std::size_t output_chars = 500;
constexpr std::size_t file_bytes = 500'000;
constexpr const char* truncated = "\n\nOutput was truncated. Please limit to 500 chars.";

// The first `n` characters of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n)
{
    // Stops at the first byte of character n + 1, so that no character is split. For é!x and n = 2
    // it stops at byte 3, since é takes two bytes. A shorter text is returned whole.
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xc0U) != 0x80 && chars++ == n) {
            break;
        }
    }
    return text.substr(0, at);
}

// Whole numbers are written as integers, 3 and not 3.0. The test is made on the rounded value, the
// same that is written.
nlohmann::ordered_json amount(double p)
{
    const double r = rounded(p);
    return r == std::floor(r) ? nlohmann::ordered_json(static_cast<long long>(r))
                              : nlohmann::ordered_json(r);
}

std::string exercism_output(const Verdict& v)
{
    std::string all = output_of(v);
    // The limit is in characters, so text with accents is not cut early for its bytes.
    if (columns(all) <= output_chars) {
        return all;
    }
    const std::string note(truncated);
    // The note counts toward the limit: its 50 characters leave 450 for the output. It is plain
    // ASCII, so its size is also its number of characters.
    return first_chars(all, output_chars - note.size()) + note;
}

} // namespace

// Builds the document in memory, in the order in which the keys are set, and then shortens
// messages if the text is too long for one file.
std::string json(const Run& run)
{
    const std::vector<Checked>& results = run.results;
    const Diagnosis& d = run.diagnosis;
    const Counts n = count(results);
    nlohmann::ordered_json doc;
    doc["version"] = 3;
    // The run's own error outranks the checks. A run in which nothing failed is a pass, even if
    // all its checks were skipped.
    doc["status"] = !run.error.empty() ? "error" : n.failed > 0 ? "fail" : "pass";
    doc["message"] = run.error.empty()
        ? nlohmann::ordered_json(nullptr)
        : nlohmann::ordered_json(
              visible(run.error) + (run.log.empty() ? "" : "\n" + visible(run.log, true)));
    doc["command"] = visible(run.command);
    doc["summary"] = summary_line(n);
    doc["score"] = amount(run.scores.earned);
    doc["max_score"] = amount(run.scores.worth);
    nlohmann::ordered_json tests = nlohmann::ordered_json::array();
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Checked& r = results[i];
        nlohmann::ordered_json t;
        t["name"] = r.c->id;
        t["description"] = r.c->description;
        // Skipped checks go to a list of their own, with the reason but without status, output or
        // time, so `tests` holds only those that have a result.
        if (r.v.status == Status::skip) {
            t["message"] = visible(r.v.summary, true);
            skipped.push_back(t);
            continue;
        }
        t["status"] = status_look(r.v.status).exercism;
        // null for a pass; otherwise the same text as in the JUnit report.
        t["message"] = r.v.status == Status::pass ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(message(r, d, i));
        t["output"] = exercism_output(r.v);
        t["test_code"] = describe_input(r.v.ran != nullptr ? *r.v.ran : *r.c);
        t["time"] = static_cast<double>(r.v.took.count()) / 1000;
        tests.push_back(t);
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const Finding& f : d.findings) {
        nlohmann::ordered_json j;
        j["title"] = f.title;
        j["hint"] =
            f.hint.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.hint);
        nlohmann::ordered_json ids = nlohmann::ordered_json::array();
        for (const std::size_t i : f.checks) {
            ids.push_back(results[i].c->id);
        }
        j["checks"] = ids;
        const Verdict& v = results[f.shown].v;
        j["input"] = describe_input(v.ran != nullptr ? *v.ran : *results[f.shown].c);
        findings.push_back(j);
    }
    doc["findings"] = findings;
    doc["tests"] = tests;
    doc["skipped"] = skipped;
    // Everything is valid UTF-8 already (visible()); replace, should anything not be.
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Within the file's limit whatever the program wrote: the messages are
    // bounded, but there may be many of them; cut the longest until it fits.
    for (std::size_t keep = 4000; text.size() >= file_bytes && keep >= 250; keep /= 2) {
        for (auto& t : doc["tests"]) {
            const auto& m = t["message"];
            // Passed checks have null here, which has no string to measure.
            if (m.is_string() && m.get_ref<const std::string&>().size() > keep) {
                t["message"] = first_chars(m.get<std::string>(), keep) + " [cut short]";
            }
        }
        text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return text;
}

// True when the run was set up without error, wrote nothing to standard output and exited with a
// status other than 0. Standard error is not looked at, and a run that has `exited` unset does not
// count.
bool did_not_start(const Observation& first)
{
    return first.setup_error.empty() && first.out.empty() && first.exited && first.status != 0;
}
