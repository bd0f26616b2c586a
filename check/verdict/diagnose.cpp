// The diagnosis: each failure's cause, from the named rules or from how it
// failed, and the findings that group failures of one cause.
#include "verdict/diagnose.h"
#include "system/output.h"

#include "exercise/model.h"
#include "exercise/texts.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace {

constexpr std::size_t looked_at = std::size_t{80} << 20; // input or a name longer is not searched
constexpr std::size_t fixed_names = 64; // a name longer than an array a learner would give it

// What runtimes write to standard error when storage ran out.
constexpr std::array<std::string_view, 6> storage_errors{"MemoryError", "OutOfMemoryError",
    "std::bad_alloc", "heap out of memory", "Cannot allocate memory", "out of memory"};

bool ends_with(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool blank(std::string_view line)
{
    return without_line_end(line).empty();
}

bool white(char c)
{
    return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Most lines, not one: a name may end in a CR of the input's.
bool crlf_lines(std::string_view text)
{
    return occurrences(text, "\r\n") * 2 > occurrences(text, "\n");
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string capital(std::string s)
{
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') {
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    }
    return s;
}

// The lines of what was expected and of what came, around the first difference.
struct View {
    std::vector<std::string_view> want;
    std::vector<std::string_view> got;
    std::vector<LineIs> part; // of each line of `want`
    std::size_t k = 0;        // the line that differs
    std::size_t column = 0;
    bool differs = false;

    // Whether the first line that differs is of part `p`, in both outputs.
    [[nodiscard]] bool differs_at(LineIs p) const
    {
        return differs && k < want.size() && k < got.size() && part[k] == p;
    }

    // The part of line `k`, in words; for a blank line, where it is.
    [[nodiscard]] std::string where() const
    {
        if (k >= want.size()) {
            return "the end of the output";
        }
        std::size_t j = k;
        while (j > 0 && part[j] == LineIs::blank) {
            --j;
        }
        if (part[k] != LineIs::blank) {
            return line_name(part[k], want[k]);
        }
        return "the blank lines after " + line_name(part[j], want[j]);
    }
};

// Made once for the evidence that the recognisers look at in turn: the lines
// of an output may be many (a flood of them).
const View& view(const Evidence& e)
{
    using Key = std::tuple<const Verdict*, const char*, std::size_t, const char*, std::size_t>;
    const Key key{
        &e.v, e.v.expected.data(), e.v.expected.size(), e.v.seen.out.data(), e.v.seen.out.size()};
    thread_local Key of{};
    thread_local View w;
    if (of == key) {
        return w;
    }
    of = key;
    w = View{};
    w.want = lines(e.v.expected);
    w.got = lines(e.v.seen.out);
    w.part = lines_are(w.want);
    if (e.v.diff) {
        w.differs = true;
        w.k = e.v.diff->line;
        w.column = e.v.diff->column;
    }
    return w;
}

// The name that a transcript greets: what follows "Hello " on the line after
// the name prompt (and what a terminal echoed).
std::optional<std::string_view> greeted(std::string_view text)
{
    const std::string_view prompt = without_line_end(name_prompt);
    const std::size_t at = text.find(prompt);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view after = text.substr(at + prompt.size());
    const std::string with_line_feed = "\n" + hello_start;
    const std::size_t hello = after.find(with_line_feed);
    if (hello == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view name = after.substr(hello + with_line_feed.size());
    name = name.substr(0, name.find('\n'));
    return name;
}

bool is_crlf_case(const Evidence& e)
{
    return crlf_lines(e.v.expected);
}

std::string input_of(const Case& c)
{
    std::string s;
    for (const Step& step : c.setup.steps) {
        if (s.size() + step.send.size() > looked_at) {
            return s;
        }
        s += step.send.str();
    }
    return s;
}

// The numbers of the count's lines after the verdict in `text`, in order:
// "FIZZ! 3" gives 3, and so do "FIZZ!  3" and "FIZZ!3". `unread` counts the
// lines with a label whose number could not be read.
std::vector<long> count_numbers(std::string_view text, std::size_t& unread)
{
    unread = 0;
    std::size_t from = std::min(text.find(without_line_end(bad)), text.find(ok_start));
    if (from == std::string_view::npos) {
        return {};
    }
    std::vector<long> numbers;
    const auto all = lines(text.substr(from));
    for (std::size_t k = 1; k < all.size(); ++k) {
        std::string_view line = without_line_end(all[k]);
        bool labelled = false;
        for (const std::string_view label : {"FIZZ AND BUZZ!", "FIZZ!", "BUZZ!"}) {
            if (line.substr(0, label.size()) == label) {
                line.remove_prefix(label.size());
                labelled = true;
                break;
            }
        }
        // The number, whatever white space is around it.
        const std::size_t start = line.find_first_not_of(" \t");
        const std::size_t end = line.find_last_not_of(" \t");
        line = start == std::string_view::npos ? "" : line.substr(start, end + 1 - start);
        if (!line.empty() && line.size() < 10 &&
            std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            numbers.push_back(std::strtol(std::string(line).c_str(), nullptr, 10));
        } else if (labelled) {
            ++unread;
        }
    }
    return numbers;
}

// An error that ended the run: an exception, or a failing exit with words on
// standard error (a signal is a crash of another kind).
bool crashed(const Evidence& e)
{
    const Observation& o = e.v.seen;
    if (o.timed_out || o.flooded) {
        return false;
    }
    const bool failed = o.exited && o.status != 0;
    const bool exception = o.err.find("Traceback (most recent call last)") != std::string::npos ||
        o.err.find("Exception in thread") != std::string::npos;
    return o.signal == 0 && (exception || (failed && !o.err.empty()));
}

Mistake mistake(std::string key, std::string title, std::string hint)
{
    return {"", std::move(key), std::move(title), std::move(hint)};
}

// --- The rules -------------------------------------------------------------------

std::optional<Mistake> crlf_output(const Evidence& e, Language language)
{
    const std::string& want = e.v.expected;
    const std::string& got = e.v.seen.out;
    // At a terminal a line feed is shown as CR LF: a CR of the program's own comes before it.
    const bool terminal = e.c.setup.terminal;
    if (got.empty() || (want.empty() && !terminal)) {
        return std::nullopt;
    }
    const bool extra_cr = terminal || crlf_lines(want)
        ? occurrences(got, "\r\r\n") * 2 > occurrences(got, "\n")
        : crlf_lines(got);
    if (extra_cr) {
        return mistake("crlf", R"(Every line ends in CR LF (\r\n), not in a line feed)",
            said(R"(End each line with a line feed alone, with no carriage return (\r) before it. )"
                 "(A Windows program in text mode writes CR LF: check such a program with "
                 "--windows.)",
                {R"(write `\n`, not `\r\n`)", R"(write `\n`, not `\r\n`)",
                    R"(`print()` ends a line with `\n` alone: write no `\r`)",
                    R"(`System.out.println()` on Linux ends a line with `\n` alone: write no `\r`)",
                    R"(`console.log()` ends a line with `\n` alone: write no `\r`)"},
                language));
    }
    if (!want.empty() && crlf_lines(want) && !terminal && !crlf_lines(got)) {
        return mistake("bare-lf", R"(The lines end in a bare line feed (\n), not in CR LF (\r\n))",
            "A Windows program in text mode writes CR LF for each line feed; a program whose "
            "runtime writes bare line feeds is checked with --bare-line-feeds.");
    }
    return std::nullopt;
}

// Colours (an escape, "[", digits, "m") in a transcript that has none: a
// runtime that colours what it logs at a terminal, as Node's console.log()
// does with numbers.
std::optional<Mistake> coloured(const Evidence& e, Language language)
{
    const std::string& got = e.v.seen.out;
    const std::size_t esc = got.find("\x1b[");
    if (!e.c.setup.terminal || esc == std::string::npos ||
        e.v.expected.find('\x1b') != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t end = got.find_first_not_of("0123456789;", esc + 2);
    if (end == std::string::npos || got[end] != 'm') {
        return std::nullopt;
    }
    return mistake("coloured",
        std::string("At a terminal (TERM=") + terminal_type +
            "), the output holds colours: escapes that the transcript does not have",
        said("Write the texts and numbers as plain text, the same at a terminal as through a "
             "pipe.",
            {"", "", "", "",
                "`console.log()` colours a number at a terminal: write a string, "
                "`console.log(String(x))`, or use `process.stdout.write()`"},
            language));
}

std::optional<Mistake> message_loop(const Evidence& e, Language language)
{
    const std::string& got = e.v.seen.out;
    const std::size_t end = got.find(without_line_end(name_prompt));
    const std::size_t n = occurrences(std::string_view(got).substr(0, end), "Message loop!");
    if (!e.v.diff || n == 0 || n == loop_lines) {
        return std::nullopt;
    }
    return mistake("loop " + std::to_string(n),
        "The message loop writes " + plural(n, "line", "lines") + ", not " +
            std::to_string(loop_lines),
        said("It writes \"Message loop!\" 11 times, for i from 0 to 10, both included.",
            {"`for (int i = 0; i <= 10; i++)`", "`for (i = 0; i <= 10; i++)`",
                "`for i in range(11):`", "`for (int i = 0; i <= 10; i++)`",
                "`for (let i = 0; i <= 10; i++)`"},
            language));
}

std::optional<Mistake> count_range(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    if ((!e.v.diff && !o.flooded) || o.timed_out || o.signal != 0) {
        return std::nullopt;
    }
    std::size_t unread = 0;
    std::vector<long> counted = count_numbers(o.out, unread);
    const std::string& verdict = e.c.verdict;
    const long typed = verdict.rfind(ok_start, 0) == 0
        ? std::strtol(verdict.substr(ok_start.size()).c_str(), nullptr, 10)
        : 0;
    // At a terminal, what was typed is echoed where it was typed: for a program
    // that did not wait for it, anywhere in the count. That line is not one of
    // the count's.
    for (std::size_t i = 0; e.c.setup.terminal && typed > 0 && i < counted.size(); ++i) {
        if (counted[i] != static_cast<long>(i) && counted[i] == typed) {
            counted.erase(counted.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    const Idioms to_30{"`for (int x = 0; x <= 30; x++)`", "`for (x = 0; x <= 30; x++)`",
        "`for x in range(31):`", "`for (int x = 0; x <= 30; x++)`",
        "`for (let x = 0; x <= 30; x++)`"};
    // A flood of one line: neither where the count starts nor where it ends.
    if (o.flooded && counted.size() > static_cast<std::size_t>(count_last) + 1 &&
        std::all_of(counted.begin(), counted.end(), [&](long n) { return n == counted.front(); })) {
        return mistake("count repeats", "The count writes one line over and over, without end",
            said("The count goes from 0 to 30, both included, a line for each number, and then "
                 "the output ends.",
                to_30, language));
    }
    // Where a labelled line could not be read, the count may well start at 0.
    if (!counted.empty() && counted.front() != 0 && unread == 0 &&
        std::find(counted.begin(), counted.end(), 0L) == counted.end()) {
        return mistake("count start",
            "The count starts at " + std::to_string(counted.front()) + ", not at 0",
            said("The count goes from 0 to 30, both included; 0 is a multiple of both 3 and 5, "
                 "so its first line is \"FIZZ AND BUZZ! 0\".",
                to_30, language));
    }
    // No count after a count that is not valid, or one that runs on past 30
    // after a large one: the loop count drives the count.
    const bool none = counted.empty() && typed <= 0 &&
        o.out.find(without_line_end(verdict)) != std::string::npos &&
        o.out.find(without_line_end(closing)) != std::string::npos;
    const bool runs_on = o.flooded && typed > count_last + 1 &&
        counted.size() > static_cast<std::size_t>(count_last) + 1 &&
        counted[count_last + 1] == count_last + 1;
    const long last = counted.empty() ? -1 : counted.back();
    if (none || runs_on ||
        (typed > 0 && (last == typed || last == typed - 1) && last != count_last)) {
        return mistake("count follows the loop count",
            "The count follows the loop count that was typed; it goes from 0 to 30",
            said("The count goes from 0 to 30 whatever loop count was typed: the loop count is "
                 "only read, checked and answered.",
                to_30, language));
    }
    if (counted.empty() || last == count_last) {
        return std::nullopt;
    }
    return mistake("count end " + std::to_string(last),
        "The count ends at " + std::to_string(last) + ", not at 30",
        said("The count goes from 0 to 30, both included.", to_30, language));
}

std::optional<Mistake> rule_order(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size()) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    const std::string_view both = "FIZZ AND BUZZ! ";
    if (want.substr(0, both.size()) != both) {
        return std::nullopt;
    }
    const std::string_view n = want.substr(both.size());
    for (const std::string_view label : {"FIZZ! ", "BUZZ! "}) {
        if (got.size() == label.size() + n.size() && got.substr(0, label.size()) == label &&
            got.substr(label.size()) == n) {
            return mistake("rule order",
                "A multiple of 15 is labelled " + std::string(label.substr(0, label.size() - 1)) +
                    ", not FIZZ AND BUZZ!: the rules are tried in the wrong order",
                said("Test for a multiple of both 3 and 5 (of 15) first, then for 3, then for 5: "
                     "the first test that holds gives the label.",
                    {"`if (x % 15 == 0) ... else if (x % 3 == 0) ...`",
                        "`if (x % 15 == 0) ... else if (x % 3 == 0) ...`",
                        "`if x % 15 == 0: ... elif x % 3 == 0: ...`",
                        "`if (x % 15 == 0) ... else if (x % 3 == 0) ...`",
                        "`if (x % 15 === 0) ... else if (x % 3 === 0) ...`"},
                    language));
        }
    }
    return std::nullopt;
}

// Words of a runtime's own on standard error that say that storage ran out.
bool out_of_storage(std::string_view err)
{
    return std::any_of(storage_errors.begin(), storage_errors.end(),
        [&](std::string_view w) { return err.find(w) != std::string_view::npos; });
}

// An error that ended the run because standard input was not open at all: a
// runtime that has no stream for it raises an error that no end of the input
// does (Python's `sys.stdin` is None, and `input()` says it lost it).
std::optional<Mistake> crash_on_closed_input(const Evidence& e, Language language)
{
    if (!e.c.setup.input_closed || !crashed(e) || out_of_storage(e.v.seen.err)) {
        return std::nullopt;
    }
    return mistake("crash on closed input",
        "With standard input not open at all, the program ends with an error",
        said("Standard input that is not open is read as an empty input: the name is empty, the "
             "count is 0, and the run ends with status 0.",
            {"", "",
                "`sys.stdin` is `None` then, and `input()` raises RuntimeError, which no `except "
                "EOFError` catches: test `sys.stdin` first, and read nothing when it is `None`",
                "a read of `System.in` throws IOException then: take that as the end of the "
                "input",
                "`fs.readSync(0, ...)` throws EBADF then: take that as the end of the input"},
            language));
}

// An error that ended the run because storage ran out, as its standard error says.
std::optional<Mistake> crash_out_of_storage(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    if (!crashed(e) || !out_of_storage(o.err)) {
        return std::nullopt;
    }
    return mistake("crash out of storage", "When storage runs out, the program ends with an error",
        said("When storage runs out while the name is read, keep what was read, greet it, read "
             "no count, and end with status 0.",
            {"`std::cin >> name` stops there and leaves the stream failed: catch "
             "`std::bad_alloc` around the read",
                "when `realloc()` fails, keep the buffer that was read",
                "catch `MemoryError` around the read, and greet what was read",
                "catch `OutOfMemoryError` around the read, and greet what was read", ""},
            language));
}

// A crash, or a greeting cut short, on a long name that the typical one does
// not show: the name is held in an array of fixed size (`char name[50]`).
std::optional<Mistake> fixed_name_buffer(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    // Arrays of a fixed size are C's and C++'s: other runtimes grow their strings.
    const bool native = language == Language::c_family || language == Language::unknown;
    if (!native || e.c.rule == Rule::ends_cleanly || e.c.name.size() <= fixed_names ||
        o.timed_out || o.flooded) {
        return std::nullopt;
    }
    const bool crash = o.signal == SIGSEGV || o.signal == SIGABRT ||
        o.err.find("stack smashing detected") != std::string::npos;
    // A part of the name is what the storage check wants: not a cut there.
    const std::optional<std::string_view> got = greeted(o.out);
    bool cut = false;
    if (!crash && e.c.rule == Rule::transcript && got && got->size() >= 8 &&
        got->size() < e.c.name.size()) {
        // As the output holds it, where long runs are counted.
        const std::string name = e.c.setup.runs_counted > 0
            ? as_held(e.c.name.str(), e.c.setup.runs_counted)
            : e.c.name.str();
        cut = got->size() < name.size() && std::string_view(name).substr(0, got->size()) == *got;
    }
    if (!crash && !cut) {
        return std::nullopt;
    }
    return mistake("fixed name buffer",
        crash ? "A long name ends the program: the name is kept in an array of fixed size"
              : "A long name is cut short: the name is kept in an array of fixed size",
        said("The name has no length limit: keep it in storage that grows, not in a buffer of "
             "fixed size.",
            {"a `std::string`, read with `std::cin >> name`",
                "`realloc()` the buffer as it fills: `scanf(\"%s\", name)` into `char name[50]` "
                "writes past its end, and `%49s` cuts the name",
                "", "", ""},
            language));
}

// What ended a run that crashed while the count was read, as its standard error
// names it: a word that is no number, or the end of the input; else either.
enum class ReadCrash { not_a_number, end_of_input, either };

ReadCrash read_crash_of(std::string_view err)
{
    const auto has = [&](std::string_view w) { return err.find(w) != std::string_view::npos; };
    const bool number =
        has("NumberFormatException") || has("InputMismatchException") || has("ValueError");
    const bool end = has("NoSuchElementException") || has("EOFError");
    return number == end ? ReadCrash::either
        : number         ? ReadCrash::not_a_number
                         : ReadCrash::end_of_input;
}

// The words of a crash at the count, for what ended it; `err`, its standard
// error, tells Java's two reads that throw (Integer.parseInt, Scanner.nextInt).
Mistake read_crash(ReadCrash kind, std::string_view err, Language language)
{
    if (kind == ReadCrash::end_of_input) {
        return mistake("crash on read end of input",
            "The end of the input, with no count, ends the program with an error",
            said("The end of the input is no error: with no count, the count is 0, and the run "
                 "goes on, with the verdict and the count, and ends with status 0.",
                {"", "",
                    "`input()` raises EOFError at the end of the input: catch it, and take the "
                    "count as 0",
                    "`Scanner.next()`, `nextInt()` and `nextLine()` throw NoSuchElementException "
                    "at the end of the input: ask `hasNext()` first",
                    ""},
                language));
    }
    if (kind == ReadCrash::not_a_number) {
        const bool parse = err.find("NumberFormatException") != std::string_view::npos;
        return mistake("crash on read not a number",
            "A count that is not a number ends the program with an error",
            said("A count is read as the digits at its start: 12abc is 12, and abc is 0, and "
                 "neither is an error: the run goes on, with the verdict and the count, and "
                 "ends with status 0.",
                {"", "",
                    "`int()` raises ValueError for text that is not a whole number: take the "
                    "digits at its start yourself",
                    parse ? "`Integer.parseInt()` throws NumberFormatException for a word that is "
                            "not all digits, and for one past the 32-bit range: take the digits "
                            "at the start of the word yourself, and clamp the value"
                          : "`Scanner.nextInt()` throws InputMismatchException for a word that "
                            "is not all digits: read the word with `next()`, and take the digits "
                            "at its start yourself",
                    ""},
                language));
    }
    return mistake("crash on read",
        "A count that is not a number, or the end of the input, ends the program with an error",
        said("A count is read as the digits at its start (12abc is 12; abc, or no count at all, "
             "is 0), and the end of the input is no error: the run goes on, with the verdict "
             "and the count, and ends with status 0.",
            {"`std::cin >> repeats` sets 0 when it fails; `std::stoi` throws instead",
                "check what `scanf` returned before the count is used",
                "`int()` raises ValueError for text that is not a whole number, and `input()` "
                "raises EOFError at the end of the input: take the digits yourself, and catch "
                "EOFError",
                "`Scanner.nextInt()` throws InputMismatchException for a word that is not a "
                "number, and NoSuchElementException at the end of the input: read the word with "
                "`next()` once `hasNext()` says there is one, and take the digits at its start "
                "yourself",
                "`parseInt()` gives NaN for text that does not start with digits: take 0 then"},
            language));
}

std::optional<Mistake> crash_on_read(const Evidence& e, Language language)
{
    const std::string& got = e.v.seen.out;
    if (!crashed(e) || e.c.setup.input_closed || out_of_storage(e.v.seen.err) ||
        got.find(without_line_end(name_prompt)) == std::string::npos ||
        got.find(without_line_end(bad)) != std::string::npos ||
        got.find(ok_start) != std::string::npos) {
        return std::nullopt;
    }
    return read_crash(read_crash_of(e.v.seen.err), e.v.seen.err, language);
}

// "INPUT SUCCESS!" for a count of 0 or below: a test for a count that is not
// 0, or none at all, where the count must be greater than 0.
std::optional<Mistake> accepts_zero(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict) || without_line_end(w.want[w.k]) != without_line_end(bad)) {
        return std::nullopt;
    }
    const std::string_view got = without_line_end(w.got[w.k]);
    if (got.substr(0, ok_start.size()) != ok_start) {
        return std::nullopt;
    }
    std::string_view number = got.substr(ok_start.size());
    const bool negative = !number.empty() && number[0] == '-';
    number.remove_prefix(negative ? 1 : 0);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos ||
        (!negative && number.find_first_not_of('0') != std::string_view::npos)) {
        return std::nullopt;
    }
    return mistake("accepts zero", "A count of 0 or below is taken as valid",
        said("A loop count is valid only when it is greater than 0: for 0 and for a negative "
             "count, the verdict is \"SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN "
             "0!\".",
            {"`if (repeats > 0)`, not `!= 0`", "`if (repeats > 0)`, not `!= 0`",
                "`if repeats > 0:`, not `!= 0`", "`if (repeats > 0)`, not `!= 0`",
                "`if (repeats > 0)`, not `!== 0`"},
            language));
}

// How each language reads a count as the nearest limit past the range; `c`, C's.
Idioms limit_idioms(std::string c)
{
    return {"`std::cin >> repeats` into an `int` does so", std::move(c),
        "clamp the value of `int()`: Python's integers have no limit",
        "read a `long` and clamp it: `nextInt()` and `Integer.parseInt()` take no count past "
        "the range",
        "clamp the value: JavaScript's numbers go past the range"};
}

std::optional<Mistake> count_past_limit(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict)) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    const std::string limit = ok("2147483647").substr(0, ok("2147483647").size() - 1);
    if (want != limit || got.substr(0, ok_start.size()) != ok_start) {
        return std::nullopt;
    }
    const std::string_view digits = got.substr(ok_start.size());
    if (digits.size() < 10 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() == 10 && digits <= "2147483647")) {
        return std::nullopt;
    }
    return mistake("count past limit", "A count past 2147483647 is not read as 2147483647",
        said("The count is a 32-bit number: a count past the range is read as the nearest limit, "
             "2147483647 (or -2147483648).",
            limit_idioms("clamp what `strtol` gives"), language));
}

// The verdict of a program that reads the name's line whole, keeps its first
// word and reads the count from the lines after it; empty where nothing
// follows the name on its line, and both reads see the same count.
std::string next_line_verdict(const std::string& input)
{
    std::size_t at = input.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t end = std::min(input.find('\n', at), input.size()); // or the input's end
    at = input.find_first_of(" \t\v\f\r\n", at);
    if (input.find_first_not_of(" \t\v\f\r", at) >= end) {
        return "";
    }
    return model("x\n" + (end < input.size() ? input.substr(end + 1) : ""), false).verdict;
}

// The verdict of a program that reads the name as a word and the count as
// the rest of the name's line; empty where nothing follows that line, and
// both reads see the same count.
std::string rest_of_line_verdict(const std::string& input)
{
    std::size_t at = 0;
    while (at < input.size() && white(input[at])) {
        ++at;
    }
    while (at < input.size() && !white(input[at])) {
        ++at;
    }
    const std::size_t end = input.find('\n', at);
    if (end == std::string::npos ||
        input.find_first_not_of(" \t\n\v\f\r", end) == std::string::npos) {
        return "";
    }
    return model("x" + input.substr(at, end + 1 - at), false).verdict;
}

// Whether the count in `input` (the word after the name) is one that any
// reading of a number takes alike: 1 to 9 digits, not all zeros. Where it is
// not, a program that misreads the count may give the verdict that another
// mistake would, and that mistake is only a guess.
bool plain_count(std::string_view input)
{
    std::size_t at = 0;
    const auto skip = [&](bool in_white) {
        while (at < input.size() && white(input[at]) == in_white) {
            ++at;
        }
    };
    skip(true);
    skip(false);
    skip(true);
    const std::size_t start = at;
    skip(false);
    const std::string_view word = input.substr(start, at - start);
    return !word.empty() && word.size() <= 9 &&
        word.find_first_not_of("0123456789") == std::string_view::npos &&
        word.find_first_not_of('0') != std::string_view::npos;
}

// How many digits the count read takes from `input`: after white space, a
// word, white space and a sign.
std::size_t count_digits(std::string_view input)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    const auto skip = [&](bool in_white) {
        while (at < input.size() && white(input[at]) == in_white) {
            ++at;
        }
    };
    skip(true);
    skip(false);
    skip(true);
    if (at < input.size() && (input[at] == '+' || input[at] == '-')) {
        ++at;
    }
    const std::size_t start = at;
    while (at < input.size() && digit(input[at])) {
        ++at;
    }
    return at - start;
}

// The word that the count read sees in `input`: after white space, a word and
// white space, up to the next white space.
std::string_view count_word(std::string_view input)
{
    std::size_t at = 0;
    const auto skip = [&](bool in_white) {
        while (at < input.size() && white(input[at]) == in_white) {
            ++at;
        }
    };
    skip(true);
    skip(false);
    skip(true);
    const std::size_t start = at;
    skip(false);
    return input.substr(start, at - start);
}

// The greeting of a name that holds a NUL byte, cut at it: the name written
// as a C string, up to its first NUL, not by its length.
std::optional<Mistake> name_cut_at_nul(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::name_greeting)) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::size_t nul = want.find('\0');
    if (nul == std::string_view::npos || without_line_end(w.got[w.k]) != want.substr(0, nul)) {
        return std::nullopt;
    }
    return mistake("name cut at nul",
        "A name is cut short at a NUL byte: it is written as a C string",
        said("The name is every byte up to white space, a NUL byte too: write it by its length, "
             "not up to its first NUL.",
            {"`std::cout << name` writes all of a `std::string`, not `name.c_str()` through "
             "`printf`",
                "`printf(\"%s\")` stops at the first NUL: keep the name's length and write it "
                "with `fwrite`",
                "", "", ""},
            language));
}

// A wrong verdict on a count of 10 to 19 digits past the 32-bit range, which
// is the nearest limit: a sum of its digits in 32 bits wraps around (atoi, or
// a loop over them), or one in 64 bits is cut to 32. Longer: long-count.
std::optional<Mistake> count_out_of_range(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict) || e.v.seen.signal != 0) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    const std::string_view word = count_word(input);
    const bool minus = !word.empty() && word[0] == '-';
    const std::size_t first = !word.empty() && (minus || word[0] == '+') ? 1 : 0;
    std::size_t at = first;
    std::uint64_t value = 0;
    for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
        value = value * 10U + static_cast<std::uint64_t>(word[at] - '0');
    }
    const std::uint64_t limit = minus ? 2147483648U : 2147483647U;
    const std::string_view got = without_line_end(w.got[w.k]);
    if (at != word.size() || at - first < 10 || at - first >= 20 || value <= limit ||
        without_line_end(e.c.verdict) == got) {
        return std::nullopt;
    }
    // A verdict as the program writes it for some count: not one misspelled.
    const std::string_view number = got.substr(std::min(got.size(), ok_start.size()));
    const bool verdict = got == without_line_end(bad) ||
        (got.substr(0, ok_start.size()) == ok_start && !number.empty() &&
            number.find_first_not_of("-0123456789") == std::string_view::npos);
    if (!verdict) {
        return std::nullopt;
    }
    return mistake("count out of range",
        "A count past the 32-bit range is not read as the nearest limit",
        said("The count is a 32-bit number: a count past the range is read as the nearest limit, "
             "2147483647 (or -2147483648), not wrapped around or cut to 32 bits.",
            limit_idioms("`atoi` gives no limit (past the range its result is undefined): clamp "
                         "what `strtol` gives"),
            language));
}

// "SYNTAX ERROR!" where a valid count is due, for a count whose word has more
// after its digits (12abc, 3.9, 1,000): the word is taken whole, and one that
// is not all digits is no number.
std::optional<Mistake> count_whole_word(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict) || without_line_end(w.got[w.k]) != without_line_end(bad) ||
        without_line_end(w.want[w.k]).substr(0, ok_start.size()) != ok_start) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    const std::string_view word = count_word(input);
    const std::size_t sign = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    const std::size_t digits = count_digits(input);
    if (digits == 0 || sign + digits >= word.size()) {
        return std::nullopt;
    }
    return mistake("count whole word",
        "A count with more than digits in its word is taken as no number: the count is read as "
        "a whole word, not as the digits at its start",
        said("A count is the digits at the start of its word: 12abc is 12, and 3.9 is 3. The "
             "first byte that is no digit ends the count, and it is read at once there.",
            {"`std::cin >> repeats` does so", "`scanf(\"%d\", &repeats)` does so",
                "take the digits at the start of the word yourself: `word.isdigit()` and "
                "`int(word)` want all of the word to be digits",
                "take the digits at the start of the word yourself: `Scanner.nextInt()` and "
                "`Integer.parseInt(word)` want all of the word to be digits",
                "`parseInt(word, 10)` takes the digits at the start of the word, and gives NaN "
                "where there are none"},
            language));
}

// A valid count whose number is the digits of its word with a group
// separator between them left out (1,000 read as 1000): a read by the
// locale's rules, which take digit grouping, as Java's Scanner.nextInt() does.
std::optional<Mistake> count_grouped(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict) || e.v.seen.signal != 0) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (want.substr(0, ok_start.size()) != ok_start || got.substr(0, ok_start.size()) != ok_start) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    std::string_view word = count_word(input);
    word.remove_prefix(!word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0);
    // The digits of the word's start, over the separators between them.
    std::string joined;
    bool grouped = false;
    for (std::size_t at = 0; at < word.size(); ++at) {
        const bool digit = word[at] >= '0' && word[at] <= '9';
        const bool separator = std::string_view(",.'").find(word[at]) != std::string_view::npos &&
            at > 0 && at + 1 < word.size() && word[at + 1] >= '0' && word[at + 1] <= '9';
        if (!digit && !separator) {
            break;
        }
        grouped = grouped || separator;
        if (digit) {
            joined.push_back(word[at]);
        }
    }
    const std::size_t first = std::min(joined.find_first_not_of('0'), joined.size() - 1);
    if (!grouped || joined.empty() || joined.size() > 9 ||
        got.substr(ok_start.size()) != std::string_view(joined).substr(first)) {
        return std::nullopt;
    }
    return mistake("count grouped",
        "A count with a digit group separator (1,000) is read as one number: the count is read "
        "with the locale's grouping, not as the digits at its start",
        said("A count is the digits at the start of its word: 1,000 is 1, and the comma ends it, "
             "under any locale.",
            {"`std::cin >> repeats` does so in the classic locale: imbue no other",
                "`scanf(\"%d\", &repeats)` does so", "",
                "`Scanner.nextInt()` takes the locale's digit grouping (1,000 is 1000): read the "
                "word with `next()`, and take the digits at its start yourself",
                ""},
            language));
}

// A wrong verdict on a count of more digits than 64 bits hold: a sum that
// wraps around, or a limit on the number of digits.
std::optional<Mistake> long_count(const Evidence& e, Language language)
{
    const View& w = view(e);
    const Observation& o = e.v.seen;
    if (!w.differs_at(LineIs::verdict) || o.signal != 0 || o.timed_out ||
        count_digits(input_of(e.c)) < 20) {
        return std::nullopt;
    }
    // A verdict as the program writes it, on another count: not a typo in its words.
    const std::string_view got = without_line_end(w.got[w.k]);
    const std::string_view number =
        got.substr(0, ok_start.size()) == ok_start ? got.substr(ok_start.size()) : "";
    if (got != without_line_end(bad) &&
        (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)) {
        return std::nullopt;
    }
    // The same verdict as that of a program that left the name's line out:
    // that program's finding, where it has one.
    const std::string input = input_of(e.c);
    const bool next_line = without_line_end(next_line_verdict(input)) == got;
    const bool rest_of_line = without_line_end(rest_of_line_verdict(input)) == got;
    return mistake(next_line ? "long count on the name's line"
            : rest_of_line   ? "long count after the name's line"
                             : "long count",
        "A count of 20 digits or more is misread: its sum wraps around, or its digits are too "
        "many for the program",
        said("A count may have any number of digits, leading zeros too, and one past the 32-bit "
             "range is read as the nearest limit (2147483647 or -2147483648): stop adding digits "
             "once the value is past the limit, so that no sum wraps around (2^64 + 7 is not 7).",
            {"`std::cin >> repeats`, into an `int`, does so",
                "read the digits one at a time, not into a buffer of fixed size, and stop adding "
                "once the value is past the limit",
                "clamp `int()`'s value: Python's integers do not wrap",
                "stop adding digits once the value is past the limit: a `long` wraps too",
                "clamp the value of `parseInt()`"},
            language));
}

std::optional<Mistake> write_error(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    if (e.c.rule != Rule::ends_cleanly || o.signal != 0 || !(o.exited && o.status != 0) ||
        o.err.empty()) {
        return std::nullopt;
    }
    return mistake("write error", "A write that fails ends the program with an error",
        said(e.c.hint, e.c.idioms, language));
}

const Idioms one_word{"`std::cin >> name`, not `std::getline`",
    "read bytes up to the first white space (`isspace()`), not a line with `fgets`",
    "`input()` reads a whole line: take its first word (`split()`) and keep the words after it "
    "for the count",
    "`Scanner.next()` reads one word; `nextLine()` reads the whole line",
    "split the line at white space and keep the words after the first for the count"};

// Whether `line` of the output is a piece of the case's input (as the output
// holds it, where long runs are counted), in time that grows with their sizes,
// not their product: a program may write a line of megabytes.
bool within(std::string_view line, const Case& c)
{
    const std::string input =
        c.setup.runs_counted > 0 ? as_held(input_of(c), c.setup.runs_counted) : input_of(c);
    if (line.empty()) {
        return true;
    }
    // Knuth, Morris and Pratt: of each prefix of the line, its longest proper border.
    std::vector<std::size_t> border(line.size(), 0);
    for (std::size_t i = 1, k = 0; i < line.size(); ++i) {
        while (k > 0 && line[i] != line[k]) {
            k = border[k - 1];
        }
        k += line[i] == line[k] ? 1U : 0U;
        border[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < input.size(); ++i) {
        while (k > 0 && input[i] != line[k]) {
            k = border[k - 1];
        }
        k += input[i] == line[k] ? 1U : 0U;
        if (k == line.size()) {
            return true;
        }
    }
    return false;
}

std::optional<Mistake> whole_line_name(const Evidence& e, Language language)
{
    const std::optional<std::string_view> got = greeted(e.v.seen.out);
    // As the output holds it, where long runs are counted.
    const std::string name = e.c.name.size() >= looked_at ? ""
        : e.c.setup.runs_counted > 0 ? as_held(e.c.name.str(), e.c.setup.runs_counted)
                                     : e.c.name.str();
    if (!got || name.empty() || *got == name || got->size() > looked_at) {
        return std::nullopt;
    }
    std::string_view line = *got;
    if (is_crlf_case(e) && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::size_t start = line.find_first_not_of(" \t\v\f\r");
    // Spaces or tabs after the name alone are written, not read (trailing-white).
    const std::size_t last = line.find_last_not_of(" \t");
    const bool more = std::any_of(line.begin(), line.end(), white) &&
        !(start == 0 && last != std::string_view::npos && last + 1 == name.size());
    // The line as it was read, where the greeting writes spaces or tabs after it
    // ("Hello " + name + " "): a mistake of its own, which trailing-white tells.
    const bool read = last != std::string_view::npos &&
        (within(line, e.c) || within(line.substr(0, last + 1), e.c));
    if (!more || start == std::string_view::npos || line.substr(start, name.size()) != name ||
        (start + name.size() < line.size() && !white(line[start + name.size()])) || !read) {
        return std::nullopt;
    }
    return mistake("whole line", "The name is read as a whole line, not as one word",
        said("The name is the first word: skip white space, then read up to the next space, tab "
             "or line end; what follows on the line is left for the count.",
            one_word, language));
}

// Bytes, and UTF-8 characters, that a read may take for white space and must
// not: the separators 0x1c to 0x1f, Latin-1's next line and no-break space,
// and Unicode's white space.
bool like_white_at(std::string_view text)
{
    static const std::vector<std::string_view> like{"\x1c", "\x1d", "\x1e", "\x1f", "\x85", "\xa0",
        "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
        "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87",
        "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9",
        "\xe2\x81\x9f", "\xe3\x80\x80"};
    return std::any_of(like.begin(), like.end(),
        [&](std::string_view w) { return text.substr(0, w.size()) == w; });
}

// A greeting of the name cut short at a next line (0x85, which Latin-1 reads
// as U+0085, or U+0085 in UTF-8): where a line read of Java's or Python's ends
// a line, as no word read does.
std::optional<Mistake> name_cut_at_line_end(const Evidence& e, Language language)
{
    std::optional<std::string_view> got = greeted(e.v.seen.out);
    const std::string& name = e.c.name.str();
    if ((language != Language::java && language != Language::python) || !got ||
        e.c.name.size() >= looked_at) {
        return std::nullopt;
    }
    // Without spaces or tabs that the greeting writes after the name (trailing-white).
    if (std::string_view(name).substr(0, got->size()) != *got) {
        got->remove_suffix(got->size() - std::min(got->size(), got->find_last_not_of(" \t") + 1));
    }
    if (got->size() >= name.size() || std::string_view(name).substr(0, got->size()) != *got) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(name).substr(got->size());
    if (rest.substr(0, 1) != "\x85" && rest.substr(0, 2) != "\xc2\x85") {
        return std::nullopt;
    }
    return mistake("name cut at line end",
        "The name ends at a next line (0x85, U+0085), which is not white space: the name is read "
        "as a line, and its line ends there",
        said("The name is the first word, up to a space, tab, line feed, vertical tab, form feed "
             "or carriage return, and nothing else: a next line is part of the name.",
            {"", "",
                "`str.splitlines()` ends a line at U+0085, and at 0x1c to 0x1e, too: split at "
                "`\"\\n\"` alone",
                "`Scanner.nextLine()` ends a line at U+0085 (and U+2028, U+2029) too: read the "
                "name with `next()`, and the six bytes of white space as its delimiter",
                ""},
            language));
}

// A greeting of the name cut short where such a byte comes.
std::optional<Mistake> name_cut_short(const Evidence& e, Language language)
{
    const std::optional<std::string_view> got = greeted(e.v.seen.out);
    const std::string& name = e.c.name.str();
    if (!got || e.c.name.size() >= looked_at || got->size() >= name.size() ||
        std::string_view(name).substr(0, got->size()) != *got ||
        !like_white_at(std::string_view(name).substr(got->size()))) {
        return std::nullopt;
    }
    return mistake("name cut short",
        "The name ends at a byte that is not white space (0x1c to 0x1f, or a UTF-8 space such "
        "as U+3000)",
        said("White space is space, tab, line feed, vertical tab, form feed and carriage return, "
             "and nothing else: every other byte is part of the name, the bytes 0x1c to 0x1f and "
             "those of UTF-8 characters (U+00A0, U+3000 and the like) too.",
            {"`std::cin >> name` does so in the classic locale",
                "`isspace()` in the C locale, or a test for those six bytes; not `iswspace()`",
                "`split()` with no argument splits at more (0x1c to 0x1f, and in a `str` at "
                R"(Unicode's white space): split bytes at `rb"[ \t\n\v\f\r]+"`)",
                R"(test for the six: `Character.isWhitespace()` and a Unicode `\s` take more)",
                R"(split at `/[ \t\n\v\f\r]+/`: `\s` and `trim()` take Unicode's white )"
                "space too"},
            language));
}

std::optional<Mistake> white_before_name(const Evidence& e, Language language)
{
    const std::optional<std::string_view> got = greeted(e.v.seen.out);
    const std::string input = input_of(e.c);
    if (!got || e.c.name.empty() || input.empty() || !white(input[0]) ||
        std::any_of(got->begin(), got->end(), [](char c) { return !white(c); })) {
        return std::nullopt;
    }
    return mistake("white before name", "White space before the name is not skipped",
        said("Skip spaces, tabs and line ends before the name: they are not part of it, and an "
             "empty line is not a name.",
            {"`std::cin >> name` skips them", "skip bytes while `isspace()` holds",
                "`split()` leaves them out", "`Scanner.next()` skips them",
                "`trim()` or `split(/\\s+/)` leaves them out"},
            language));
}

std::optional<Mistake> trailing_white(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size()) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (want.empty() || got.size() <= want.size() || got.substr(0, want.size()) != want ||
        got.find_first_not_of(" \t", want.size()) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view extra = got.substr(want.size());
    const bool tabs = extra.find(' ') == std::string_view::npos;
    const bool spaces = extra.find('\t') == std::string_view::npos;
    const std::string what = tabs ? (extra.size() == 1 ? "a tab" : plural(extra.size(), "", "tabs"))
        : spaces ? (extra.size() == 1 ? "a space" : plural(extra.size(), "", "spaces"))
                 : "spaces and tabs";
    const std::string where = w.where();
    // White space that the input had after the name is a line read's (whole-line);
    // white space that the input does not have, the greeting's own.
    const bool written =
        w.part[w.k] == LineIs::name_greeting && !within(got.substr(hello_start.size()), e.c);
    return mistake("trailing " + where + (written ? " written" : ""),
        capital(where) + " ends in " + what,
        said("Write nothing after the last word of a line: no space or tab before its line feed.",
            {"", "",
                "`print(a, b)` puts a space between `a` and `b`, and `end=\" \"` one at the end: "
                "build the line as one string, as in `print(f\"Hello {name}\")`",
                "", ""},
            language));
}

// A line that ends in punctuation that the transcript does not have there
// ("Hello Ada!").
std::optional<Mistake> punctuation_after(const Evidence& e, Language /*language*/)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size() || w.part[w.k] == LineIs::echo ||
        w.part[w.k] == LineIs::blank) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (want.empty() || got.size() <= want.size() || got.size() > want.size() + 8 ||
        got.substr(0, want.size()) != want ||
        !std::all_of(got.begin() + static_cast<std::ptrdiff_t>(want.size()), got.end(), [](char c) {
            return std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(c) !=
                std::string_view::npos;
        })) {
        return std::nullopt;
    }
    const std::string where = w.where();
    return mistake("punctuation after " + where,
        capital(where) + " ends in punctuation that the transcript does not have",
        "Write the line as the transcript has it: after its last word comes its line end.");
}

// A line that differs from the expected in its spaces and tabs alone: two
// spaces between words, a tab, a space before the first word. (At its end:
// trailing-white.)
std::optional<Mistake> spacing(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size() || w.part[w.k] == LineIs::echo ||
        w.part[w.k] == LineIs::blank) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (want.empty() || want == got || got.size() > 2 * want.size() + 16) {
        return std::nullopt;
    }
    const auto words = [](std::string_view line) {
        std::string s;
        for (const char c : line) {
            if (c != ' ' && c != '\t') {
                s += c;
            }
        }
        return s;
    };
    if (words(want) != words(got)) {
        return std::nullopt;
    }
    const std::string where = w.where();
    return mistake("spacing " + where,
        "The spacing of " + where + " differs: one space is due between its words",
        said("Write one space between the words of a line, and none before the first.",
            {"", "",
                "`print(a, b)` puts a space between `a` and `b`, after any that `a` ends with: "
                "build the line as one string, as in `print(f\"FIZZ! {x}\")`",
                "", ""},
            language));
}

std::optional<Mistake> blank_lines(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() + 1) {
        return std::nullopt;
    }
    const auto blank_run = [](const std::vector<std::string_view>& v, std::size_t from) {
        std::size_t n = 0;
        while (from + n < v.size() && blank(v[from + n])) {
            ++n;
        }
        return n;
    };
    // The blank lines of the block where the difference is, counted from its
    // start: the lines before the difference are the same in both.
    std::size_t j = w.k;
    while (j > 0 && w.part[j - 1] == LineIs::blank) {
        --j;
    }
    const std::size_t due = blank_run(w.want, j);
    const std::size_t came = blank_run(w.got, j);
    if (due == came) {
        return std::nullopt;
    }
    const std::size_t a = j + due;
    const std::size_t b = j + came;
    const bool at_end = a == w.want.size() && b == w.got.size();
    if (!at_end && !(a < w.want.size() && b < w.got.size() && w.want[a] == w.got[b])) {
        return std::nullopt;
    }
    const std::string after = j > 0 ? line_name(w.part[j - 1], w.want[j - 1]) : "the start";
    const std::size_t off = due > came ? due - came : came - due;
    std::string title;
    if (at_end && due > came) {
        title = off == 1 ? "The last blank line is missing"
                         : "The last " + plural(off, "", "blank lines") + " are missing";
    } else if (at_end) {
        title = "There " +
            std::string(off == 1 ? "is one blank line" : "are " + plural(off, "", "blank lines")) +
            " too many at the end";
    } else if (due > came) {
        title =
            (off == 1 ? std::string("A blank line is") : plural(off, "", "blank lines") + " are") +
            " missing after " + after;
    } else {
        title = (off == 1 ? std::string("There is one blank line")
                          : "There are " + plural(off, "", "blank lines")) +
            " too many after " + after;
    }
    const std::string plain = "After " + after +
        (due == 0          ? std::string(" comes no blank line")
                : due == 1 ? std::string(" comes one blank line")
                           : " come " + plural(due, "", "blank lines")) +
        (at_end ? ", and then the output ends." : ".");
    return mistake("blank after " + after + (at_end ? " at the end " : " ") + std::to_string(due) +
            " " + std::to_string(came),
        title,
        said(plain,
            {"", "",
                "`print()` ends each line with a line feed: `print(\"text\\n\")` writes a blank "
                "line after it",
                "", ""},
            language));
}

std::optional<Mistake> no_final_line_feed(const Evidence& e, Language /*language*/)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k + 1 != w.got.size() ||
        w.got[w.k] != without_line_end(w.want[w.k]) || w.got[w.k].empty()) {
        return std::nullopt;
    }
    return mistake("no final line feed", "The output ends without a line feed after its last line",
        "End every line, the last one too, with a line feed.");
}

std::size_t edits(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// A control byte: one that a text has no use for (a tab and a line end have).
bool control_in(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7f;
    });
}

// Whole lines of control bytes that the transcript does not have, with its
// own lines going on after them (on the line of the last of them, where that
// had no line end): bytes written ahead of the output, not a line misspelled.
// A run stopped for its size counts too: what it wrote first shows them.
std::optional<Mistake> control_lines(const Evidence& e, Language /*language*/)
{
    const Observation& o = e.v.seen;
    if (e.c.rule == Rule::ends_cleanly && o.exited && o.status == 0 && control_in(o.err)) {
        // Its output is not compared: the same mistake where another run shows it.
        return mistake("control lines and stderr unsure",
            "Standard error holds control bytes, where a correct run writes nothing",
            "Write the transcript's lines alone, with nothing before or between them, and write "
            "nothing to standard error.");
    }
    if (o.timed_out || (e.v.expected.empty() && !o.flooded)) {
        return std::nullopt;
    }
    View w = view(e);
    if (e.v.expected.empty()) { // stopped for its size: the lines before the name are known
        static const std::string opening = through(name_prompt);
        w.want = lines(opening);
        w.part = lines_are(w.want);
    }
    std::size_t k = 0;
    while (k < w.want.size() && k < w.got.size() && w.want[k] == w.got[k]) {
        ++k;
    }
    std::size_t j = k;
    while (j < w.got.size() && control_in(w.got[j]) && !ends_with(w.got[j], w.want[k])) {
        ++j;
    }
    if (k >= w.want.size() || j == k || j >= w.got.size() || !ends_with(w.got[j], w.want[k]) ||
        blank(w.want[k])) {
        return std::nullopt;
    }
    const bool err = control_in(o.err);
    w.k = k;
    return mistake(std::string("control lines") + (err ? " and stderr" : ""),
        "Lines of control bytes that the transcript does not have come before " + w.where() +
            (err ? ", and standard error holds them too" : ""),
        std::string("Write the transcript's lines alone, with nothing before or between them") +
            (err ? ", and write nothing to standard error." : "."));
}

std::optional<Mistake> typo(const Evidence& e, Language /*language*/)
{
    const View& w = view(e);
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size()) {
        return std::nullopt;
    }
    const std::string_view want = without_line_end(w.want[w.k]);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (want.empty() || got.empty() || want.size() > 200 || got.size() > 200) {
        return std::nullopt;
    }
    // The fixed words of the line: all of it, or the words before a name or a number.
    std::size_t fixed = want.size();
    switch (w.part[w.k]) {
    case LineIs::name_greeting:
        fixed = hello_start.size();
        break;
    case LineIs::verdict:
        fixed = without_line_end(want) == without_line_end(bad) ? want.size() : ok_start.size();
        break;
    case LineIs::count:
        fixed = want.rfind(' ') == std::string_view::npos ? 0 : want.rfind(' ') + 1;
        break;
    case LineIs::echo:
    case LineIs::blank:
        fixed = 0;
        break;
    default:
        break;
    }
    if (w.column >= fixed) {
        return std::nullopt;
    }
    const std::size_t rest = want.size() - fixed; // the name or number after the fixed words
    if (got.size() < rest || got.substr(got.size() - rest) != want.substr(fixed)) {
        return std::nullopt;
    }
    const std::string_view words = want.substr(0, fixed);
    const std::string_view typed = got.substr(0, got.size() - rest);
    const std::size_t n = edits(words, typed);
    if (n == 0 || n > std::max<std::size_t>(2, words.size() / 5)) {
        return std::nullopt;
    }
    std::size_t from = w.column;
    while (from > 0 && words[from - 1] != ' ') {
        --from;
    }
    const std::size_t to = std::min(words.find(' ', w.column), words.size());
    const std::string word(words.substr(from, to - from));
    const std::string where = w.where();
    const std::string text(words.back() == ' ' ? words.substr(0, words.size() - 1) : words);
    return mistake("typo " + where + " " + text,
        "A typo in " + where + ": it differs from \"" + text + "\" at byte " +
            std::to_string(w.column + 1),
        "Copy each fixed text exactly, letter for letter" +
            (word.empty() ? std::string(".") : ": there, \"" + word + "\" is due."));
}

const Idioms flushed{"`std::cin` flushes `std::cout` before it reads, and `std::flush` flushes",
    "`fflush(stdout)`", "`print(..., flush=True)`", "`System.out.flush()`",
    "write with `process.stdout.write()` before the input is awaited"};

std::optional<Mistake> prompt_not_flushed(const Evidence& e, Language language)
{
    const std::vector<Step>& steps = e.c.setup.steps;
    const Observation& o = e.v.seen;
    for (std::size_t k = 0; k < steps.size() && k < o.steps.size(); ++k) {
        if (!steps[k].await.empty() && !o.steps[k].arrived &&
            o.out.find(steps[k].await) != std::string::npos) {
            return mistake("not flushed",
                "A prompt is not shown while the program waits: the output is not flushed "
                "before a read",
                said("Flush the output before each read, so that the prompt is seen while the "
                     "program waits.",
                    flushed, language));
        }
    }
    return std::nullopt;
}

std::optional<Mistake> reads_to_end(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    const std::string input = input_of(e.c);
    // Waiting with all of a line sent, or before any prompt at all.
    if (!o.timed_out || !(e.c.setup.hold_open || e.c.setup.terminal) ||
        o.waiting != "waiting to read standard input" || greeted(o.out) ||
        (input.find('\n') == std::string::npos &&
            o.out.find(without_line_end(name_prompt)) != std::string::npos)) {
        return std::nullopt;
    }
    return mistake("reads to end", "The program reads standard input to its end before it answers",
        said("Read only what each answer needs, as it comes: the name, then the count. A read "
             "to the end of the input waits for an end that a user at a keyboard has not typed.",
            {"", "",
                "`sys.stdin.read()` and `for line in sys.stdin` wait for the end: read "
                "with `input()` or `sys.stdin.readline()`",
                "read with one `Scanner` as the input comes, not all lines first",
                "`fs.readFileSync(0)` and the stream's 'end' event wait for the end: take each "
                "line as `readline` gives it"},
            language));
}

// Whether a program that was stopped waited for its input: in a read, or in
// Node's event loop, which waits for input where it waits for anything.
bool waits_for_input(const Observation& o, Language language)
{
    return o.waiting == "waiting to read standard input" ||
        (language == Language::javascript && o.waiting.rfind("waiting", 0) == 0);
}

// A read that waits for a line end, with the input held open after a line
// that has none ("Ada 7x"): a word or a number ends at the byte after it, and
// a correct program goes on at once.
std::optional<Mistake> waits_for_line_end(const Evidence& e, Language language)
{
    const Observation& o = e.v.seen;
    if (!o.timed_out || !e.c.setup.hold_open || !waits_for_input(o, language) ||
        input_of(e.c).find('\n') != std::string::npos || o.input_sent < o.input_size ||
        o.out.find(without_line_end(name_prompt)) == std::string::npos) {
        return std::nullopt;
    }
    const bool count = greeted(o.out).has_value();
    if (count && o.out.find(without_line_end(count_prompt)) == std::string::npos) {
        return std::nullopt;
    }
    const std::string what = count ? "count" : "name";
    return mistake("waits for line end " + what,
        "The " + what +
            " is not read at once where it ends: with no line end after it, the "
            "program waits for more",
        said("Read the " + what +
                " as a word: it ends at the first byte after it that is white space" +
                (count ? " or no digit" : "") +
                ", and is read at once, with no wait for the end of its line.",
            count ? Idioms{"`std::getline` waits for a line end: read with `std::cin >> repeats`",
                        "`fgets` waits for a line end: read with `scanf(\"%d\", &repeats)`",
                        "`input()` waits for a line end: read a byte at a time, "
                        "`sys.stdin.buffer.read(1)`, while they are digits",
                        "`Scanner.nextLine()` waits for a line end, and `next()` and `nextInt()` "
                        "for white space after the word: read `System.in` a byte at a time",
                        "`readline` gives whole lines alone: read the bytes as they come, with "
                        "`fs.readSync(0, ...)`"}
                  : Idioms{"`std::getline` waits for a line end: read with `std::cin >> name`",
                        "`fgets` waits for a line end: read bytes up to the first `isspace()`",
                        "`input()` waits for a line end: read a byte at a time, "
                        "`sys.stdin.buffer.read(1)`, up to white space",
                        "`Scanner.nextLine()` waits for a line end: read `System.in` a byte at a "
                        "time, up to white space",
                        "`readline` gives whole lines alone: read the bytes as they come, with "
                        "`fs.readSync(0, ...)`"},
            language));
}

// The verdict on the count that the rest of the name's line holds (often
// none): a count read as a line after a name read as a word.
std::optional<Mistake> count_rest_of_line(const Evidence& e, Language language)
{
    const View& w = view(e);
    const Observation& o = e.v.seen;
    // At a terminal, a verdict written before the count was typed comes where its echo is due.
    if (!w.differs || w.k >= w.want.size() || w.k >= w.got.size() ||
        !(w.part[w.k] == LineIs::verdict || (e.c.setup.terminal && w.part[w.k] == LineIs::echo)) ||
        o.signal != 0 || o.timed_out || e.c.setup.input_closed) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    const std::string verdict = rest_of_line_verdict(input);
    const std::string_view got = without_line_end(w.got[w.k]);
    // A count of 20 digits or more: long-count tells it.
    if (verdict.empty() || count_digits(input) >= 20 || without_line_end(verdict) != got ||
        without_line_end(e.c.verdict) == got) {
        return std::nullopt;
    }
    // A program that reads a line for each answer gives the same verdict where
    // the line after the name's has no count either: a guess then.
    const std::size_t at = input.find('\n', input.find_first_not_of(" \t\n\v\f\r"));
    const std::size_t to = at == std::string::npos ? at : input.find('\n', at + 1);
    const std::string next_line = at == std::string::npos ? "" : input.substr(at + 1, to - at);
    const bool lines_alike = without_line_end(model("x\n" + next_line, false).verdict) == got;
    return mistake(
        plain_count(input) && !lines_alike ? "count rest of line" : "count rest of line unsure",
        "The count is read from the rest of the name's line, not as the word after the name",
        said("The count is the next word after the name, on the name's line or on a line after "
             "it: skip white space, line ends too, then read the number.",
            {"`std::getline` after `std::cin >> name` reads the rest of the name's line: read the "
             "count with `std::cin >> repeats`",
                "`fgets` after the name reads the rest of its line: read the count with "
                "`scanf(\"%d\", &repeats)`, which skips line ends",
                "",
                "`nextLine()` after `next()` reads the rest of the name's line: read the count "
                "as the next word",
                ""},
            language));
}

// The verdict on the lines after the name's, as though the rest of its line
// were not there: the name's line read whole, and its first word kept. Or,
// with the input held open after a count on the name's line, a wait at the
// count prompt for another line.
std::optional<Mistake> count_next_line(const Evidence& e, Language language)
{
    const View& w = view(e);
    const Observation& o = e.v.seen;
    const bool waits = o.timed_out && e.c.setup.hold_open && waits_for_input(o, language) &&
        greeted(o.out) && o.out.find(without_line_end(count_prompt)) != std::string::npos &&
        o.out.find(ok_start) == std::string::npos &&
        o.out.find(without_line_end(bad)) == std::string::npos;
    const bool at_verdict = !o.timed_out && w.differs && w.k < w.want.size() &&
        w.k < w.got.size() && w.part[w.k] == LineIs::verdict;
    if (!(waits || at_verdict) || o.signal != 0 || e.c.setup.input_closed) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    const std::string verdict = next_line_verdict(input);
    // A count of 20 digits or more on the name's line: long-count tells it.
    if (verdict.empty() || count_digits(input) >= 20) {
        return std::nullopt;
    }
    // Waiting: the count on the name's line, and no line after it.
    const std::string_view got = at_verdict ? without_line_end(w.got[w.k]) : "";
    const bool fires = waits
        ? input.find_first_not_of(" \t\n\v\f\r", input.find('\n')) == std::string::npos
        : without_line_end(verdict) == got && without_line_end(e.c.verdict) != got;
    if (!fires) {
        return std::nullopt;
    }
    return mistake(plain_count(input) || verdict != bad ? "whole line" : "whole line unsure",
        "What follows the name on its line is left out: the count is read from the next line",
        said("The name is the first word: read up to the next space, tab or line end; what "
             "follows it on the same line is the count.",
            {"`std::getline` reads the whole line: read the name with `std::cin >> name`",
                "`fgets` reads the whole line: read the name up to the first `isspace()`",
                "`input().split()[0]` drops the rest of the line: keep the words after the "
                "first for the count",
                "`nextLine()` reads the whole line: read the name with `next()`",
                "`readline` gives whole lines: keep the words after the name's for the count"},
            language));
}

// The verdict of a program that reads the count from the one line after the
// name's, as it is: empty where there is no such line, or where that line holds
// a word (then the reads agree but for what follows it, which other rules tell).
std::string one_line_verdict(const std::string& input)
{
    std::size_t at = input.find_first_not_of(" \t\n\v\f\r");
    const std::size_t end = at == std::string::npos ? at : input.find('\n', at);
    if (end == std::string::npos) {
        return "";
    }
    const std::size_t next = input.find('\n', end + 1);
    const std::string line = input.substr(end + 1, next == std::string::npos ? next : next - end);
    at = line.find_first_not_of(" \t\n\v\f\r");
    if (at != std::string::npos || next == std::string::npos) {
        return "";
    }
    return model("x\n" + line, false).verdict;
}

// The verdict on a count that comes after empty lines, as though they were
// the count: the count read from the line after the name's, and no further.
std::optional<Mistake> count_one_line(const Evidence& e, Language language)
{
    const View& w = view(e);
    if (!w.differs_at(LineIs::verdict) || e.v.seen.signal != 0) {
        return std::nullopt;
    }
    const std::string input = input_of(e.c);
    const std::string verdict = one_line_verdict(input);
    const std::string_view got = without_line_end(w.got[w.k]);
    if (verdict.empty() || without_line_end(verdict) != got ||
        without_line_end(e.c.verdict) == got) {
        return std::nullopt;
    }
    return mistake("count one line",
        "A count after an empty line is not read: the count is read from the one line after the "
        "name's",
        said("The count is the next word after the name, however many line ends and blank lines "
             "come first: skip all white space, line ends too, before its digits.",
            {"`std::cin >> repeats` skips them", "`scanf(\" %d\", &repeats)` skips them",
                "`sys.stdin.readline()` reads one line: read lines until one holds a word",
                "`nextLine()` reads one line: `next()` skips the empty ones",
                "take the next word from the lines that follow, over the empty ones"},
            language));
}

// Causes that one mistake shows too, merged into its finding when that is
// there: a program that reads to its end shows the count prompt late; one that
// reads the name as a line waits for a line end with the input held open,
// greets a name that a space followed with that space, and an empty line as
// the name, and ends the name at a next line (U+0085); one that takes the
// count's word whole waits for white space after it, and reads a grouped count
// (1,000) as one number, as Scanner.nextInt() does; one that wraps a count past
// the range misreads a long count too.
const std::vector<std::pair<std::string, std::string>> merged{
    {"rule not flushed", "rule reads to end"},
    {"kind timeout waiting to read standard input name", "rule reads to end"},
    {"kind timeout waiting to read standard input name", "rule whole line"},
    {"rule trailing the greeting of the name", "rule whole line"},
    {"rule white before name", "rule whole line"},
    {"rule name cut at line end", "rule whole line"},
    {"rule waits for line end name", "rule reads to end"},
    {"rule waits for line end count", "rule reads to end"},
    {"rule waits for line end name", "rule whole line"},
    {"rule waits for line end count", "rule count rest of line"},
    {"rule waits for line end count", "rule count whole word"},
    {"rule long count on the name's line", "rule whole line"},
    {"rule long count after the name's line", "rule count rest of line"},
    {"rule long count", "rule count out of range"},
    {"rule count grouped", "rule count whole word"},
    {"rule long count on the name's line", "rule count out of range"},
    {"rule long count after the name's line", "rule count out of range"},
};

// How a failure failed, when no rule recognised it: the kinds of problem and
// the first difference.
std::string kind_of(const Evidence& e)
{
    const Observation& o = e.v.seen;
    // The same crash, or the same hang, is one cause wherever it shows.
    if (o.signal != 0 && !(e.c.may_die_of_sigpipe && is_sigpipe(o.signal))) {
        return "kind signal " + std::to_string(o.signal);
    }
    if (o.timed_out) {
        const bool named = o.out.find(without_line_end(name_prompt)) != std::string::npos;
        const bool counted = o.out.find(without_line_end(count_prompt)) != std::string::npos;
        return "kind timeout " + o.waiting + (counted ? " count" : named ? " name" : "");
    }
    std::string s = "kind";
    s += o.flooded ? " flood" : "";
    s += o.exited && o.status != 0 ? " status " + std::to_string(o.status) : "";
    s += o.err.empty() ? "" : " stderr";
    const std::vector<Step>& steps = e.c.setup.steps;
    for (std::size_t k = 0; k < o.steps.size() && k < steps.size(); ++k) {
        if (!steps[k].await.empty()) {
            s += !o.steps[k].arrived ? " late" : o.steps[k].went_on ? " went on" : "";
        }
    }
    if (e.v.diff) {
        const View& w = view(e);
        s += " line ";
        s += w.k < w.want.size() ? std::string(without_line_end(w.want[w.k])) : "(end)";
        s += " | ";
        s += w.k < w.got.size() ? std::string(without_line_end(w.got[w.k])) : "(end)";
    }
    return s;
}

std::string title_of(const Evidence& e)
{
    if (e.v.diff && e.v.seen.exited && e.v.seen.status == 0 && e.v.seen.err.empty()) {
        const View& w = view(e);
        return "The output differs from the expected at line " + std::to_string(w.k + 1) + ", in " +
            w.where();
    }
    for (const std::string& p : e.v.problems) {
        if (p.rfind("Random input ", 0) != 0) {
            // A stop says first what happened, then what it was doing and how far
            // it got: the title is what happened.
            const std::size_t cut =
                e.v.seen.timed_out ? std::min(p.find(": "), p.find(". ")) : std::string::npos;
            return cut != std::string::npos ? p.substr(0, cut)
                : p.back() == '.'           ? p.substr(0, p.size() - 1)
                                            : p;
        }
    }
    return e.v.summary;
}

// The input that the worksheet's own example types: "Ada", then 7.
bool typical_input(const Case& c)
{
    const std::string typical = "Ada\n7\n";
    std::size_t n = 0;
    for (const Step& step : c.setup.steps) {
        n += step.send.size();
    }
    return !c.setup.input_closed && c.setup.args.empty() && n == typical.size() &&
        input_of(c) == typical;
}

std::size_t input_size(const Case& c)
{
    std::size_t n = 0;
    for (const Step& step : c.setup.steps) {
        n += step.send.size();
    }
    return c.setup.input_closed ? 0 : n;
}

} // namespace

const std::vector<Recogniser>& recognisers()
{
    static const std::vector<Recogniser> all{
        {"coloured", "colours at a terminal, where the transcript has none", coloured},
        {"crlf-output", "lines that end in CR LF where a line feed is due (or the other way)",
            crlf_output},
        {"message-loop", "a message loop of more or fewer than 11 lines", message_loop},
        {"reads-to-end", "a program that waits for the end of the input before it answers",
            reads_to_end},
        {"waits-for-line-end", "a read that waits for a line end after a word that has ended",
            waits_for_line_end},
        {"prompt-not-flushed", "a prompt that came only after the input was sent",
            prompt_not_flushed},
        {"whole-line-name", "a greeting that holds the name's whole line", whole_line_name},
        {"name-cut-at-line-end", "a greeting of the name cut short at a next line (U+0085)",
            name_cut_at_line_end},
        {"name-cut-short", "a greeting of the name cut short at a byte that is not white space",
            name_cut_short},
        {"white-before-name", "a greeting that is empty because white space came first",
            white_before_name},
        {"crash-on-closed-input", "an error that ends the run when standard input is not open",
            crash_on_closed_input},
        {"crash-out-of-storage", "an error that ends the run when storage runs out",
            crash_out_of_storage},
        {"fixed-name-buffer", "a crash, or a greeting cut short, on a long name",
            fixed_name_buffer},
        {"crash-on-read", "a crash, an exception or a failing exit while the count is read",
            crash_on_read},
        {"count-rest-of-line", "a verdict on the rest of the name's line, not on the next word",
            count_rest_of_line},
        {"count-next-line", "a verdict on the line after the name's, with its rest left out",
            count_next_line},
        {"count-whole-word", "SYNTAX ERROR for a count with more than digits in its word",
            count_whole_word},
        {"count-grouped", "a valid count read over its digit group separators", count_grouped},
        {"name-cut-at-nul", "a greeting cut at the first NUL byte of the name", name_cut_at_nul},
        {"count-one-line", "a verdict on the line after the name's, where it is empty",
            count_one_line},
        {"accepts-zero", "INPUT SUCCESS for a count of 0 or below", accepts_zero},
        {"rule-order", "a multiple of 15 labelled FIZZ! or BUZZ!", rule_order},
        {"count-past-limit", "a count past 2147483647 that is not read as 2147483647",
            count_past_limit},
        {"count-out-of-range", "a wrong verdict on a count of 10 to 19 digits past the range",
            count_out_of_range},
        {"long-count", "a wrong verdict on a count of 20 digits or more", long_count},
        {"write-error", "a failing write that ends the run with a status of its own", write_error},
        {"count-range", "a count that does not go from 0 to 30", count_range},
        {"trailing-white", "a space or tab at the end of a line", trailing_white},
        {"spacing", "a line that differs in its spaces and tabs alone", spacing},
        {"punctuation-after", "a line that ends in punctuation where the transcript has none",
            punctuation_after},
        {"blank-lines", "a blank line missing, or one too many", blank_lines},
        {"no-final-line-feed", "output that ends without a line feed", no_final_line_feed},
        {"typo", "a fixed text with a letter or two wrong", typo},
        {"control-lines", "lines of control bytes ahead of the transcript's own", control_lines},
    };
    return all;
}

namespace {

// The first rule after `after` (the first of all, for none) that fires.
std::optional<Mistake> recognise_after(const Evidence& e, Language language, const char* after)
{
    bool past = after == nullptr;
    for (const Recogniser& r : recognisers()) {
        if (!past) {
            past = std::string(r.name) == after;
        } else if (std::optional<Mistake> m = r.match(e, language)) {
            m->rule = r.name;
            return m;
        }
    }
    return std::nullopt;
}

constexpr std::string_view unsure = " unsure";

// Each failure's mistake. One that is only a guess (its key ends in "
// unsure") holds where another failure shows that mistake for sure; where
// none does, the rules after it are asked.
std::vector<std::optional<Mistake>> mistakes_of(
    const std::vector<Outcome>& results, Language language)
{
    std::vector<std::optional<Mistake>> all(results.size());
    std::set<std::string> sure;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Outcome& r = results[i];
        if (r.v.status == Status::fail) {
            all[i] =
                recognise_after({r.v.ran != nullptr ? *r.v.ran : *r.c, r.v}, language, nullptr);
            if (all[i] && !ends_with(all[i]->key, unsure)) {
                sure.insert(all[i]->key);
            }
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Outcome& r = results[i];
        for (std::optional<Mistake>& m = all[i]; m && ends_with(m->key, unsure);) {
            const std::string key = m->key.substr(0, m->key.size() - unsure.size());
            if (sure.count(key) > 0) {
                m->key = key;
            } else {
                const std::string rule = m->rule;
                m = recognise_after(
                    {r.v.ran != nullptr ? *r.v.ran : *r.c, r.v}, language, rule.c_str());
            }
        }
    }
    return all;
}

} // namespace

std::optional<Mistake> recognise(const Evidence& e, Language language)
{
    return recognise_after(e, language, nullptr);
}

std::string own_hint(const Evidence& e, Language language)
{
    if (!e.v.hints.empty()) { // words of the run's own, such as a locale's
        std::string s;
        for (const std::string& h : e.v.hints) {
            s += (s.empty() ? "" : " ") + h;
        }
        return s;
    }
    const Case& c = e.c;
    if (c.hint.empty()) {
        return "";
    }
    const Setup& s = c.setup;
    const bool waits = s.hold_open || s.terminal ||
        std::any_of(
            s.steps.begin(), s.steps.end(), [](const Step& st) { return !st.await.empty(); });
    const bool whole_run = c.rule == Rule::ends_cleanly || !s.args.empty();
    // A run that was stopped (a flood, a hang, a limit) says nothing of what the check is about.
    const Observation& seen = e.v.seen;
    const bool stopped = seen.timed_out || seen.flooded || !seen.limit.empty();
    bool applies = whole_run || (!e.v.diff && !stopped);
    if (!applies && !waits) { // a check of the two reads: the greeting of the name, or the verdict
        const View& w = view(e);
        applies = w.k < w.part.size() &&
            (w.part[w.k] == LineIs::name_greeting || w.part[w.k] == LineIs::verdict);
    }
    if (c.hint_on_name) { // a right greeting says that the name was read as it should be
        const View& w = view(e);
        applies = e.v.diff && w.k < w.part.size() && w.part[w.k] == LineIs::name_greeting;
    }
    if (c.hint_on_wait && seen.timed_out && waits_for_input(seen, language) &&
        seen.input_sent >= seen.input_size) {
        applies = true;
    }
    return applies ? said(c.hint, c.idioms, language) : "";
}

namespace {

struct Group {
    std::string key;
    std::string rule; // the rule that recognised it, or ""
    std::string title;
    std::string hint;
    bool recognised = false;
    std::vector<std::string> own; // each check's own hint, when not recognised
    std::vector<std::size_t> checks;
    std::vector<std::size_t> own_cause; // the checks that showed the cause itself, not merged
};

// A crash on a short name too is not the long name's doing: a fixed buffer's
// finding goes into it. A crash on long names alone is the fixed buffer's.
template<typename Merge>
void merge_crashes(std::vector<Group>& groups, const std::vector<Outcome>& results, Merge merge)
{
    const auto fixed = std::find_if(groups.begin(), groups.end(),
        [](const Group& g) { return g.key == "rule fixed name buffer" && !g.checks.empty(); });
    if (fixed == groups.end()) {
        return;
    }
    for (Group& g : groups) {
        if (g.key.rfind("kind signal ", 0) != 0 || g.checks.empty()) {
            continue;
        }
        const bool short_name = std::any_of(g.checks.begin(), g.checks.end(), [&](std::size_t k) {
            const Verdict& v = results[k].v;
            return (v.ran != nullptr ? *v.ran : *results[k].c).name.size() <= fixed_names;
        });
        if (short_name) {
            merge(*fixed, g);
            return;
        }
        fixed->own_cause.insert(fixed->own_cause.end(), g.own_cause.begin(), g.own_cause.end());
        std::sort(fixed->own_cause.begin(), fixed->own_cause.end());
        merge(g, *fixed);
    }
}

// An error that ends the run where a write fails, where standard input is not
// open and where storage runs out: one mistake, errors of the streams and of
// storage let through, and one finding that says each of them.
template<typename Merge> void merge_stream_errors(std::vector<Group>& groups, Merge merge)
{
    const std::array<std::pair<const char*, const char*>, 3> kinds{{
        {"rule write error", "a write fails"},
        {"rule crash on closed input", "standard input is not open"},
        {"rule crash out of storage", "storage runs out"},
    }};
    std::vector<Group*> seen;
    std::vector<const char*> when;
    for (const auto& [key, words] : kinds) {
        for (Group& g : groups) {
            if (g.key == key && !g.checks.empty()) {
                seen.push_back(&g);
                when.push_back(words);
            }
        }
    }
    if (seen.size() < 2) {
        return;
    }
    Group& into = *seen.front();
    into.title = "When ";
    for (std::size_t n = 0; n < when.size(); ++n) {
        into.title.append(n == 0 ? "" : n + 1 == when.size() ? " or " : ", ").append(when[n]);
    }
    into.title.append(", the program ends with an error");
    for (std::size_t n = 1; n < seen.size(); ++n) {
        if (!seen[n]->hint.empty()) {
            into.hint.append(into.hint.empty() ? "" : " ").append(seen[n]->hint);
        }
        merge(*seen[n], into);
    }
}

// A crash on a count that is no number and one at the end of the input, where
// both show: one read that lets both through, told as one finding.
template<typename Merge> void merge_read_crashes(std::vector<Group>& groups, Merge merge)
{
    std::vector<Group*> seen;
    for (Group& g : groups) {
        if (g.key.rfind("rule crash on read", 0) == 0 && !g.checks.empty()) {
            seen.push_back(&g);
        }
    }
    if (seen.size() < 2) {
        return;
    }
    Group& into = *seen.front();
    into.title =
        "A count that is not a number, or the end of the input, ends the program with an error";
    for (std::size_t n = 1; n < seen.size(); ++n) {
        if (!seen[n]->hint.empty() && seen[n]->hint != into.hint) {
            into.hint.append(into.hint.empty() ? "" : " ").append(seen[n]->hint);
        }
        merge(*seen[n], into);
    }
}

bool copy(const Outcome& r)
{
    return r.c->kind == Kind::locale || r.c->kind == Kind::random;
}

// The check whose input a finding shows: the typical input where it shows the
// difference, as the learner knows it; else the smallest input, of those that
// show a difference if any do.
std::size_t shown(const std::vector<std::size_t>& own_cause, const std::vector<Outcome>& results)
{
    const auto order = [&](std::size_t k) {
        const Verdict& v = results[k].v;
        const Case& c = v.ran != nullptr ? *v.ran : *results[k].c;
        return std::make_tuple(!v.diff, !typical_input(c), copy(results[k]), input_size(c));
    };
    std::size_t best = own_cause.front();
    for (const std::size_t i : own_cause) {
        if (order(i) < order(best)) {
            best = i;
        }
    }
    return best;
}

// The finding that explains the most first. What a finding explains: the
// distinct checks, not the copies of one under other locales or random
// inputs, which would rank a mistake that they happen to show above one that
// many checks show.
void rank_findings(std::vector<Finding>& findings, const std::vector<Outcome>& results)
{
    const auto distinct = [&](const Finding& f) {
        return std::count_if(
            f.checks.begin(), f.checks.end(), [&](std::size_t k) { return !copy(results[k]); });
    };
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
        const auto da = distinct(a);
        const auto db = distinct(b);
        return da != db                          ? da > db
            : a.checks.size() != b.checks.size() ? a.checks.size() > b.checks.size()
                                                 : a.checks.front() < b.checks.front();
    });
}

} // namespace

Diagnosis diagnose(const std::vector<Outcome>& results, Language language)
{
    std::vector<Group> groups;
    std::map<std::string, std::size_t> by_key;
    const std::vector<std::optional<Mistake>> mistakes = mistakes_of(results, language);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Outcome& r = results[i];
        if (r.v.status != Status::fail) {
            continue;
        }
        const Evidence e{r.v.ran != nullptr ? *r.v.ran : *r.c, r.v};
        const std::optional<Mistake>& m = mistakes[i];
        const std::string key = m ? "rule " + m->key : kind_of(e);
        auto [at, added] = by_key.emplace(key, groups.size());
        if (added) {
            Group g;
            g.key = key;
            g.recognised = m.has_value();
            g.rule = m ? m->rule : "";
            g.title = m ? m->title : title_of(e);
            g.hint = m ? m->hint : "";
            groups.push_back(std::move(g));
        }
        Group& g = groups[at->second];
        g.checks.push_back(i);
        g.own_cause.push_back(i);
        if (!m) {
            g.own.push_back(own_hint(e, language));
        }
    }
    const auto merge = [&](Group& a, Group& b) {
        b.checks.insert(b.checks.end(), a.checks.begin(), a.checks.end());
        std::sort(b.checks.begin(), b.checks.end());
        b.own.insert(b.own.end(), a.own.begin(), a.own.end());
        a.checks.clear();
    };
    for (const auto& [from, into] : merged) {
        const auto f = by_key.find(from);
        const auto t = by_key.find(into);
        if (f != by_key.end() && t != by_key.end()) {
            merge(groups[f->second], groups[t->second]);
            by_key.erase(f);
        }
    }
    merge_crashes(groups, results, merge);
    merge_stream_errors(groups, merge);
    merge_read_crashes(groups, merge);
    // Failures told in the same words are one finding: a difference that no
    // rule knows shows on another line for each input (a name that the
    // greeting ends with "!"), and is still one mistake.
    for (std::size_t a = 0; a < groups.size(); ++a) {
        for (std::size_t b = 0; b < a && !groups[a].checks.empty(); ++b) {
            if (!groups[b].checks.empty() && groups[b].title == groups[a].title &&
                groups[b].recognised == groups[a].recognised) {
                merge(groups[a], groups[b]);
                std::vector<std::size_t>& own = groups[b].own_cause;
                own.insert(own.end(), groups[a].own_cause.begin(), groups[a].own_cause.end());
                std::sort(own.begin(), own.end());
            }
        }
    }
    Diagnosis d;
    d.of.assign(results.size(), 0);
    for (Group& g : groups) {
        if (g.checks.empty()) {
            continue;
        }
        Finding f;
        f.title = g.title;
        f.rule = g.rule;
        f.hint = g.hint;
        // A check's own hint, when every check of the finding gives it: a
        // difference that the typical run shows too is not the arguments' doing.
        if (!g.recognised && !g.own.empty() &&
            std::all_of(g.own.begin(), g.own.end(),
                [&](const std::string& h) { return h == g.own.front(); })) {
            f.hint = g.own.front();
        }
        f.checks = g.checks;
        f.shown = shown(g.own_cause, results);
        d.findings.push_back(std::move(f));
    }
    rank_findings(d.findings, results);
    for (std::size_t n = 0; n < d.findings.size(); ++n) {
        for (const std::size_t i : d.findings[n].checks) {
            d.of[i] = n + 1;
        }
    }
    return d;
}
