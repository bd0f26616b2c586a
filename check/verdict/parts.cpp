// The parts of a run: the sections of a transcript found in what a run wrote.
#include "verdict/parts.h"

#include "exercise/texts.h"

#include <algorithm>
#include <string>
#include <vector>

std::string_view without_line_end(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::vector<LineIs> lines_are(const std::vector<std::string_view>& want)
{
    const auto starts = [](std::string_view line, std::string_view with) {
        return line.substr(0, with.size()) == with;
    };
    std::vector<LineIs> p;
    LineIs last = LineIs::greeting; // the last part that was not blank
    for (const std::string_view line : want) {
        const std::string_view l = without_line_end(line);
        LineIs now = LineIs::echo;
        if (l.empty()) {
            p.push_back(LineIs::blank);
            continue;
        }
        if (l == without_line_end(hello_world) && last == LineIs::greeting) {
            now = LineIs::greeting;
        } else if (l == without_line_end(loop_line) && last <= LineIs::loop) {
            now = LineIs::loop;
        } else if (l == without_line_end(name_prompt) && last <= LineIs::loop) {
            now = LineIs::asks_name;
        } else if (starts(l, hello_start) && (last == LineIs::asks_name || last == LineIs::echo) &&
            p.size() > 1) {
            now = LineIs::name_greeting;
        } else if (l == without_line_end(count_prompt) && last == LineIs::name_greeting) {
            now = LineIs::asks_count;
        } else if ((l == without_line_end(bad) || starts(l, ok_start)) &&
            (last == LineIs::asks_count || last == LineIs::echo)) {
            now = LineIs::verdict;
        } else if (l == without_line_end(closing) && last == LineIs::count) {
            now = LineIs::closing_line;
        } else if (last == LineIs::verdict || last == LineIs::count) {
            now = LineIs::count;
        }
        p.push_back(now);
        last = now;
    }
    return p;
}

std::string line_name(LineIs part, std::string_view line)
{
    switch (part) {
    case LineIs::greeting:
        return "the greeting";
    case LineIs::loop:
        return "the message loop";
    case LineIs::asks_name:
        return "the name prompt";
    case LineIs::echo:
        return "the echo of what was typed";
    case LineIs::name_greeting:
        return "the greeting of the name";
    case LineIs::asks_count:
        return "the count prompt";
    case LineIs::verdict:
        return without_line_end(line) == without_line_end(bad)
            ? "the verdict on a count that is not valid"
            : "the verdict on a valid count";
    case LineIs::count:
        return "the count";
    case LineIs::closing_line:
        return "the closing line";
    case LineIs::blank:
        return "a blank line";
    }
    return "";
}

namespace {

struct Line {
    std::string_view text; // without its line end
    bool ended = false;    // by a line feed

    bool operator==(const Line& o) const { return ended == o.ended && text == o.text; }
};

// The lines of `text`, each without the line feed that ends it and the
// carriage returns before it; `other_ends` is set when a line has not `crs`
// of them (a CR LF where a line feed alone is due, or the other way round).
// At most `most` lines: `cut` says that there were more.
std::vector<Line> split(
    std::string_view text, std::size_t crs, bool& other_ends, std::size_t most, bool& cut)
{
    std::vector<Line> v;
    cut = false;
    while (!text.empty()) {
        if (v.size() == most) {
            cut = true;
            break;
        }
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            v.push_back({text, false});
            break;
        }
        std::size_t end = lf;
        while (end > 0 && text[end - 1] == '\r') {
            --end;
        }
        other_ends = other_ends || lf - end != crs;
        v.push_back({text.substr(0, end), true});
        text.remove_prefix(lf + 1);
    }
    return v;
}

// The section that each line of an expected transcript is in; a blank line,
// or a screen's echo of the input, is in the section it follows.
std::vector<std::size_t> sections_of(const std::vector<Line>& lines)
{
    std::vector<std::string_view> texts;
    texts.reserve(lines.size());
    for (const Line& l : lines) {
        texts.push_back(l.text);
    }
    const std::vector<LineIs> is = lines_are(texts);
    std::vector<std::size_t> section(lines.size(), 0);
    Part now = Part::greeting;
    for (std::size_t i = 0; i < is.size(); ++i) {
        switch (is[i]) {
        case LineIs::greeting:
            now = Part::greeting;
            break;
        case LineIs::loop:
            now = Part::message_loop;
            break;
        case LineIs::asks_name:
        case LineIs::name_greeting:
            now = Part::name;
            break;
        case LineIs::asks_count:
        case LineIs::verdict:
            now = Part::count_verdict;
            break;
        case LineIs::count:
            now = Part::count;
            break;
        case LineIs::closing_line:
            now = Part::closing_line;
            break;
        case LineIs::echo:
        case LineIs::blank:
            break;
        }
        section[i] = static_cast<std::size_t>(now);
    }
    return section;
}

// Where `block` stands whole in `lines`, from `from` on; npos if nowhere.
std::size_t find_block(
    const std::vector<Line>& lines, std::size_t from, const Line* block, std::size_t size)
{
    for (std::size_t at = from; at + size <= lines.size(); ++at) {
        std::size_t k = 0;
        while (k < size && lines[at + k] == block[k]) {
            ++k;
        }
        if (k == size) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Whether one of the lines `extra` (not a blank one) is a line of `block`:
// lines out of place before a section that look like its own are its own.
bool like_block(const Line* extra, std::size_t n, const Line* block, std::size_t size)
{
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < size && !extra[i].text.empty(); ++k) {
            if (extra[i] == block[k]) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

double part_weight(Part p)
{
    // What the program reads, the name and the loop count, weighs twice what
    // each fixed text does.
    return p == Part::name || p == Part::count_verdict ? 2 : 1;
}

const char* part_name(Part p)
{
    switch (p) {
    case Part::greeting:
        return "the greeting";
    case Part::message_loop:
        return "the message loop";
    case Part::name:
        return "the name's prompt and greeting";
    case Part::count_verdict:
        return "the loop count's prompt and verdict";
    case Part::count:
        return "the count from 0 to 30";
    case Part::closing_line:
        return "the closing line";
    case Part::line_ends:
        return "the line ends";
    case Part::run:
        break;
    }
    return "how it ran (its exit, standard error and prompts in time)";
}

PartsSeen transcript_parts(
    std::string_view expected, std::string_view seen, const std::vector<std::string>& typed)
{
    const std::size_t crs = expected.find("\r\n") == std::string_view::npos ? 0 : 1;
    bool odd_expected = false;
    bool cut = false;
    std::vector<Line> want = split(expected, crs, odd_expected, expected.size() + 1, cut);
    PartsSeen ps;
    bool other_ends = false;
    // Lines far past as many as expected are only more of what is wrong (a
    // flood): they are not looked through.
    bool more = false;
    std::vector<Line> got = split(seen, crs, other_ends, 4 * want.size() + 64, more);
    const auto echoed = [&](const Line& l) {
        return l.ended && std::find(typed.begin(), typed.end(), l.text) != typed.end();
    };
    want.erase(std::remove_if(want.begin(), want.end(), echoed), want.end());
    got.erase(std::remove_if(got.begin(), got.end(), echoed), got.end());
    ps.judged.set(static_cast<std::size_t>(Part::line_ends));
    ps.broken.set(static_cast<std::size_t>(Part::line_ends), other_ends);
    const std::vector<std::size_t> part = sections_of(want);
    std::size_t cursor = 0;
    std::size_t last = part_count; // the section before, where there is one
    for (std::size_t begin = 0; begin < want.size();) {
        std::size_t end = begin;
        while (end < want.size() && part[end] == part[begin]) {
            ++end;
        }
        const std::size_t p = part[begin];
        ps.judged.set(p);
        const std::size_t at = find_block(got, cursor, &want[begin], end - begin);
        if (at == std::string_view::npos) {
            ps.broken.set(p);
        } else {
            if (at > cursor) {
                const bool own = last == part_count ||
                    like_block(&got[cursor], at - cursor, &want[begin], end - begin);
                ps.broken.set(own ? p : last);
            }
            cursor = at + (end - begin);
        }
        last = p;
        begin = end;
    }
    if ((cursor < got.size() || more) && last != part_count) {
        ps.broken.set(last); // lines after the last section
    }
    return ps;
}
