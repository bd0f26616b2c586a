// The case table. Most rows are an input and the two lines that answer it; the
// rest of the transcript is the same on every run.
#include "exercise/cases.h"

#include "exercise/model.h"
#include "exercise/texts.h"
#include "exercise/visible.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

using namespace std::string_literals;

// add_locales appends this name to the platform's own list and recognises it again by comparing
// strings, so that the case gets the id "locale.unknown". It must stay a name that no real system
// could have installed.
const std::string unknown_locale = "xx_NOWHERE.UTF-8";
const std::vector<std::string> default_locales{"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"};

// Builds the exact bytes that a correct run shows. Away from a terminal that is the transcript
// alone, with CR LF on Windows. At a terminal the typed input shows up in the same stream, so each
// step's echo is put in behind the prompt it answers: after the name prompt, "Ada\n" adds the five
// bytes "Ada\r\n".
std::string expected(const Case& c, const Platform& platform)
{
    std::string text = transcript(c.name, c.verdict);
    if (!c.setup.terminal) {
        return platform.windows ? crlf(text) : text;
    }
    // A terminal shows line feeds as CR LF, and echoes what is typed at each prompt.
    text = crlf(text);
    // The place in the text up to which echoes are done. It only moves forward, so the search for
    // the next prompt starts behind the last echo and can't match typed bytes or an earlier
    // prompt.
    size_t at = 0;
    for (const Step& step : c.setup.steps) {
        std::string echo;
        for (const char k : step.send.str()) {
            if (k != '\x04') { // Ctrl-D ends the input and is not shown
                echo += k;
            }
        }
        // The awaited prompt has to occur in the text at or after this place, and in its CR LF
        // form, since the text is converted already; add_terminal therefore passes its prompts
        // through crlf(). An empty prompt matches right here, and the echo goes in with no move.
        at = text.find(step.await, at) + step.await.size();
        text.insert(at, crlf(echo));
        // Moves on by the length of the converted echo, not of the typed bytes: "7\n" was typed as
        // two bytes but takes up three. A lone Ctrl-D has an empty echo and leaves the place just
        // behind the prompt.
        at += crlf(echo).size();
    }
    return text;
}

namespace {

// One transcript row: the input, then the name and verdict that answer it.
struct Row {
    // Becomes the part of the case id after "transcript.", so it must be unique in the table.
    const char* id;
    Bytes input;
    Bytes name;
    std::string verdict;
    const char* description;
    // Must be one of the named hint constants below, not a literal with the same words:
    // add_transcript compares it by address to find the idioms that go with it. A row that leaves
    // it out has an empty hint and gets no idioms.
    const char* hint = "";
};

constexpr std::size_t mib = std::size_t{1} << 20;
// Eleven digits are past both 32-bit ranges, signed and unsigned, yet fit in 64 bits. The forty
// digits of the next constant are past 2^64 (20 digits) and 2^128 (39 digits) as well.
const std::string nines(11, '9');
const std::string many(40, '9');
const std::string long_count = [] { // 300 digits, with no run that a wrapping sum would keep
    std::string s;
    // Thirty passes of ten digits give exactly 300. The loop adds whole blocks, so a length that
    // is no multiple of ten would be overshot: 305 would give 310 digits.
    while (s.size() < 300) {
        s += "1234567890";
    }
    return s;
}();
// Unicode's white space in UTF-8, which is no white space to the reads.
const std::string unicode_spaces = [] { // U+2000 to U+200A
    std::string s;
    // The bounds hold whether char is signed or not: as signed values they run from -128 to -118,
    // as unsigned ones from 128 to 138. Either way the loop makes 11 characters of three bytes
    // each.
    for (char last = '\x80'; last <= '\x8a'; ++last) {
        // The s suffix makes this a string and a byte joined. With a plain literal, the + would
        // move a pointer by the value of the byte.
        s += "\xe2\x80"s + last;
    }
    return s;
}();
// None of these bytes is one of the six of white space, so a word that holds them must go on
// through them to the next real space.
const std::string unicode_other_white = "\xc2\x85\xe1\x9a\x80\xe2\x80\xa8\xe2\x80\xa9\xe2\x81\x9f";

// Every byte but the six of white space, as one word: on Windows without
// Ctrl-Z, which may end the input there (its own row).
std::string every_byte(bool windows)
{
    // The result has 250 bytes, or 249 on Windows, and starts with a NUL byte. It must be carried
    // as a std::string throughout, since anything that takes it as a C string would see an empty
    // name.
    std::string s;
    // The counter is an int because a char can't reach 256: with a char the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The view is made from a C string and so ends before the terminating NUL. The byte 0 is
        // therefore not found in it and stays in the word, where strchr() would have matched the
        // terminator and dropped it.
        if (std::string_view(" \t\n\v\f\r").find(c) == std::string_view::npos &&
            !(windows && c == '\x1a')) {
            s += c;
        }
    }
    return s;
}

// These hint texts are keys as well as messages: add_transcript picks the idioms by comparing a
// row's pointer with them. A new text with no branch there still gives its rows a hint, but no
// idioms, as is the case for end_hint.
const char* const whole_word =
    "The name is one word: read up to the first white space, not the whole line.";
const char* const number_read = "Read the count as a number: white space, a sign, then decimal "
                                "digits up to the first other byte.";
const char* const clamped = "A count past the 32-bit range is read as the nearest limit "
                            "(2147483647 or -2147483648).";
// Kept apart from the plain clamping hint because a clamp done too late passes those rows and
// fails these. 4294967303 summed in 32 bits is already 7 when it is compared with the limit, and 7
// looks like a valid count.
const char* const wraps = "A count past the 32-bit range is read as the nearest limit, however "
                          "many digits it has: stop adding digits once the value is past the "
                          "limit, so that no sum wraps around (2^64 + 7 is not 7).";
// The rows with this hint catch a digit buffer of fixed size. If only the first 64 bytes of
// seventy zeros and a 5 were kept, the value would be 0 and a valid count would be turned down.
const char* const any_length = "A count may have any number of digits, leading zeros too: read "
                               "them all, with no limit on how many.";
const char* const six_white = "White space is space, tab, line feed, vertical tab, form feed and "
                              "carriage return, and nothing else: every other byte is part of "
                              "the name, the bytes 0x1c to 0x1f and those of UTF-8 characters "
                              "(U+00A0, U+3000 and the like) too.";
const char* const end_hint = "Once the input has ended, nothing more is read: the name is "
                             "empty or what was read, and the count is 0.";

// How each language reads a word and a number as the worksheet does.
const Idioms word_read{"`std::cin >> name`", "read bytes up to the first `isspace()`",
    "take the first word of what was read (`split()`), not the whole line",
    "`Scanner.next()`, not `nextLine()`", "split the line at white space"};
// The five texts are for C++, C, Python, Java and JavaScript, in that order. They are matched by
// position alone, so a text put in or left out in the middle would give the later languages the
// wrong advice.
const Idioms count_read{"`std::cin >> repeats`, into an `int`",
    "`scanf(\"%d\", &repeats)`, whose result says whether a number was read",
    "take the digits at the start yourself: `int()` accepts only a whole number",
    "take the digits at the start yourself: `Scanner.nextInt()` accepts only a whole number",
    "`parseInt(text, 10)`, which stops at the first byte that is no digit"};
// strtol() stops at the limits of long, which may be 64 bits wide, so its result still has to be
// clamped to 32 bits. For 2147483648 such a long gives the number itself, not the limit.
const Idioms limits_read{"`std::cin >> repeats` does so", "clamp what `strtol` gives",
    "clamp `int()`'s value: Python's integers have no limit",
    "read a `long` and clamp it: `nextInt()` throws past the range",
    "clamp the value: JavaScript's numbers go past the range"};

// The Java text differs from the one in limits_read on purpose. A sum held in a long is enough for
// 2147483648, but for 2^64 + 7 it has wrapped to 7 before any clamp sees it. strtol() doesn't
// wrap, so a clamp after it still works here.
const Idioms wraps_read{"`std::cin >> repeats`, into an `int`, does so",
    "stop adding digits once the value is past the limit, or clamp what `strtol` gives",
    "clamp `int()`'s value: Python's integers do not wrap",
    "stop adding digits once the value is past the limit: a `long` wraps too",
    "clamp the value of `parseInt()`"};
// Empty strings hold the places of the last three languages. They can't be dropped from the
// middle, as the position says which language a text is for.
const Idioms any_length_read{"`std::cin >> repeats` does so",
    "read the digits one at a time, not into a buffer of fixed size", "", "", ""};
// Raw strings are used where a text quotes a pattern, so that the reader sees `\s` or `\t` as it
// must be typed. In an ordinary literal the compiler would turn `\t` into a tab or require each
// backslash to be doubled.
const Idioms white_read{"`std::cin >> name` does so in the classic locale",
    "`isspace()` in the C locale, or a test for those six bytes",
    "`split()` with no argument splits at more (0x1c to 0x1f, and in a `str` at Unicode's white "
    R"(space): split bytes at `rb"[ \t\n\v\f\r]+"`)",
    R"(test for the six: `Character.isWhitespace()` and a Unicode `\s` take more)",
    R"(split at `/[ \t\n\v\f\r]+/`: `\s` and `trim()` take Unicode's white space too)"};

// clang-format off
std::vector<Row> transcript_rows(const Platform& platform)
{
    // Fields follow the order of Row. A literal with a NUL byte inside needs the s suffix, or the
    // text would end at that byte. Literals are split after some hex escapes, as in "\x1c" "3",
    // because such an escape takes in every hex digit that follows it: digits and the letters a to
    // f in either case.
    std::vector<Row> rows{
        // id                                input                       name      verdict      description
        {"typical",                          "Ada\n7\n",                 "Ada",    ok("7"),     "a name and a count, each on a line of its own"},
        {"spaces-before-name",               " \t  Ada\n7\n",            "Ada",    ok("7"),     "spaces and tabs before the name are skipped"},
        {"empty-lines-before-name",          "\n\n\nAda\n7\n",           "Ada",    ok("7"),     "empty lines before the name are skipped"},
        {"empty-lines-before-count",         "Ada\n\n \t\n   7\n",       "Ada",    ok("7"),     "empty lines and spaces before the count are skipped"},
        {"every-white-space-byte",           "\v\f\r \tAda\v\f\r\t \n9", "Ada",    ok("9"),     "vertical tab, form feed and carriage return are white space too"},
        {"count-on-name-line",               "Ada 7\n",                  "Ada",    ok("7"),     "a count on the name's line is read as the count", whole_word},
        {"tab-between-name-and-count",       "Ada\t9\n",                 "Ada",    ok("9"),     "a tab ends the name", whole_word},
        {"crlf-line-ends",                   "Ada\r\n7\r\n",             "Ada",    ok("7"),     "input lines that end in CR LF: the CR is not part of the name", whole_word},
        {"second-word-is-the-count",         "Ada Lovelace\n5\n",        "Ada",    bad,         "a second word on the name's line is read as the count, and fails", whole_word},
        {"second-word-starts-with-digits",   "Ada 42nd\n5\n",            "Ada",    ok("42"),    "a second word that starts with digits is read as the count", whole_word},
        {"only-the-first-number-counts",     "Ada\n7 8 9\n",             "Ada",    ok("7"),     "only the first number is read as the count"},
        {"count-plus",                       "Ada\n+12\n",               "Ada",    ok("12"),    "a count may have a plus sign", number_read},
        {"count-negative",                   "Ada\n-3\n",                "Ada",    bad,         "a negative count is not valid"},
        {"count-zero",                       "Ada\n0\n",                 "Ada",    bad,         "a count of 0 is not valid"},
        {"count-minus-zero",                 "Ada\n-0\n",                "Ada",    bad,         "a count of -0 is not valid"},
        {"count-leading-zeros",              "Ada\n009\n",               "Ada",    ok("9"),     "a count with leading zeros is decimal: 009 is 9", number_read},
        {"count-leading-zero-not-octal",     "Ada\n010\n",               "Ada",    ok("10"),    "a leading zero does not mean octal: 010 is 10", number_read},
        {"count-many-leading-zeros",         "Ada\n" + std::string(30, '0') + "9\n", "Ada", ok("9"), "thirty leading zeros before a 9", number_read},
        {"count-digits-then-letters",        "Ada\n12abc\n",             "Ada",    ok("12"),    "a count ends at the first byte that is not a digit: 12abc is 12", number_read},
        {"count-decimal-point",              "Ada\n3.9\n",               "Ada",    ok("3"),     "a count ends at a decimal point: 3.9 is 3", number_read},
        {"count-hex-prefix",                 "Ada\n0x10\n",              "Ada",    bad,         "0x is no prefix: 0x10 is 0, which is not valid", number_read},
        {"count-letters",                    "Ada\nabc\n",               "Ada",    bad,         "a count that is not a number is not valid"},
        {"count-lone-minus",                 "Ada\n-\n",                 "Ada",    bad,         "a lone minus sign is not a number", number_read},
        {"count-lone-plus",                  "Ada\n+\n",                 "Ada",    bad,         "a lone plus sign is not a number", number_read},
        {"count-sign-then-space",            "Ada\n+ 5\n",               "Ada",    bad,         "a sign followed by a space is not a number", number_read},
        {"count-minus-then-plus",            "Ada\n-+5\n",               "Ada",    bad,         "two signs are not a number: -+5 takes the minus, then finds no digit", number_read},
        {"count-plus-then-minus",            "Ada\n+-5\n",               "Ada",    bad,         "two signs are not a number: +-5", number_read},
        {"count-two-plus-signs",             "Ada\n++5\n",               "Ada",    bad,         "two signs are not a number: ++5", number_read},
        {"count-two-minus-signs",            "Ada\n--5\n",               "Ada",    bad,         "two signs are not a number: --5", number_read},
        {"count-digit-grouping",             "Ada\n1,000\n",             "Ada",    ok("1"),     "there is no digit grouping: 1,000 is 1", number_read},
        {"count-at-end-without-line-feed",   "Ada\n7",                   "Ada",    ok("7"),     "a count at the very end of the input, with no line feed"},
        {"count-int-max",                    "Ada\n2147483647\n",        "Ada",    ok("2147483647"), "the largest 32-bit count, 2147483647", clamped},
        {"count-past-int-max",               "Ada\n2147483648\n",        "Ada",    ok("2147483647"), "a count just past the largest is read as 2147483647", clamped},
        {"count-eleven-nines",               "Ada\n" + nines + "\n",     "Ada",    ok("2147483647"), "eleven nines are read as 2147483647", clamped},
        {"count-far-past-int-max",           "Ada\n+" + many + "\n",     "Ada",    ok("2147483647"), "forty nines are read as 2147483647", clamped},
        {"count-int-min",                    "Ada\n-2147483648\n",       "Ada",    bad,         "the smallest 32-bit count is not valid", clamped},
        {"count-past-int-min",               "Ada\n-2147483649\n",       "Ada",    bad,         "a count just below the smallest is not valid", clamped},
        {"count-minus-eleven-nines",         "Ada\n-" + nines + "\n",    "Ada",    bad,         "minus eleven nines is not valid", clamped},
        {"count-far-past-int-min",           "Ada\n-" + many + "\n",     "Ada",    bad,         "minus forty nines is not valid", clamped},
        {"count-2-32-plus-7",                "Ada\n4294967303\n",        "Ada",    ok("2147483647"), "2^32 + 7 is read as 2147483647 (a 32-bit sum would wrap to 7)", wraps},
        {"count-2-63-plus-7",                "Ada\n9223372036854775815\n", "Ada",   ok("2147483647"), "2^63 + 7 is read as 2147483647 (a signed 64-bit sum would wrap below 0)", wraps},
        {"count-2-64-minus-1",               "Ada\n18446744073709551615\n", "Ada",  ok("2147483647"), "2^64 - 1, the largest 64-bit number, is read as 2147483647", wraps},
        {"count-2-64",                       "Ada\n18446744073709551616\n", "Ada",  ok("2147483647"), "2^64 is read as 2147483647 (a 64-bit sum would wrap to 0)", wraps},
        {"count-2-64-plus-7",                "Ada 18446744073709551623\n", "Ada",    ok("2147483647"), "2^64 + 7 is read as 2147483647 (a 64-bit sum would wrap to 7)", wraps},
        {"count-2-128-plus-7",               "Ada\n+340282366920938463463374607431768211463\n", "Ada", ok("2147483647"), "+(2^128 + 7) is read as 2147483647 (a 64-bit or 128-bit sum would wrap to 7)", wraps},
        {"count-zeros-then-2-64-plus-7",     "Ada\n" + std::string(100, '0') + "18446744073709551623\n", "Ada", ok("2147483647"), "a hundred leading zeros, then 2^64 + 7: read as 2147483647", wraps},
        {"count-300-digits",                 "Ada\n" + long_count + "\n", "Ada",    ok("2147483647"), "a count of 300 digits is read as 2147483647", wraps},
        {"count-minus-2-32-plus-7",          "Ada\n-4294967303\n",       "Ada",    bad,         "-(2^32 + 7) is not valid", wraps},
        {"count-minus-2-32-less-7",          "Ada\n-4294967289\n",       "Ada",    bad,         "-(2^32 - 7) is not valid (a 32-bit sum taken as signed is -7, and minus that is 7)", wraps},
        {"count-minus-2-63-plus-7",          "Ada\n-9223372036854775815\n", "Ada",  bad,         "-(2^63 + 7) is not valid", wraps},
        {"count-minus-2-64-plus-7",          "Ada -18446744073709551623\n", "Ada",   bad,         "-(2^64 + 7) is not valid", wraps},
        {"count-minus-2-64-less-7",          "Ada\n-18446744073709551609\n", "Ada", bad,         "-(2^64 - 7) is not valid (a 64-bit sum taken as signed is -7, and minus that is 7)", wraps},
        {"count-minus-300-digits",           "Ada\n-" + long_count + "\n", "Ada",   bad,         "minus a count of 300 digits is not valid", wraps},
        {"count-101-digits",                 "Ada\n" + std::string(101, '9') + "\n", "Ada", ok("2147483647"), "a count of 101 digits is a number: read as 2147483647", any_length},
        {"count-70-leading-zeros",           "Ada\n" + std::string(70, '0') + "5\n", "Ada", ok("5"), "seventy leading zeros before a 5: a count of any length is a number", any_length},
        {"count-plus-300-leading-zeros",     "Ada\n+" + std::string(300, '0') + "12\n", "Ada", ok("12"), "a plus sign and three hundred leading zeros before 12", any_length},
        {"count-minus-200-leading-zeros",    "Ada\n-" + std::string(200, '0') + "5\n", "Ada", bad,  "a minus sign and two hundred leading zeros before a 5: not valid", any_length},
        {"end-empty",                        "",                         "",       bad,         "empty input: no name, and no valid count", end_hint},
        {"end-only-white-space",             " \n\t\n\n",                "",       bad,         "input of white space only", end_hint},
        {"end-name-last-without-line-feed",  "Ada",                      "Ada",    bad,         "a name at the very end of the input, with no line feed", end_hint},
        {"end-name-last-with-line-feed",     "Ada\n",                    "Ada",    bad,         "a name and then the end of the input", end_hint},
        {"end-name-last-count-only-a-sign",  "Ada -",                    "Ada",    bad,         "a name, then a sign and the end of the input", end_hint},
        {"name-utf8",                        "J\xc3\xbcrgen\n3\n",       "J\xc3\xbcrgen", ok("3"), "a name in UTF-8 is greeted byte for byte"},
        {"name-high-bytes",                  "a\xa0\x85\xff\x80z 3\n",   "a\xa0\x85\xff\x80z", ok("3"), "bytes above 127 are part of the name, not white space"},
        {"name-separator-bytes",             "Ada\x1c\x1d\x1e\x1fLovelace 3\n", "Ada\x1c\x1d\x1e\x1fLovelace", ok("3"), "the bytes 0x1c to 0x1f (file, group, record and unit separators) are part of the name, not white space", six_white},
        {"name-starts-with-separators",      " \x1f\x1e\x1d\x1c" "Ada 3\n", "\x1f\x1e\x1d\x1c" "Ada", ok("3"), "the bytes 0x1c to 0x1f before the name are part of it, not skipped", six_white},
        {"count-after-separator",            "Ada \x1c" "3\n",            "Ada",    bad,         "a byte 0x1c before the count is not white space: the count is not a number", six_white},
        {"name-starts-with-high-bytes",      " \x85\xa0" "Ada 3\n",      "\x85\xa0" "Ada", ok("3"), "the bytes 0x85 and 0xa0 before the name are part of it, not skipped", six_white},
        {"name-utf8-no-break-space",         "Ada\xc2\xa0Lovelace 3\n",  "Ada\xc2\xa0Lovelace", ok("3"), "a UTF-8 no-break space (U+00A0) is part of the name, not white space", six_white},
        {"name-utf8-ideographic-space",      "Ada\xe3\x80\x80Lovelace 3\n", "Ada\xe3\x80\x80Lovelace", ok("3"), "a UTF-8 ideographic space (U+3000) is part of the name, not white space", six_white},
        {"name-utf8-spaces",                 "A" + unicode_spaces + "z 3\n", "A" + unicode_spaces + "z", ok("3"), "the UTF-8 spaces U+2000 to U+200A are part of the name, not white space", six_white},
        {"name-utf8-other-white-space",      "A" + unicode_other_white + "z 3\n", "A" + unicode_other_white + "z", ok("3"), "UTF-8 next line (U+0085), Ogham space mark (U+1680), line and paragraph separators (U+2028, U+2029) and medium mathematical space (U+205F) are part of the name", six_white},
        {"name-starts-with-utf8-space",      " \xe3\x80\x80" "Ada 3\n",  "\xe3\x80\x80" "Ada", ok("3"), "a UTF-8 ideographic space (U+3000) before the name is part of it, not skipped", six_white},
        {"count-after-utf8-space",           "Ada \xc2\xa0" "7\n",        "Ada",    bad,         "a UTF-8 no-break space (U+00A0) before the count is not white space: the count is not a number", six_white},
        {"name-every-byte",                  every_byte(platform.windows) + " 3\n", every_byte(platform.windows), ok("3"), "every byte from 0x00 to 0xff but the six of white space is part of the name", six_white},
        {"name-nul-inside",                  "A\0da\n7\n"s,              "A\0da"s, ok("7"),     "a NUL byte inside the name is part of it"},
        {"name-nul-is-not-a-separator",      "Ada\0"s "7\n",             "Ada\0"s "7", bad,     "a NUL byte is not white space: the count is part of the name"},
        {"name-punctuation",                 "O'Brien-Smith!\n2\n",      "O'Brien-Smith!", ok("2"), "punctuation is part of the name"},
        {"name-digits",                      "42 3\n",                   "42",     ok("3"),     "a name made of digits"},
    };
    // On Windows this row expects the reading of a C runtime: the input ends at the byte, so the
    // name is "Ad" and no count is found. The other reading, a longer name and the count 7, is
    // added by add_readings as a second reply.
    if (platform.windows) {
        // The literal is split because the letter a is a hex digit and would otherwise become part
        // of the escape.
        rows.push_back({"ctrl-z",            "Ad\x1a" "a 7\n",        "Ad",     bad,         "a Ctrl-Z byte in the name: it ends the input of a C runtime's text stream, and is an ordinary byte to other runtimes", end_hint});
    }
    return rows;
}
// clang-format on

Case make(const std::string& group, const std::string& id, const std::string& description,
    Bytes name, std::string verdict)
{
    // The id is the group, a dot and the row's own part, as in "transcript.typical". add_locales
    // looks up that row by this very string, and chosen() accepts either the id or the group. What
    // is not set here, the whole of setup among it, keeps its default for the caller to fill in.
    Case c;
    c.group = group;
    c.id = group + "." + id;
    c.description = description;
    c.name = std::move(name);
    c.verdict = std::move(verdict);
    return c;
}

// Turns each row into a case of the group "transcript". It has to run before add_locales, which
// picks its inputs from the cases made here.
void add_transcript(std::vector<Case>& all, const Platform& platform)
{
    // The loop keeps the returned vector alive until it ends, and the reference is not const, so
    // each row's strings can be moved into its case instead of copied.
    for (Row& r : transcript_rows(platform)) {
        Case c = make("transcript", r.id, r.description, std::move(r.name), std::move(r.verdict));
        // Has to come after make(), since it compares against the name and verdict set there, and
        // before the next statement, which moves the input away.
        add_readings(c, r.input.str(), platform);
        // The whole input is one step that awaits no prompt. add_locales looks at the first step
        // alone, so a row whose input was spread over several steps would be judged by its first
        // part.
        c.setup.steps = {{"", std::move(r.input)}};
        c.hint = r.hint;
        // The comparison is between addresses, which works because the rows hold these very
        // pointers. Rows with end_hint or with no hint match no branch and keep the default
        // idioms.
        if (r.hint == whole_word) {
            c.idioms = word_read;
            c.hint_on_name = true;
        } else if (r.hint == number_read) {
            c.idioms = count_read;
        } else if (r.hint == clamped) {
            c.idioms = limits_read;
        } else if (r.hint == wraps) {
            c.idioms = wraps_read;
        } else if (r.hint == any_length) {
            c.idioms = any_length_read;
        } else if (r.hint == six_white) {
            c.idioms = white_read;
        }
        all.push_back(std::move(c));
    }
}

// Checks when the program reads and writes, not just what. The cases come in three sorts: a prompt
// that must be seen before its answer is sent, input that stays open after the last byte, and
// input that arrives in two parts.
void add_prompts(std::vector<Case>& all, const Platform& platform)
{
    // An awaited prompt is compared with the program's raw output, so it needs the line ends that
    // the platform writes, the same choice that expected() makes away from a terminal.
    const auto native = [&](const std::string& text) {
        return platform.windows ? crlf(text) : text;
    };
    const char* const flush = "Flush the output before each read, so that the prompt is seen "
                              "while the program waits.";
    const Idioms flushing{"`std::cin` does it for `std::cout`", "`fflush(stdout)`",
        "`print(..., flush=True)`", "`System.out.flush()`",
        "`process.stdout.write()` before the input is awaited"};
    Case name = make("prompts", "name",
        "the name prompt is shown before the program waits for the name", "Ada", ok("7"));
    // Only the name prompt is awaited here; the count is sent without waiting. The next case does
    // the reverse, so a prompt that is not flushed fails the case named after it and not both.
    name.setup.steps = {{native(name_prompt), "Ada\n"}, {"", "7\n"}};
    name.hint = flush;
    name.idioms = flushing;
    all.push_back(name);

    Case count = make("prompts", "count",
        "the count prompt is shown before the program waits for the count", "Ada", ok("7"));
    count.setup.steps = {{"", "Ada\n"}, {native(count_prompt), "7\n"}};
    count.hint = flush;
    count.idioms = flushing;
    all.push_back(count);

    const char* const no_wait = "With the count on the name's line, the count is read at once: "
                                "read it as a number right after the name, not as a line (a line "
                                "read waits for a line end that has not come).";
    // Each input must settle the count by itself, since no end of input follows. "Ada 7x" does,
    // because the x ends the number, and "Ada x" does, because no number can start with x. "Ada 7"
    // would not: another digit could still come, and a correct program would rightly wait.
    struct Open {
        const char* id;
        const char* input;
        std::string verdict;
        const char* description;
    };
    // clang-format off
    const std::vector<Open> open{
        {"count-on-name-line-held-open", "Ada 7\n", ok("7"), "a count on the name's line is read with no second wait"},
        {"count-then-letter-held-open",  "Ada 7x",  ok("7"), "a count that ends at a letter, with no line feed, is read at once"},
        {"count-then-space-held-open",   "Ada 7 ",  ok("7"), "a count that ends at a space, with no line feed, is read at once"},
        {"not-a-number-held-open",       "Ada x",   bad,     "a count that is not a number, with no line feed, is rejected at once"},
    };
    // clang-format on
    for (const Open& o : open) {
        Case c = make("prompts", o.id, o.description, "Ada", o.verdict);
        c.setup.steps = {{"", o.input}};
        // The input is not ended after the last step. A program that reads a whole line, or up to
        // the end of the input, gets neither for "Ada 7x" and goes on waiting, which is what this
        // case is there to show.
        c.setup.hold_open = true;
        c.hint = no_wait;
        all.push_back(std::move(c));
    }

    // Input that comes in pieces, as a slow typist or a pipe gives it: the rest
    // of a word or a number only once the program has waited for it.
    struct Pieces {
        // The two parts joined are the input, and the verdict is that of the whole: "Ada\n7" and
        // "8\n" make "Ada\n78\n", hence 78. A program that took the pause for the end of the
        // number would answer with 7.
        const char* id;
        const char* first;
        const char* rest;
        std::string verdict;
        const char* description;
    };
    // clang-format off
    const std::vector<Pieces> pieces{
        {"name-in-pieces",  "Ad",     "a\n7\n", ok("7"),  "a name that comes in two pieces, a pause inside it, is read whole"},
        {"count-in-pieces", "Ada\n7", "8\n",    ok("78"), "a count that comes in two pieces, a pause between its digits, is read whole: 7, then 8, is 78"},
    };
    // clang-format on
    for (const Pieces& p : pieces) {
        Case c = make("prompts", p.id, p.description, "Ada", p.verdict);
        // The true on the second step marks the part that is held back until the program has
        // waited. Without it both parts could arrive together, and the case would show no more
        // than a row of the transcript.
        c.setup.steps = {{"", p.first}, {"", p.rest, true}};
        c.hint = "A pause in the input ends nothing: read on until the white space after the word "
                 "or the number, however long it takes to come (no read with a timeout).";
        all.push_back(std::move(c));
    }
}

// Makes its three cases on every platform and marks those that can't run with a reason to skip, so
// that their ids stay the same everywhere and a skipped check can be told from one that does not
// exist.
void add_terminal(std::vector<Case>& all, const Platform& platform)
{
    Case session =
        make("terminal", "session", "a session at a terminal, typed line by line", "Ada", ok("7"));
    // The prompts are converted on all platforms, since a terminal shows a line feed as CR LF.
    // expected() looks for these same strings in its converted text, so both sides must use
    // crlf().
    session.setup.steps = {{crlf(name_prompt), "Ada\n"}, {crlf(count_prompt), "7\n"}};
    Case eof = make("terminal", "ctrl-d-at-name-prompt",
        "Ctrl-D at the name prompt ends the input: the count prompt does not wait", "", bad);
    // A terminal takes Ctrl-D at the start of a line as the end of the input. No second step
    // follows, so the transcript must go on by itself: an empty name, then the count prompt and
    // the verdict for no valid count.
    eof.setup.steps = {{crlf(name_prompt), "\x04"}};
    eof.hint = "After the end of the input, no read waits again: once a read has met the end, "
               "the count is not read.";
    eof.idioms = {"`std::cin` stays failed", "`getchar()` gives EOF again",
        "`input()` raises EOFError, and `sys.stdin.readline()` gives an empty string: the count "
        "is then 0",
        "`Scanner.hasNext()` is false", "the input's 'close' event has come"};
    eof.hint_on_wait = true;
    // Standard error at a terminal too, of its own, so that what is written
    // there is told apart from the screen of standard output.
    Case error = make("terminal", "error-at-terminal",
        "a session at a terminal, standard error at one too: nothing is written to it", "Ada",
        ok("7"));
    // Copied from the session before the loop below, which moves that case away.
    error.setup.steps = session.setup.steps;
    error.setup.error_terminal = true;
    error.hint = "Write nothing to standard error, at a terminal or not: no note, no usage line, "
                 "no prompt there.";
    // The loop goes over pointers so that the three local cases themselves are changed and then
    // moved. Copies in the list would leave the settings of the originals untouched.
    for (Case* c : {&session, &eof, &error}) {
        c->setup.terminal = true;
        // The missing ability is tested first, so where both reasons hold the message is about the
        // runner and not about Windows.
        if (!abilities().terminal) {
            c->skip = "this runner has no pseudo-terminal to run a program at";
        } else if (platform.windows) {
            c->skip = "a Windows program is not checked at a terminal here: a Windows console is "
                      "not a pseudo-terminal";
        }
        all.push_back(std::move(*c));
    }
}

// Varies what surrounds the two reads: arguments, environment, an input that is not open, and an
// output that can't be written. The arguments come with the ordinary input of Ada and 7, so each
// of those cases must give the ordinary transcript.
void add_streams(std::vector<Case>& all)
{
    struct Args {
        const char* id;
        // The row "args-empty" holds one argument of length zero. That differs from an empty list,
        // which would be a run with no arguments at all.
        std::vector<std::string> args;
        const char* description;
    };
    // clang-format off
    const std::vector<Args> args{
        {"args-help",          {"--help"},    "the argument --help changes nothing"},
        {"args-h",             {"-h"},        "the argument -h changes nothing"},
        {"args-question-mark", {"-?"},        "the argument -? changes nothing"},
        {"args-version",       {"--version"}, "the argument --version changes nothing"},
        {"args-dash",          {"-"},         "the argument - changes nothing"},
        {"args-empty",         {""},          "an empty argument changes nothing"},
        {"args-several", {"Bob", "3", "/nonexistent", "--", "-x"}, "several arguments change nothing"},
    };
    // clang-format on
    for (const Args& a : args) {
        Case c = make("streams", a.id, a.description, "Ada", ok("7"));
        c.setup.steps = {{"", "Ada\n7\n"}};
        c.setup.args = a.args;
        c.hint = "The program takes no arguments: it ignores any that it is given.";
        all.push_back(std::move(c));
    }

    // Names that no input holds, where a program might look for a user's name.
    Case names = make("streams", "environment-names",
        "empty input with USER, LOGNAME, USERNAME and HOME set: the name is still empty", "", bad);
    // One step with no bytes: the input is open and ends at once. In the case "input-closed" there
    // is no step, since there is nothing to send to, yet the same empty name and verdict are
    // expected.
    names.setup.steps = {{"", ""}};
    // Each value names its own variable, so a wrong greeting tells at once which one the program
    // looked at.
    names.setup.environment = {"USER=user-of-USER", "LOGNAME=user-of-LOGNAME",
        "USERNAME=user-of-USERNAME", "HOME=/home-of-HOME"};
    names.hint = "The name is the word read from standard input, and nothing else: with none "
                 "there it is empty, whoever runs the program (no $USER, no $HOME).";
    all.push_back(std::move(names));

    Case closed = make(
        "streams", "input-closed", "standard input not open at all: like empty input", "", bad);
    closed.setup.input_closed = true;
    all.push_back(std::move(closed));

    struct Fault {
        const char* id;
        Output out;
        // This says how the program is started, the next field what end is accepted. Both pipe
        // rows accept death by SIGPIPE, even the one that starts with the signal ignored, because
        // a runtime may set the signal up again. The full and the closed output accept no such
        // end.
        bool sigpipe_ignored;
        bool may_die_of_sigpipe;
        const char* description;
    };
    // clang-format off
    const std::vector<Fault> faults{
        {"output-full",                       Output::full,   false, false, "standard output on a full disk (/dev/full): the run still ends with status 0"},
        {"output-closed",                     Output::closed, false, false, "standard output not open at all: the run still ends with status 0"},
        {"output-no-reader",                  Output::broken, false, true,  "standard output a pipe that nobody reads: status 0, or the end by SIGPIPE"},
        {"output-no-reader-sigpipe-ignored",  Output::broken, true,  true,  "a pipe that nobody reads, with SIGPIPE ignored: status 0, or the end by SIGPIPE that a runtime sends itself"},
    };
    // clang-format on
    for (const Fault& f : faults) {
        Case c = make("streams", f.id, f.description, "Ada", ok("7"));
        c.setup.steps = {{"", "Ada\n7\n"}};
        c.setup.out = f.out;
        c.setup.sigpipe_ignored = f.sigpipe_ignored;
        c.may_die_of_sigpipe = f.may_die_of_sigpipe;
        // What is written to a full, closed or unread output can't be read back and compared.
        // These cases are therefore judged by how the run ends, not by the transcript.
        c.rule = Rule::ends_cleanly;
        // Only the row for a full disk needs a special device. The other rows run whether or not
        // the runner has one.
        if (f.out == Output::full && !abilities().full_device) {
            c.skip = "Windows has no device that stands for a full disk";
        }
        c.hint = "A write that fails is not an error of the run: write on, write nothing to "
                 "standard error, and end with status 0.";
        c.idioms = {
            "", "", "catch `OSError` around the writes, and end with `os._exit(0)`", "", ""};
        all.push_back(std::move(c));
    }
}

// Both names are given as a run of one repeated byte with a tail, not as long literals. The count
// follows on the name's line, so the program reaches it only after it has read the whole run.
void add_limits(std::vector<Case>& all)
{
    Case whole = make("limits", "long-name", "a name of 64 MiB is greeted whole",
        Bytes("", 64 * mib, 'n', ""), ok("3"));
    whole.setup.steps = {{"", Bytes("", 64 * mib, 'n', " 3\n")}};
    whole.setup.runs_counted = 80 * mib; // the name is counted, not held
    whole.hint = "The name has no length limit: keep it in storage that grows, not in a buffer "
                 "of fixed size.";
    whole.idioms = {"a `std::string`", "`realloc()` the buffer as it fills", "", "", ""};
    all.push_back(std::move(whole));

    // Digits, so that a count read after the failure (which must not happen)
    // would find the rest of the name and confirm it.
    Case out = make("limits", "storage-runs-out",
        "storage running out while the name is read (64 MiB of address space, a 256 MiB name): "
        "the greeting keeps what was read, and the count is not read (a program that holds no "
        "name, and so never runs out, greets it whole and reads the count)",
        Bytes("", 256 * mib, '1', ""), bad);
    out.setup.steps = {{"", Bytes("", 256 * mib, '1', " 5\n")}};
    // The name is four times the size of the address space, so a program that holds it must run
    // out on the way. The value, 67108864, fits in a long of 32 bits too, so the cast loses
    // nothing.
    out.setup.address_limit = static_cast<long>(64 * mib);
    out.setup.runs_counted = 256 * mib; // a name written as it is read is counted, not held
    // How much is kept depends on how the program's storage grows, so no exact length can be
    // expected. The name given above is the whole one, of which the greeting may show the
    // beginning.
    out.rule = Rule::kept_prefix;
    out.whole_verdict = ok("5"); // storage did not run out: the count is read
    out.kind = Kind::storage;
    out.hint = "When storage runs out, keep what was read, greet it, and read no count.";
    out.idioms = {"`std::cin >> name` stops there and leaves the stream failed",
        "when `realloc()` fails, keep the buffer that was read", "", "", ""};
    all.push_back(std::move(out));
}

// Whether a locale could change what a correct program makes of `input`:
// white space beyond space and line feed, bytes above 127, and numbers that a
// locale could group or give a decimal point (four digits or more, a comma, a
// point, an apostrophe). The six white space bytes are white space in every
// locale, but a program that asks the locale may still get them wrong.
bool locale_may_change(const Bytes& input)
{
    // A run of repeated bytes between head and tail, as add_limits uses, is not looked at. The
    // inputs that add_locales passes are rows of the transcript, which are written out as plain
    // strings.
    const std::string text = input.head + input.tail;
    std::size_t digits = 0;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and the comparison below would
        // miss them. The cast makes them 128 to 255.
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || std::string_view("\t\v\f\r,.'").find(ch) != std::string_view::npos) {
            return true;
        }
        // Counts the digits in the present run and starts again at any other byte. "010" reaches
        // three and changes nothing, while 2147483647 returns true at its fourth digit.
        digits = b >= '0' && b <= '9' ? digits + 1 : 0;
        if (digits >= 4) {
            return true;
        }
    }
    return false;
}

// Makes one case for each locale, which carries its own copies of the chosen transcripts in its
// sweep. It reads the list it also adds to, so it must run after add_transcript.
void add_locales(std::vector<Case>& all, const Platform& platform)
{
    // Holds copies, not references, for two reasons: the pushes below may move the elements of the
    // list, and each locale needs cases of its own in which to set its name.
    std::vector<Case> sweep;
    for (const Case& c : all) {
        // The test of the group has to come first. Cases of other groups may have no steps, as
        // "streams.input-closed" does, and then there is no first step to look at. The typical row
        // is taken in although no locale should matter to it, as a plain session for each sweep.
        if (c.group == "transcript" &&
            (c.id == "transcript.typical" || locale_may_change(c.setup.steps[0].send))) {
            sweep.push_back(c);
        }
    }
    const std::string rows = std::to_string(sweep.size()) +
        " transcripts that a locale could change (white space, bytes above 127, numbers that "
        "could be grouped)";
    std::vector<std::string> names = platform.locales;
    // Added even when the platform has no locales to offer, so at least one locale case is made.
    names.push_back(unknown_locale);
    for (const std::string& locale : names) {
        const bool unknown = locale == unknown_locale;
        std::string description = "the " + rows;
        description += unknown
            ? " are each the same under a locale that no system has (" + unknown_locale + ")"
            : " are each the same under the locale " + visible(locale);
        // The name and verdict given here belong to the outer case. Every case in the sweep keeps
        // the ones from its own row, since their inputs differ.
        Case c = make("locale", unknown ? "unknown" : visible(locale), description, "Ada", ok("7"));
        c.setup.locale = locale;
        c.kind = Kind::locale;
        c.sweep = sweep;
        for (Case& s : c.sweep) {
            // The copies were made before the locale was known, and each has its own setup.
            // Setting the locale on the outer case alone would leave the whole sweep running
            // without it.
            s.setup.locale = locale;
        }
        c.hint = "The program reads no environment: the locale must not change how the count "
                 "is read or written (no digit grouping, no other decimal point), and a locale "
                 "that does not exist must not stop it.";
        all.push_back(std::move(c));
    }
}

// Stores no inputs, just the seed and a range of numbers for each chunk. With 250 inputs and a
// chunk of 100, say, the ranges are 1 to 100, 101 to 200 and 201 to 250, with the ids random.1 to
// random.3. With no inputs asked for, no case is made.
void add_random(std::vector<Case>& all, const Platform& platform)
{
    const std::uint64_t n = platform.random;
    for (std::uint64_t first = 1; first <= n; first += random_chunk) {
        // The last chunk may be short, so its end is cut to the total. In the example above, 201 +
        // 100 - 1 is 300 and becomes 250, which makes a count of 50.
        const std::uint64_t last = std::min(n, first + random_chunk - 1);
        Case c = make("random", std::to_string(first / random_chunk + 1),
            "random inputs " + std::to_string(first) + " to " + std::to_string(last) + " of " +
                std::to_string(n) + " (seed " + std::to_string(platform.seed) +
                "), each against a model of the two reads",
            "", "");
        c.kind = Kind::random;
        c.seed = platform.seed;
        c.first = first;
        c.count = last - first + 1;
        all.push_back(std::move(c));
    }
}

// The most of an input file that is read: more than the longest input of the
// table's, and a bound on what the checker holds of one.
constexpr std::size_t most_input = std::size_t{256} << 20;

// The bytes of a file, at most one more than most_input (to tell a file that
// is larger), or false and `why` (the system's reason).
bool read_file(const std::string& path, std::string& text, std::string& why)
{
    // Opened as binary so that the bytes come as they are. In text mode Windows would turn CR LF
    // into a line feed and stop at Ctrl-Z, both of which these inputs may be there to test.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    std::array<char, 1 << 16> buf{};
    std::size_t got = 0;
    text.clear();
    // The size is tested before each read, so reading stops soon after the limit is passed, with
    // at most one buffer of 64 KiB beyond it. A file of exactly most_input bytes still gets one
    // more read, which finds the end, and is accepted.
    while (text.size() <= most_input && (got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        text.append(buf.data(), got);
    }
    // fread() gives 0 at the end of the file and on an error alike; only ferror() tells the two
    // apart. The reason is taken from errno before fclose(), which may change it.
    const bool failed = std::ferror(f) != 0;
    why = failed ? std::strerror(errno) : "";
    std::fclose(f);
    return !failed;
}

// What a file that holds no input is, for a message: "a FIFO", "a socket".
std::string not_regular(std::filesystem::file_type type)
{
    using T = std::filesystem::file_type;
    // Each text starts with a verb because the caller puts it after the path and a colon.
    switch (type) {
    case T::fifo:
        return "is a FIFO, not a file of input (it would be read until its writer ends)";
    case T::socket:
        return "is a socket, not a file of input";
    case T::block:
    case T::character:
        return "is a device, not a file of input";
    default:
        return "is not a file of input";
    }
}

// The user's inputs: each file named, and each file in a folder named. A file
// that cannot be read is a usage error: `why` says which, and why.
bool add_inputs(std::vector<Case>& all, const Platform& platform, std::string& why)
{
    namespace fs = std::filesystem;
    // Works in two passes: first the paths named are turned into a flat list of files, then each
    // file is read and made into a case. The first failure ends either pass with false, and `why`
    // then starts with the path at fault.
    std::vector<std::string> files;
    for (const std::string& path : platform.inputs) {
        std::error_code error;
        // status() follows symbolic links, so a link to a file or a folder is treated as what it
        // points to.
        const fs::file_status st = fs::status(path, error);
        if (error) {
            why = visible(path) + ": " + error.message();
            return false;
        }
        if (!fs::is_directory(st)) {
            // Checked before anything is opened, because opening a FIFO to read it can block until
            // a writer comes.
            if (!fs::is_regular_file(st)) {
                why = visible(path) + ": " + not_regular(st.type());
                return false;
            }
            // A file named by the user is taken whatever its name is. The rule that leaves out
            // names starting with a dot applies to what is found in a folder.
            files.push_back(path);
            continue;
        }
        std::vector<std::string> in_folder;
        fs::directory_iterator entries(path, error);
        // A folder that can't be opened leaves the error set, so the loop is not entered and the
        // test below reports it.
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string name = entries->path().filename().string();
            // Folders within the folder are not regular files and are passed over, so the search
            // goes one level deep. Here such entries are no error, while the same thing named
            // directly is refused above.
            if (name[0] != '.' && entries->is_regular_file(error)) {
                in_folder.push_back((fs::path(path) / name).string());
            }
        }
        if (error) {
            why = visible(path) + ": " + error.message();
            return false;
        }
        // Without this, a wrong folder would add no case, and the run would look as if the inputs
        // had been checked.
        if (in_folder.empty()) {
            why = visible(path) + ": a folder that holds no file of input";
            return false;
        }
        // The order in which a folder lists its entries is not specified. Sorting keeps the order
        // of the cases, and the numbers given to equal names below, the same from run to run.
        std::sort(in_folder.begin(), in_folder.end());
        files.insert(files.end(), in_folder.begin(), in_folder.end());
    }
    std::vector<std::string> named; // each file once; ids made unique by a number
    std::vector<std::string> ids;
    for (const std::string& file : files) {
        // Compares paths as text. Naming both in/a and the folder in gives that file once, but a
        // and ./a are two different strings and make two cases.
        if (std::find(named.begin(), named.end(), file) != named.end()) {
            continue;
        }
        named.push_back(file);
        std::string text;
        std::string failed;
        if (!read_file(file, text, failed)) {
            why = visible(file) + ": " + failed;
            return false;
        }
        if (text.size() > most_input) {
            why = visible(file) + ": larger than " + std::to_string(most_input >> 20) +
                " MiB, more than any check needs";
            return false;
        }
        // The names are the user's bytes: shown as the program's are.
        const std::string base = visible(std::filesystem::path(file).filename().string());
        // The name goes in before the count, so the count includes itself. For x/a.txt and then
        // y/a.txt it is 1 and 2, and the ids are input.a.txt and input.a.txt-2.
        ids.push_back(base);
        const auto same = std::count(ids.begin(), ids.end(), base);
        // Name and verdict are left empty here, as modelled() fills them in from what the model
        // makes of the input.
        const Case like = make("input", same > 1 ? base + "-" + std::to_string(same) : base,
            "the input in " + visible(file) + ", against a model of the two reads", "", "");
        all.push_back(modelled(like, std::move(text), platform));
    }
    return true;
}

} // namespace

// Allows for the two ways a Windows program may treat Ctrl-Z. The case must already hold the name
// and verdict of the reading in which the byte ends the input; if the ordinary reading differs, it
// is added to `others`. Both results are cleared first, so a case can be given a new input.
void add_readings(Case& c, const std::string& input, const Platform& platform)
{
    c.others.clear();
    c.note.clear();
    if (!platform.windows || input.find('\x1a') == std::string::npos) {
        return;
    }
    const Reply ordinary = model(input, false);
    // For an input such as "Ada 7\n" with Ctrl-Z after it, the byte comes when both reads are
    // done, and the two readings agree.
    if (ordinary.name == c.name.str() && ordinary.verdict == c.verdict) {
        return; // the same transcript either way
    }
    c.note = "Ctrl-Z ended the input, as in a C runtime's text stream";
    c.others.push_back({ordinary.name, ordinary.verdict,
        "Ctrl-Z was read as an ordinary byte, as runtimes other than C's read it"});
}

// Makes a complete case out of an input alone: id, group and description come from `like`, the
// expected reply from the model. The flag passed to the model says whether Ctrl-Z ends the input,
// which is so on Windows only.
Case modelled(const Case& like, std::string input, const Platform& platform)
{
    Case c = like;
    const Reply reply = model(input, platform.windows);
    c.name = reply.name;
    c.verdict = reply.verdict;
    // Needs the name and verdict from the model in place, since it compares the other reading with
    // them.
    add_readings(c, input, platform);
    c.kind = Kind::single;
    // The greeting may hold the whole input: the limit grows with it.
    c.setup.output_limit = std::max(c.setup.output_limit, Setup().output_limit + input.size());
    // Comes last because it moves the input away; the readings and the output limit above still
    // need its bytes and its size.
    c.setup.steps = {{"", std::move(input)}};
    return c;
}

// Builds the whole list in a fixed order, in which add_locales must come after add_transcript
// because it copies rows from it. When one of the user's inputs can't be used, the result is empty
// and `why` has the reason, so that no partial list is run.
std::vector<Case> cases(const Platform& platform, Millis timeout, std::string& why)
{
    std::vector<Case> all;
    add_transcript(all, platform);
    add_prompts(all, platform);
    add_terminal(all, platform);
    add_streams(all);
    add_limits(all);
    add_locales(all, platform);
    add_random(all, platform);
    if (!add_inputs(all, platform, why)) {
        return {};
    }
    // The time limits all follow from one value: with a timeout of 2000 ms the cap is 20000 ms and
    // the wait for a prompt 1000 ms. They are set here, after all cases exist, so that the
    // functions above need not pass them on.
    const auto bound = [&](Setup& s) {
        s.timeout = timeout;
        s.cap = timeout * 10;
        s.prompt_wait = timeout / 2;
        s.bounds = platform.bounds;
    };
    for (Case& c : all) {
        bound(c.setup);
        // The cases in a sweep are copies with setups of their own, made before any limit was set,
        // so they have to be gone through as well.
        for (Case& s : c.sweep) {
            bound(s.setup);
        }
    }
    return all;
}

// An empty `only` means all cases, and `skip` wins over `only`: with only "prompts" and skip
// "prompts.name", the rest of that group runs.
bool chosen(
    const Case& c, const std::vector<std::string>& only, const std::vector<std::string>& skip)
{
    // A name must equal the whole id or the whole group; a beginning such as "prompts.count-"
    // matches nothing. For an empty list the result is false, which is right for `skip` but is why
    // `only` needs its own test for being empty.
    const auto named = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(),
            [&](const std::string& n) { return n == c.id || n == c.group; });
    };
    return (only.empty() || named(only)) && !named(skip);
}
