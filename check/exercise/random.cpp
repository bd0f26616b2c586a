// The generator builds an input from parts that each aim at a rule of the
// reads: white space of every kind, the name, signs, leading zeros, digits
// near the limits and far past them, what follows the digits, and the end.
#include "exercise/random.h"

#include <array>
#include <string_view>

namespace {

// splitmix64: small, fast, and the same everywhere (unlike the standard
// library's distributions, whose results are left to each implementation).
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31U);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
    char pick(std::string_view from) { return from[below(from.size())]; }

private:
    std::uint64_t state_;
};

const std::string_view white = " \t\n\v\f\r";

// Bytes that a read could take for white space, and must not: NUL, Ctrl-Z,
// the separators 0x1c to 0x1f, and the Latin-1 no-break space and next line.
const std::string_view like_white("\0\x1a\xa0\x85\x1c\x1d\x1e\x1f\x7f", 9);

// White space of Unicode's in UTF-8, which is no white space to the reads:
// U+00A0, U+0085, U+1680, U+2000 to U+200A, U+2028, U+205F and U+3000.
const std::array<std::string_view, 17> wide_white{"\xc2\xa0", "\xc2\x85", "\xe1\x9a\x80",
    "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
    "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x81\x9f", "\xe3\x80\x80"};

// One byte or UTF-8 character that looks like white space and is not.
std::string not_white(Random& r)
{
    return r.one_in(2) ? std::string(1, r.pick(like_white))
                       : std::string(wide_white[r.below(wide_white.size())]);
}

std::string white_run(Random& r, std::size_t most)
{
    std::string s;
    const std::size_t n = r.below(most + 1);
    for (std::size_t k = 0; k < n; ++k) {
        s += r.one_in(4) ? std::string("\r\n") : std::string(1, r.pick(white));
    }
    if (r.one_in(6)) { // after some white space, where a read that skipped it would go on
        s = s.empty() ? " " : s;
        s.insert(1 + r.below(s.size()), not_white(r));
    }
    return s;
}

std::string word(Random& r)
{
    static const std::array<std::string_view, 6> alphabets{"abcdefghijklmnopqrstuvwxyzADL",
        "0123456789", "+-0123456789", "!\"#$%&'()*,./:;<=>?@[\\]^_`{|}~",
        "\x80\xa0\xc3\xbc\xff\x85\xe2\x82\xac", std::string_view("a\0b", 3)};
    const std::string_view from = alphabets[r.below(alphabets.size())];
    std::size_t n = 1 + r.below(8);
    if (r.one_in(20)) {
        n = 200 + r.below(5000); // a long word
    }
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += r.one_in(6) ? r.pick(alphabets[0]) : r.pick(from);
    }
    if (r.one_in(6)) { // inside the word, or at its end, where a read that split at it would stop
        s.insert(1 + r.below(s.size()), not_white(r));
    }
    return s;
}

std::string digits(Random& r)
{
    // Near the 32-bit limits, and near where a sum of 32, 64 or 128 bits
    // wraps: 2^32, 2^63, 2^64 and 2^128, less or plus a little.
    static const std::array<std::string_view, 24> near{"2147483647", "2147483648", "2147483646",
        "2147483649", "4294967295", "4294967296", "9999999999", "10000000000", "12345678901",
        "99999999999", "1", "7", "4294967303", "4294967289", "9223372036854775807",
        "9223372036854775808", "9223372036854775815", "18446744073709551615",
        "18446744073709551616", "18446744073709551617", "18446744073709551623",
        "18446744073709551609", "36893488147419103239", "340282366920938463463374607431768211463"};
    switch (r.below(5)) {
    case 0:
        return std::to_string(r.below(100));
    case 1:
        return std::string(near[r.below(near.size())]);
    case 2: { // far past the limits: mostly tens of digits, now and then hundreds
        std::string s(1, static_cast<char>('1' + r.below(9)));
        for (std::size_t k = r.one_in(4) ? 60 + r.below(400) : 10 + r.below(40); k > 0; --k) {
            s += static_cast<char>('0' + r.below(10));
        }
        return s;
    }
    case 3:
        return std::to_string(r.next() % 100000000000ULL);
    default:
        return std::to_string(r.below(10));
    }
}

std::string count(Random& r)
{
    std::string s;
    static const std::array<std::string_view, 14> signs{
        "", "", "", "", "", "", "", "-", "-", "+", "--", "+-", "-+", "++"};
    s += signs[r.below(signs.size())];
    if (r.one_in(4)) {
        s += std::string(1 + r.below(r.one_in(5) ? (r.one_in(3) ? 400 : 40) : 4), '0');
    }
    if (!r.one_in(8)) {
        s += digits(r);
    }
    if (r.one_in(3)) { // right after the digits
        static const std::array<std::string_view, 10> junk{
            "abc", "x10", ".9", ",000", "-", "+", "e5", std::string_view("\0", 1), "\xff", "7"};
        s += junk[r.below(junk.size())];
    }
    return s;
}

} // namespace

std::string random_input(std::uint64_t seed, std::uint64_t index, bool windows)
{
    Random r(seed * 0x100000001b3ULL ^ (index + 1) * 0x9e3779b97f4a7c15ULL);
    r.next();
    if (r.one_in(40)) {
        return r.one_in(2) ? "" : white_run(r, 6);
    }
    std::string s = white_run(r, r.one_in(3) ? 4 : 0);
    s += word(r);
    if (r.one_in(12)) {
        return s; // the name at the very end
    }
    std::string between = white_run(r, 3);
    if (between.empty() && !r.one_in(10)) {
        between = " "; // mostly apart: glued on, the count is part of the name
    }
    s += between;
    s += count(r);
    if (r.one_in(3)) {
        s += white_run(r, 2);
        if (r.one_in(2)) {
            s += r.one_in(2) ? count(r) : word(r);
        }
    } else if (!r.one_in(4)) {
        s += '\n';
    }
    if (windows && r.one_in(10)) {
        s.insert(r.below(s.size() + 1), 1, '\x1a');
    }
    return s;
}

std::string shrink(
    std::string input, const std::function<bool(const std::string&)>& fails, int tries, int& tried)
{
    tried = 0;
    const auto attempt = [&](const std::string& candidate) {
        if (tried >= tries) {
            return false;
        }
        ++tried;
        if (fails(candidate)) {
            input = candidate;
            return true;
        }
        return false;
    };
    bool smaller = true;
    while (smaller && tried < tries) {
        smaller = false;
        // Drop chunks, halving their size down to one byte.
        for (std::size_t size = input.size() / 2; size >= 1 && tried < tries; size /= 2) {
            for (std::size_t at = 0; at + size <= input.size() && tried < tries;) {
                if (attempt(input.substr(0, at) + input.substr(at + size))) {
                    smaller = true;
                } else {
                    at += size;
                }
            }
        }
        // Simplify bytes: digits to 0 or 1, white space to a space or a line
        // feed, anything else to a letter.
        for (std::size_t at = 0; at < input.size() && tried < tries; ++at) {
            const char c = input[at];
            std::string_view simpler;
            if (c >= '2' && c <= '9') {
                simpler = "01";
            } else if (white.find(c) != std::string_view::npos && c != ' ' && c != '\n') {
                simpler = " \n";
            } else if (white.find(c) == std::string_view::npos && (c < '0' || c > '9') &&
                c != 'a' && c != '+' && c != '-') {
                simpler = "a";
            }
            for (const char s : simpler) {
                std::string candidate = input;
                candidate[at] = s;
                if (attempt(candidate)) {
                    smaller = true;
                    break;
                }
            }
        }
    }
    return input;
}
