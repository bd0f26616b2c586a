// The diagnosis, on plain strings: each named rule fires where its mistake is
// and stays silent on a difference elsewhere; failures of one cause are one
// finding; a check's own hint only where its difference lies; hints in the
// language of the command.
#include "verdict/diagnose.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>

namespace {

// Builds the list of checks on first use and keeps it until the process ends. The tests hold
// references and pointers into this vector, such as the `&c` in each outcome that checked() makes,
// so it must not change once built.
const std::vector<Case>& table()
{
    static const std::vector<Case> all = [] {
        std::string why;
        return cases(Platform{}, Millis(1000), why);
    }();
    return all;
}

// Looks a check up by its id with a linear scan. An unknown id marks the running test as failed
// and then hands back the first check, so the caller still has a valid reference and the message
// names the id that was wrong.
const Case& find(const std::string& id)
{
    for (const Case& c : table()) {
        if (c.id == id) {
            return c;
        }
    }
    ADD_FAILURE() << "no check " << id;
    return table().front();
}

// Replaces the first occurrence only, so `from` must be long enough to hit the intended line. If
// `from` does not occur, the test is marked failed and the text comes back unchanged; without
// that, a row whose edit missed would judge a correct transcript.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A run of `c` that wrote `out` and ended with status 0, each prompt seen in time.
Observation ran(const Case& c, std::string out)
{
    Observation o;
    o.exited = true;
    o.status = 0;
    o.out = std::move(out);
    // One entry for each step of the check's setup. prompt_late() relies on this when it clears
    // the first one.
    o.steps.assign(c.setup.steps.size(), Seen{true, false});
    return o;
}

// Judges with the same default Platform that table() and expected() are given here, so that the
// only differences are those the test put into the observation.
Verdict judged(const Case& c, const Observation& o)
{
    return judge(c, o, Platform{});
}

// One row of the table below: a check, a run of it with one mistake, and the rule in question.
// `run` takes the check as its argument because the expected transcript, the prompts and the
// number of steps differ between checks.
struct Row {
    const char* label;
    const char* check;
    std::function<Observation(const Case&)> run;
    const char* rule; // the rule that must fire, or must not
    // With true the rule named above must be the one recognised. With false another rule may be
    // recognised, or none at all, but not this one.
    bool fires;
    // Rows leave this out unless the rule depends on the language: the same cut name is expected
    // to be a line end for Java and not for the C family.
    Language language = Language::unknown; // of the program
};

// googletest finds this by argument-dependent lookup, and PrintToStringParamName() below turns its
// output into the test's name. A label must therefore be unique in the table and hold only
// letters, digits and underscores.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.label;
}

// The instantiation's prefix puts the table's tests into a suite called Diagnosis/Rules. The plain
// TEST(Rules, ...) tests below form a separate suite, so the two kinds can share the name without
// a clash of fixtures.
class Rules : public testing::TestWithParam<Row> { };

// Takes one row through the whole path: make the run, judge it against the check, and give the
// failed verdict to recognise(). The rule's name is compared, not its wording, so titles and hints
// can be reworded without touching the table.
TEST_P(Rules, FireOnTheirMistakeAndNotOnADifferenceElsewhere)
{
    const Row& r = GetParam();
    const Case& c = find(r.check);
    const Verdict v = judged(c, r.run(c));
    // A row that expects silence would hold trivially if its run passed, since there would be no
    // mistake to recognise. Stopping here makes sure that the silence is about a real difference.
    ASSERT_EQ(v.status, Status::fail) << "the row must describe a failure";
    const std::optional<Mistake> m = recognise(Evidence{c, v}, r.language);
    if (r.fires) {
        // An assertion rather than an expectation, because the lines after it dereference `m`.
        ASSERT_TRUE(m.has_value()) << "nothing recognised";
        EXPECT_EQ(m->rule, r.rule) << m->title;
        EXPECT_FALSE(m->title.empty());
        EXPECT_FALSE(m->hint.empty());
    } else {
        // The title is read only when the expectation fails, and it can fail only when `m` holds a
        // mistake, so an empty `m` is not dereferenced.
        EXPECT_TRUE(!m || m->rule != r.rule) << m->title;
    }
}

// Edits of the expected transcript, as a faulty program writes it.
std::function<Observation(const Case&)> writes(const std::string& from, const std::string& to)
{
    // Captures copies of both strings, since the returned function is called long after the
    // arguments of the row have gone. The expected transcript is made when the row runs, from the
    // check it is given.
    return [=](const Case& c) { return ran(c, replaced(expected(c, Platform{}), from, to)); };
}

// The count's labels followed by two spaces, as `print("FIZZ! ", x)` writes them.
std::string spaced_twice(const std::string& text)
{
    // Matches the end of a label, one space and a digit, and changes all such places: "FIZZ! 3"
    // becomes "FIZZ!  3", and "FIZZ AND BUZZ! 0" becomes "FIZZ AND BUZZ!  0" through its last
    // word. Text with no digit after the label stays as it is.
    return std::regex_replace(text, std::regex("(FIZZ|BUZZ)! ([0-9])"), "$1!  $2");
}

std::function<Observation(const Case&)> count_spaced_twice(bool from_one)
{
    return [=](const Case& c) {
        std::string out = expected(c, Platform{});
        // The line of 0 has to go before the spaces are doubled. Afterwards it would read "FIZZ
        // AND BUZZ!  0" and replaced() would not find it. With `from_one` the run has two
        // differences, and the table expects the missing line to be told, not the spacing.
        out = from_one ? replaced(out, "FIZZ AND BUZZ! 0\n", "") : out;
        return ran(c, spaced_twice(out));
    };
}

Observation crashed_at_count(const Case& c, bool went_on, const std::string& err)
{
    // `went_on` gives the full transcript, so the error comes after correct output and cannot be
    // blamed on reading the count. Otherwise the output stops at the count's prompt, which is
    // where a program that fails on its read leaves it.
    Observation o = ran(c, went_on ? expected(c, Platform{}) : through(count_prompt));
    o.status = 1;
    o.err = err;
    return o;
}

// The last line of each of these error texts names what ended the program, and the rows expect the
// rules to tell the causes apart by it: the output and the status are the same in all of them.
const std::string traceback = "Traceback (most recent call last):\n  File \"w.py\", line 9\n"
                              "ValueError: invalid literal for int() with base 10: 'abc'\n";
// What Scanner.nextInt() throws on a word that is not an integer. In Java this class derives from
// NoSuchElementException, but standard error carries the name of the class thrown, so it differs
// from the text for the end of the input below.
const std::string exception = "Exception in thread \"main\" java.util.InputMismatchException\n"
                              "\tat java.base/java.util.Scanner.nextInt(Scanner.java:2258)\n";
// What Integer.parseInt() throws on a word that is not a number, for a program that reads a word
// first and converts it afterwards.
const std::string not_parsed =
    "Exception in thread \"main\" java.lang.NumberFormatException: For input string: \"abc\"\n"
    "\tat java.base/java.lang.Integer.parseInt(Integer.java:786)\n";
// What Scanner.next() throws when the input has no further word: the end of the input, not a bad
// number.
const std::string no_element = "Exception in thread \"main\" java.util.NoSuchElementException\n"
                               "\tat java.base/java.util.Scanner.next(Scanner.java:1594)\n";

Observation held_open_and_stopped(const Case& c, const std::string& out)
{
    // Starts from a normal run and then turns it into one that was stopped, so `exited` has to be
    // cleared again. Which rule fits depends on how much was written: nothing, up to the name's
    // prompt, or up to the count's prompt.
    Observation o = ran(c, out);
    o.exited = false;
    o.timed_out = true;
    // The rule for a missing line end depends on this text. The row of a program that sleeps puts
    // another text in its place and expects the rule to stay silent.
    o.waiting = "waiting to read standard input";
    return o;
}

Observation prompt_late(const Case& c, const std::string& out)
{
    Observation o = ran(c, out);
    // Marks only the first step as late and leaves the output as given. The check must have at
    // least one step in its setup, or there is no entry to change.
    o.steps[0].arrived = false;
    return o;
}

Observation write_failed(const Case& c, int status)
{
    // Nothing was written, as on a device that takes no bytes. The status is a parameter because
    // it decides the outcome: with the same error text, status 1 is to be told as a write error
    // and status 0 is not.
    Observation o = ran(c, "");
    o.status = status;
    o.err = "OSError: [Errno 28] No space left on device\n";
    return o;
}

// A run ended by `signal`, after it had written `out`.
Observation ended_by(const Case& c, const std::string& out, int signal)
{
    Observation o = ran(c, out);
    // ran() marks the run as exited, and a run ended by a signal did not exit, so both fields have
    // to change together.
    o.exited = false;
    o.signal = signal;
    return o;
}

// Python's message when input() is called while `sys.stdin` is None. It comes with the output and
// status of any other crash at the count, so this text and the check's closed input are what sets
// it apart.
const std::string lost_stdin = "Traceback (most recent call last):\n  File \"w.py\", line 9\n"
                               "RuntimeError: input(): lost sys.stdin\n";
// Ends the program at the same place as a bad count would, but the last line names storage. The
// rows expect it not to be taken for a crash on reading a number.
const std::string no_memory = "Traceback (most recent call last):\n  File \"w.py\", line 9\n"
                              "MemoryError\n";

// The greeting of the name's first 49 bytes, as an array of 50 holds it.
Observation cut_name(const Case& c)
{
    // An array of 50 keeps one byte for the terminating zero, which leaves 49 for the name. The
    // check's name must be longer than that, otherwise the cut changes nothing and the row fails
    // for describing no failure.
    const std::string name = c.name.str();
    return ran(c,
        replaced(
            expected(c, Platform{}), "Hello " + name + "\n", "Hello " + name.substr(0, 49) + "\n"));
}

// A run that wrote `err` to standard error, its output not compared, and ended with status 0.
Observation wrote_to_stderr(const Case& c, const std::string& err)
{
    // The output can stay empty for a check that does not compare it, so the text on standard
    // error is all that the verdict can object to.
    Observation o = ran(c, "");
    o.err = err;
    return o;
}

// Ends without a line feed, so when a row puts it before "Message loop!" the last two bytes stand
// on the same line as that text.
const std::string control_lines = "\x01\x7f\"<\n\x01\x1b";

// The verdict for a count of 7. Its first 29 characters are the words up to and including the
// space before the number, so one row adds "5\n" to them to name the verdict for a count of 5.
const std::string typical_verdict = "INPUT SUCCESS! LOOP COUNT IS 7\n";
// Differs from the verdict above in its one digit only. Rows use it as a wrong number that has no
// further cause, to show that rules about typing, limits or long counts do not claim it.
const std::string other_verdict = "INPUT SUCCESS! LOOP COUNT IS 8\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Diagnosis, Rules, testing::Values(
    Row{"WholeLineName", "transcript.count-on-name-line", writes("Hello Ada\n", "Hello Ada 7\n"), "whole-line-name", true},
    Row{"WholeLineNameWithWhiteSpaceFirst", "transcript.spaces-before-name", writes("Hello Ada\n", "Hello  \t  Ada\n"), "whole-line-name", true},
    Row{"WholeLineNameWithASpaceWrittenAfterIt", "transcript.count-on-name-line", writes("Hello Ada\n", "Hello Ada 7 \n"), "whole-line-name", true},
    Row{"WholeLineNameNotForALineTheInputDoesNotHave", "transcript.count-on-name-line", writes("Hello Ada\n", "Hello Ada 8 \n"), "whole-line-name", false},
    Row{"WholeLineNameNotOnTheVerdict", "transcript.count-on-name-line", writes(typical_verdict, other_verdict), "whole-line-name", false},
    Row{"WhiteBeforeName", "transcript.spaces-before-name", writes("Hello Ada\n", "Hello \n"), "white-before-name", true},
    Row{"WhiteBeforeNameNotWithoutWhiteInTheInput", "transcript.typical", writes("Hello Ada\n", "Hello \n"), "white-before-name", false},
    Row{"NameCutAtAUtf8Space", "transcript.name-utf8-ideographic-space", writes("Hello Ada\xe3\x80\x80Lovelace\n", "Hello Ada\n"), "name-cut-short", true},
    Row{"NameCutAtASeparatorFirst", "transcript.name-starts-with-separators", writes("Hello \x1f\x1e\x1d\x1c" "Ada\n", "Hello \n"), "name-cut-short", true},
    Row{"NameCutAtANextLineByALineRead", "transcript.name-high-bytes", writes("Hello a\xa0\x85\xff\x80z\n", "Hello a\xa0\n"), "name-cut-at-line-end", true, Language::java},
    Row{"NameCutAtALineEndNotAtAUtf8Space", "transcript.name-utf8-ideographic-space", writes("Hello Ada\xe3\x80\x80Lovelace\n", "Hello Ada\n"), "name-cut-at-line-end", false, Language::java},
    Row{"NameCutAtALineEndNotInC", "transcript.name-high-bytes", writes("Hello a\xa0\x85\xff\x80z\n", "Hello a\xa0\n"), "name-cut-at-line-end", false, Language::c_family},
    Row{"NameCutShortNotAtAnOrdinaryByte", "transcript.typical", writes("Hello Ada\n", "Hello Ad\n"), "name-cut-short", false},
    Row{"TrailingSpace", "transcript.typical", writes("Hello Ada\n", "Hello Ada \n"), "trailing-white", true},
    Row{"TrailingTab", "transcript.typical", writes("WORKSHEET COMPLETE!\n", "WORKSHEET COMPLETE!\t\n"), "trailing-white", true},
    Row{"TrailingNotOnAnotherByte", "transcript.typical", writes("Hello Ada\n", "Hello Ada!\n"), "trailing-white", false},
    Row{"RuleOrder", "transcript.typical", writes("FIZZ AND BUZZ! 15\n", "FIZZ! 15\n"), "rule-order", true},
    Row{"RuleOrderNotOnAnotherLabel", "transcript.typical", writes("FIZZ! 3\n", "BUZZ! 3\n"), "rule-order", false},
    Row{"LastBlankLineMissing", "transcript.typical", writes("COMPLETE!\n\n", "COMPLETE!\n"), "blank-lines", true},
    Row{"BlankLineTooMany", "transcript.typical", writes("Hello World!\n\n", "Hello World!\n\n\n"), "blank-lines", true},
    Row{"BlankLinesNotForOtherText", "transcript.typical", writes("COMPLETE!\n\n", "COMPLETE!\nX"), "blank-lines", false},
    Row{"Typo", "transcript.count-zero", writes("SYNTAX ERROR!", "SYNTAX EROR!"), "typo", true},
    Row{"TypoInAPrompt", "transcript.typical", writes("INPUT LOOP COUNT:", "INPUT LOP COUNT:"), "typo", true},
    Row{"TypoNotInANumber", "transcript.typical", writes(typical_verdict, other_verdict), "typo", false},
    Row{"TypoNotForOtherWords", "transcript.count-zero", writes("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!", "INPUT SUCCESS! LOOP COUNT IS 0"), "typo", false},
    Row{"CrashOnANonNumber", "transcript.count-letters", [](const Case& c) { return crashed_at_count(c, false, traceback); }, "crash-on-read", true},
    Row{"ExceptionOnANonNumber", "transcript.count-letters", [](const Case& c) { return crashed_at_count(c, false, exception); }, "crash-on-read", true},
    Row{"ParseIntThrowsOnANonNumber", "transcript.count-letters", [](const Case& c) { return crashed_at_count(c, false, not_parsed); }, "crash-on-read", true, Language::java},
    Row{"CrashNotAfterTheVerdict", "transcript.count-letters", [](const Case& c) { return crashed_at_count(c, true, traceback); }, "crash-on-read", false},
    Row{"CrlfOutput", "transcript.typical", [](const Case& c) { return ran(c, crlf(expected(c, Platform{}))); }, "crlf-output", true},
    Row{"CrlfNotForOneCarriageReturn", "transcript.crlf-line-ends", writes("Hello Ada\n", "Hello Ada\r\n"), "crlf-output", false},
    Row{"PromptNotFlushed", "prompts.name", [](const Case& c) { return prompt_late(c, expected(c, Platform{})); }, "prompt-not-flushed", true},
    Row{"PromptNotFlushedNotWhenItNeverCame", "prompts.name", [](const Case& c) { return prompt_late(c, replaced(expected(c, Platform{}), "INPUT NAME:", "")); }, "prompt-not-flushed", false},
    Row{"ReadsToEnd", "prompts.count-on-name-line-held-open", [](const Case& c) { return held_open_and_stopped(c, through(name_prompt)); }, "reads-to-end", true},
    Row{"ReadsToEndNotAfterTheGreeting", "prompts.count-on-name-line-held-open", [](const Case& c) { return held_open_and_stopped(c, through(count_prompt)); }, "reads-to-end", false},
    Row{"CountPastTheLimit", "transcript.count-past-int-max", writes("IS 2147483647\n", "IS 2147483648\n"), "count-past-limit", true},
    Row{"NameCutAtItsNul", "transcript.name-nul-inside", writes(std::string("Hello A\0da\n", 11), "Hello A\n"), "name-cut-at-nul", true},
    Row{"NameCutAtNulNotForANameWithoutOne", "transcript.typical", writes("Hello Ada\n", "Hello A\n"), "name-cut-at-nul", false},
    Row{"CountOutOfRangeWrapped", "transcript.count-2-32-plus-7", writes("IS 2147483647\n", "IS 7\n"), "count-out-of-range", true},
    Row{"CountOutOfRangeNotForACountInRange", "transcript.typical", writes(typical_verdict, bad), "count-out-of-range", false},
    Row{"CountPastTheLimitNotForASmallCount", "transcript.typical", writes(typical_verdict, other_verdict), "count-past-limit", false},
    Row{"LongCountThatWraps", "transcript.count-2-64-plus-7", writes("IS 2147483647\n", "IS 7\n"), "long-count", true},
    Row{"LongCountOfTooManyDigits", "transcript.count-70-leading-zeros", writes(typical_verdict.substr(0, 29) + "5\n", "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n"), "long-count", true},
    Row{"LongCountNotForAShortOne", "transcript.typical", writes(typical_verdict, other_verdict), "long-count", false},
    Row{"WriteError", "streams.output-full", [](const Case& c) { return write_failed(c, 1); }, "write-error", true},
    Row{"WriteErrorNotWithStatusZero", "streams.output-full", [](const Case& c) { return write_failed(c, 0); }, "write-error", false},
    Row{"MessageLoop", "transcript.typical", writes("Message loop!\n\n", "\n"), "message-loop", true},
    Row{"MessageLoopNotForTheCount", "transcript.typical", writes("FIZZ! 3\n", "FIZZ!  3\n"), "message-loop", false},
    Row{"CountFromOne", "transcript.typical", writes("FIZZ AND BUZZ! 0\n", ""), "count-range", true},
    Row{"CountFromOneSpacedTwice", "transcript.typical", count_spaced_twice(true), "count-range", true},
    Row{"CountRangeNotForTwoSpacesBeforeTheNumbers", "transcript.typical", count_spaced_twice(false), "count-range", false},
    Row{"SpacingOfTheCount", "transcript.typical", count_spaced_twice(false), "spacing", true},
    Row{"SpacingOfTheGreetingWithATab", "transcript.typical", writes("Hello Ada\n", "Hello\tAda\n"), "spacing", true},
    Row{"SpacingNotForOtherWords", "transcript.typical", writes("FIZZ! 3\n", "FIZZ! 4\n"), "spacing", false},
    Row{"OneOfTwoBlankLinesMissing", "transcript.typical", writes("Message loop!\n\n\n", "Message loop!\n\n"), "blank-lines", true},
    Row{"BlankLinesNotForALineOfSpaces", "transcript.typical", writes("Message loop!\n\n\n", "Message loop!\n \n\n"), "blank-lines", false},
    Row{"AcceptsZero", "transcript.count-zero", writes("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!", "INPUT SUCCESS! LOOP COUNT IS 0"), "accepts-zero", true},
    Row{"AcceptsTheSmallestCount", "transcript.count-int-min", writes("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!", "INPUT SUCCESS! LOOP COUNT IS -2147483648"), "accepts-zero", true},
    Row{"ReadsAllBeforeItsFirstPrompt", "prompts.count-then-letter-held-open", [](const Case& c) { return held_open_and_stopped(c, ""); }, "reads-to-end", true},
    Row{"ReadsToEndNotAtAPromptWithNoLineEndSent", "prompts.count-then-letter-held-open", [](const Case& c) { return held_open_and_stopped(c, through(name_prompt)); }, "reads-to-end", false},
    Row{"WaitsForALineEndAfterTheName", "prompts.count-then-letter-held-open", [](const Case& c) { return held_open_and_stopped(c, through(name_prompt)); }, "waits-for-line-end", true},
    Row{"WaitsForALineEndAfterTheCount", "prompts.not-a-number-held-open", [](const Case& c) { return held_open_and_stopped(c, through(count_prompt)); }, "waits-for-line-end", true},
    Row{"WaitsForALineEndNotWhenItSleeps", "prompts.not-a-number-held-open", [](const Case& c) { Observation o = held_open_and_stopped(c, through(name_prompt)); o.waiting = "waiting, but not to read standard input"; return o; }, "waits-for-line-end", false},
    Row{"WaitsForALineEndNotWhenOneWasSent", "prompts.count-on-name-line-held-open", [](const Case& c) { return held_open_and_stopped(c, through(count_prompt)); }, "waits-for-line-end", false},
    Row{"CountReadFromTheRestOfTheNamesLine", "transcript.typical", writes(typical_verdict, bad), "count-rest-of-line", true},
    Row{"CountRestOfLineNotWhereTheRestHoldsAnother", "transcript.count-on-name-line", writes(typical_verdict, bad), "count-rest-of-line", false},
    Row{"CountReadFromTheNextLine", "transcript.second-word-is-the-count", writes(bad, "INPUT SUCCESS! LOOP COUNT IS 5\n"), "count-next-line", true},
    Row{"CountNextLineNotWithNothingMoreOnTheNamesLine", "transcript.typical", writes(typical_verdict, other_verdict), "count-next-line", false},
    Row{"CrashOnAClosedInput", "streams.input-closed", [](const Case& c) { return crashed_at_count(c, false, lost_stdin); }, "crash-on-closed-input", true},
    Row{"CrashOnAClosedInputIsNoCrashOnANonNumber", "streams.input-closed", [](const Case& c) { return crashed_at_count(c, false, lost_stdin); }, "crash-on-read", false},
    Row{"CrashOnAClosedInputNotWithTheInputOpen", "transcript.end-empty", [](const Case& c) { return crashed_at_count(c, false, lost_stdin); }, "crash-on-closed-input", false},
    Row{"CrashOutOfStorage", "transcript.name-every-byte", [](const Case& c) { return crashed_at_count(c, false, no_memory); }, "crash-out-of-storage", true},
    Row{"CrashOutOfStorageIsNoCrashOnANonNumber", "transcript.name-every-byte", [](const Case& c) { return crashed_at_count(c, false, no_memory); }, "crash-on-read", false},
    Row{"CrashOutOfStorageNotForAValueError", "transcript.count-letters", [](const Case& c) { return crashed_at_count(c, false, traceback); }, "crash-out-of-storage", false},
    Row{"FixedNameBufferCrashes", "transcript.name-every-byte", [](const Case& c) { return ended_by(c, through(name_prompt), SIGSEGV); }, "fixed-name-buffer", true},
    Row{"FixedNameBufferCutsTheName", "transcript.name-every-byte", cut_name, "fixed-name-buffer", true},
    Row{"FixedNameBufferNotOnAShortName", "transcript.typical", [](const Case& c) { return ended_by(c, through(name_prompt), SIGSEGV); }, "fixed-name-buffer", false},
    Row{"PunctuationAfterTheName", "transcript.typical", writes("Hello Ada\n", "Hello Ada!\n"), "punctuation-after", true},
    Row{"PunctuationAfterNotForMoreDigits", "transcript.typical", writes(typical_verdict, "INPUT SUCCESS! LOOP COUNT IS 78\n"), "punctuation-after", false},
    Row{"CountReadAsAWholeWord", "transcript.second-word-starts-with-digits", writes("INPUT SUCCESS! LOOP COUNT IS 42\n", bad), "count-whole-word", true},
    Row{"CountReadOverItsDigitGrouping", "transcript.count-digit-grouping", writes("IS 1\n", "IS 1000\n"), "count-grouped", true, Language::java},
    Row{"CountGroupedNotForAnotherNumber", "transcript.count-digit-grouping", writes("IS 1\n", "IS 100\n"), "count-grouped", false, Language::java},
    Row{"CountReadAsAWholeWordNotForAPlainCount", "transcript.count-zero", writes("SYNTAX ERROR!", "INPUT SUCCESS! LOOP COUNT IS 7\n"), "count-whole-word", false},
    Row{"CountReadAsAWholeWordNotWhereItIsAllDigits", "transcript.second-word-is-the-count", writes(bad, "INPUT SUCCESS! LOOP COUNT IS 5\n"), "count-whole-word", false},
    Row{"CountReadFromOneLineNotWhereThatLineHoldsIt", "transcript.typical", writes("INPUT SUCCESS! LOOP COUNT IS 7\n", bad), "count-one-line", false},
    Row{"ControlLinesBeforeTheMessageLoop", "transcript.typical", writes("Message loop!\n", control_lines + "Message loop!\n"), "control-lines", true},
    Row{"ControlLinesOnStandardErrorOfARunNotCompared", "streams.output-full", [](const Case& c) { return wrote_to_stderr(c, control_lines); }, "control-lines", true},
    Row{"ControlLinesNotForBytesOnALineOfTheTranscript", "transcript.typical", writes("WORKSHEET COMPLETE!\n", "\x01\x1b[2JWORKSHEET COMPLETE!\n"), "control-lines", false},
    Row{"ControlLinesNotForAWordOnStandardError", "streams.output-full", [](const Case& c) { return wrote_to_stderr(c, "note\n"); }, "control-lines", false},
    Row{"AcceptsZeroNotForAPositiveCount", "transcript.count-zero", writes("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!", "INPUT SUCCESS! LOOP COUNT IS 5"), "accepts-zero", false}
), testing::PrintToStringParamName());
// clang-format on

TEST(Rules, EachHasANameAndSaysWhatItRecognises)
{
    // Goes over the list itself rather than over names written here, so a rule added to the list
    // is covered without a change to this test.
    for (const Recogniser& r : recognisers()) {
        EXPECT_FALSE(std::string(r.name).empty());
        EXPECT_FALSE(std::string(r.recognises).empty()) << r.name;
    }
}

// Each block's blank lines are counted from its start, wherever in it the difference is.
TEST(Rules, BlankLinesAreCountedFromTheStartOfTheirBlock)
{
    // `from` and `to` are the edit of the transcript, `title` is the exact title wanted, and
    // `hint` is only the beginning of the hint.
    struct Told {
        std::string from, to, title, hint;
    };
    // The first line feed ends the text line and each further one is a blank line. "Message loop!"
    // with three has 2 blank lines and loses one; "Hello World!" with two has 1 and gains one. In
    // both the difference lies after the first blank line, yet the hint must give the full number
    // for the block.
    for (const Told& t : std::vector<Told>{{"Message loop!\n\n\n", "Message loop!\n\n",
                                               "A blank line is missing after the message loop",
                                               "After the message loop come 2 blank lines."},
             {"Hello World!\n\n", "Hello World!\n\n\n",
                 "There is one blank line too many after the greeting",
                 "After the greeting comes one blank line."}}) {
        const Case& c = find("transcript.typical");
        const Verdict v = judged(c, writes(t.from, t.to)(c));
        const std::optional<Mistake> m = recognise(Evidence{c, v}, Language::unknown);
        ASSERT_TRUE(m.has_value()) << t.to;
        EXPECT_EQ(m->title, t.title);
        // rfind() with position 0 can match only at the start, so this tests for a prefix and
        // leaves the rest of the hint free.
        EXPECT_EQ(m->hint.rfind(t.hint, 0), 0U) << m->hint;
    }
}

// A flood of one line of the count is one finding, not a count that starts
// at 3 for some inputs and one that ends at 3 for others.
TEST(Rules, ACountThatRepeatsOneLineIsToldSo)
{
    // Two inputs with different expected counts, since the comparison with the expected lines
    // alone could tell each of them differently.
    for (const char* id : {"transcript.typical", "transcript.count-zero"}) {
        const Case& c = find(id);
        const std::string want = expected(c, Platform{});
        // Keeps what comes before the first line of the count, so the flood starts exactly where
        // the count should.
        std::string out = want.substr(0, want.find("FIZZ AND BUZZ! 0\n"));
        // A hundred equal lines stand for the endless output that was kept until the run was
        // stopped.
        for (int i = 0; i < 100; ++i) {
            out += "FIZZ! 3\n";
        }
        Observation o = ran(c, out);
        // A program that writes without end does not exit by itself, so the mark set by ran() is
        // taken back before the flood is noted.
        o.exited = false;
        o.flooded = true;
        const std::optional<Mistake> m = recognise(Evidence{c, judged(c, o)}, Language::c_family);
        ASSERT_TRUE(m.has_value()) << id;
        EXPECT_EQ(m->title, "The count writes one line over and over, without end") << id;
    }
    // The counterpart: with only the line of 0 missing and no repetition, the difference is at the
    // same place but must still be told as a wrong start.
    const Case& c = find("transcript.typical");
    const Verdict from_one = judged(c, writes("FIZZ AND BUZZ! 0\n", "")(c));
    EXPECT_EQ(recognise(Evidence{c, from_one}, Language::c_family)->title,
        "The count starts at 1, not at 0");
}

// A hint says only what the run shows.
TEST(Rules, AnAcceptedNegativeCountIsNotToldOfTheNearestLimit)
{
    const Case& c = find("transcript.count-int-min");
    // The run accepts -2147483648 and repeats it in its verdict, so the mistake is the missing
    // test for counts below 1.
    const Verdict v = judged(c,
        writes("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!",
            "INPUT SUCCESS! LOOP COUNT IS -2147483648")(c));
    const Diagnosis d = diagnose({{&c, v}}, Language::python);
    ASSERT_EQ(d.findings.size(), 1U);
    EXPECT_EQ(d.findings[0].title, "A count of 0 or below is taken as valid");
    // Nothing in this run shows a number being moved to a limit, so the hint must not speak of
    // one. The test for a count above 0, in Python's words, is what it should offer.
    EXPECT_EQ(d.findings[0].hint.find("nearest limit"), std::string::npos) << d.findings[0].hint;
    EXPECT_NE(d.findings[0].hint.find("`if repeats > 0:`"), std::string::npos)
        << d.findings[0].hint;
}

TEST(Prompts, ALatePromptIsSaidToHaveBeenWaitedForOnlyWhenTheRunLastedAsLong)
{
    const Case& c = find("prompts.name");
    // The two runs have the same late prompt and differ only in how long they took.
    for (const bool lasted : {false, true}) {
        Observation o = prompt_late(c, expected(c, Platform{}));
        // For a wait of 1000 ms these would be 2000 ms and 20 ms. A run that ended after 20 ms
        // cannot have been waited for during the full second.
        o.took = lasted ? c.setup.prompt_wait * 2 : c.setup.prompt_wait / 50;
        std::string problems;
        // The problems are joined into one text because the test cares about the sentences and not
        // about which entry holds them.
        for (const std::string& p : judged(c, o).problems) {
            problems += p + "\n";
        }
        // Holds for both runs: the prompt was late either way.
        EXPECT_NE(problems.find("came only after the input had been sent"), std::string::npos)
            << problems;
        // The remark on the waiting time must appear exactly when the run lasted long enough, so
        // presence is compared with `lasted` and one line covers both directions.
        EXPECT_EQ(problems.find("(it was waited for ") != std::string::npos, lasted) << problems;
    }
}

// --- A check's own hint ----------------------------------------------------------

TEST(OwnHint, OnlyWhereTheDifferenceIsInThePartTheCheckIsAbout)
{
    const Case& c = find("transcript.count-on-name-line");
    const std::string want = expected(c, Platform{});
    // The greeting is what this check is about, since its input has the count on the name's line.
    // A difference there brings out the check's own hint.
    const Verdict in_name = judged(c, ran(c, replaced(want, "Hello Ada\n", "Hello Ad\n")));
    EXPECT_NE(own_hint(Evidence{c, in_name}, Language::unknown), "");
    // The same check fails again, but in the count, where a missing exclamation mark has nothing
    // to do with how the line was read. The hint would mislead here.
    const Verdict elsewhere = judged(c, ran(c, replaced(want, "FIZZ! 3\n", "FIZZ 3\n")));
    EXPECT_EQ(own_hint(Evidence{c, elsewhere}, Language::unknown), "");
}

// --- Findings ----------------------------------------------------------------------

std::vector<Outcome> checked(
    const std::vector<std::pair<std::string, std::function<std::string(const Case&)>>>& runs)
{
    // Judges one output per check and keeps the order of `runs`. The numbers in a finding's
    // `checks` and `shown` are positions in this list, so the tests below depend on the order they
    // write.
    std::vector<Outcome> all;
    for (const auto& [id, out] : runs) {
        const Case& c = find(id);
        // The outcome stores a pointer to the check. It stays valid because find() returns a
        // reference into the static table.
        all.push_back({&c, judged(c, ran(c, out(c)))});
    }
    return all;
}

// Makes the same edit as writes(), but returns the output alone, because checked() wraps it in a
// run itself.
std::function<std::string(const Case&)> edit(const std::string& from, const std::string& to)
{
    return [=](const Case& c) { return replaced(expected(c, Platform{}), from, to); };
}

// The transcript with no edit, for the checks that pass beside a failing one.
std::function<std::string(const Case&)> right()
{
    return [](const Case& c) { return expected(c, Platform{}); };
}

TEST(Findings, NoneForACorrectProgram)
{
    const Diagnosis d =
        diagnose(checked({{"transcript.typical", right()}, {"transcript.count-zero", right()}}),
            Language::unknown);
    EXPECT_TRUE(d.findings.empty());
    // `of` has one entry per outcome, and 0 means that the outcome belongs to no finding. Findings
    // are therefore numbered from 1 in it, as the test of the ranking below shows with {2, 1, 1}.
    EXPECT_EQ(d.of, (std::vector<std::size_t>{0, 0}));
}

TEST(Findings, OneMistakeIsOneFindingShownWithTheTypicalInput)
{
    const auto loop = edit("Message loop!\n\n", "\n");
    const Diagnosis d =
        diagnose(checked({{"transcript.end-empty", loop}, {"transcript.typical", loop},
                     {"transcript.count-zero", loop}}),
            Language::unknown);
    ASSERT_EQ(d.findings.size(), 1U);
    EXPECT_EQ(d.findings[0].checks, (std::vector<std::size_t>{0, 1, 2}));
    // `shown` is a position in the list of outcomes. The typical check is second there, so this
    // also rules out that simply the first failure is taken.
    EXPECT_EQ(d.findings[0].shown, 1U) << "the typical input, Ada then 7, shows it";
    EXPECT_EQ(d.findings[0].title, "The message loop writes 10 lines, not 11");
}

TEST(Findings, ShownWithTheSmallestInputWhereTheTypicalOneDoesNotShowIt)
{
    const auto loop = edit("Message loop!\n\n", "\n");
    const Diagnosis d =
        diagnose(checked({{"transcript.typical", right()}, {"transcript.count-zero", loop},
                     {"transcript.end-empty", loop}}),
            Language::unknown);
    ASSERT_EQ(d.findings.size(), 1U);
    // The typical check passes and cannot show the mistake. Of the two that fail, the empty input
    // is chosen although it comes last in the list, so size decides and not order.
    EXPECT_EQ(d.findings[0].shown, 2U) << "the empty input is the smallest";
}

// One mistake that shows on a line of its own for each input is one finding.
TEST(Findings, ADifferenceToldInTheSameWordsIsOneFinding)
{
    // The name comes from each check, so the differing lines have different bytes. What they have
    // in common is only the way the difference is described, and that is what must join them.
    const auto exclaimed = [](const Case& c) {
        const std::string name = "Hello " + c.name.str() + "\n";
        return replaced(expected(c, Platform{}), name, "Hello " + c.name.str() + "!\n");
    };
    const Diagnosis d =
        diagnose(checked({{"transcript.typical", exclaimed}, {"transcript.name-digits", exclaimed},
                     {"transcript.name-punctuation", exclaimed}}),
            Language::unknown);
    ASSERT_EQ(d.findings.size(), 1U);
    EXPECT_EQ(d.findings[0].checks.size(), 3U);
}

// Copies of one check under other locales or random inputs are one behaviour.
TEST(Findings, CopiesOfACheckDoNotRankAFindingFirst)
{
    const auto typo = edit("SYNTAX ERROR!", "SYNTAX EROR!");
    const auto loop = edit("Message loop!\n\n", "\n");
    // The outcomes point into this vector, so it gets its full size here, before the first pointer
    // is taken, and has to live until diagnose() has returned. Copies are needed because the
    // checks in the table cannot be changed.
    std::vector<Case> copies(3, find("transcript.count-zero"));
    std::vector<Outcome> all =
        checked({{"transcript.typical", loop}, {"transcript.end-empty", loop}});
    for (Case& c : copies) {
        // Marks the copies as random inputs; left as they were, they would be equal checks with
        // nothing to say that they are repetitions.
        c.kind = Kind::random;
        all.push_back({&c, judged(c, ran(c, typo(c)))});
    }
    const Diagnosis d = diagnose(all, Language::unknown);
    ASSERT_EQ(d.findings.size(), 2U);
    // The loop fails in two checks and the typo in three, yet the loop comes first: the three
    // copies weigh less than two checks that differ.
    EXPECT_EQ(d.findings[0].title, "The message loop writes 10 lines, not 11");
    // The copies lose weight in the ranking only. The finding still lists all three of them.
    EXPECT_EQ(d.findings[1].checks.size(), 3U);
}

// A count misread as 0 gives the verdict that reading the rest of the name's
// line gives: that mistake holds only where a plain count shows it too.
TEST(Findings, AGuessOnlyWhereAnotherFailureShowsItsMistake)
{
    // Replaces whatever verdict the check expects with the refusal, so the same function serves
    // checks with different counts.
    const auto refused = [](const Case& c) {
        return replaced(expected(c, Platform{}), c.verdict, bad);
    };
    const std::string rest = "The count is read from the rest of the name's line";
    // The input has letters right after the digits, so a refusal may come from reading the whole
    // word as well. With no other failure to decide it, the title must not name the rest of the
    // name's line.
    const Diagnosis alone = diagnose(
        checked({{"transcript.count-digits-then-letters", refused}}), Language::javascript);
    ASSERT_EQ(alone.findings.size(), 1U);
    EXPECT_EQ(alone.findings[0].title.find(rest), std::string::npos) << alone.findings[0].title;
    // A plain count of 7 is refused too, which a misread word cannot explain. Now the cause is
    // named, and the first check joins the same finding.
    const Diagnosis both = diagnose(checked({{"transcript.count-digits-then-letters", refused},
                                        {"transcript.typical", refused}}),
        Language::javascript);
    ASSERT_EQ(both.findings.size(), 1U);
    EXPECT_EQ(both.findings[0].title.rfind(rest, 0), 0U) << both.findings[0].title;
    EXPECT_EQ(both.findings[0].checks.size(), 2U);
}

// Errors of the streams and of storage let through are one mistake, told as one
// finding that names each of them; one of them alone keeps its own words.
TEST(Findings, ErrorsOfTheStreamsAndOfStorageAreOneFinding)
{
    std::vector<Outcome> all;
    // The list is extended between two calls of diagnose(), so the second call sees the first
    // failure again together with the new ones.
    const auto add = [&](const char* id, const std::function<Observation(const Case&)>& run) {
        const Case& c = find(id);
        all.push_back({&c, judged(c, run(c))});
    };
    add("streams.output-full", [](const Case& c) { return write_failed(c, 1); });
    const Diagnosis alone = diagnose(all, Language::python);
    ASSERT_EQ(alone.findings.size(), 1U);
    EXPECT_EQ(alone.findings[0].title, "A write that fails ends the program with an error");
    add("streams.input-closed",
        [](const Case& c) { return crashed_at_count(c, false, lost_stdin); });
    add("transcript.name-every-byte",
        [](const Case& c) { return crashed_at_count(c, false, no_memory); });
    const Diagnosis d = diagnose(all, Language::python);
    ASSERT_EQ(d.findings.size(), 1U);
    EXPECT_EQ(d.findings[0].title,
        "When a write fails, standard input is not open or storage runs out, the program ends "
        "with an error");
    // The three failures come from different checks with different error texts, and still share
    // one finding.
    EXPECT_EQ(d.findings[0].checks, (std::vector<std::size_t>{0, 1, 2}));
    // One finding has to serve three causes, so its hint must keep the Python remedy for each of
    // them.
    for (const char* words : {"catch `OSError`", "`sys.stdin` is `None`", "catch `MemoryError`"}) {
        EXPECT_NE(d.findings[0].hint.find(words), std::string::npos) << d.findings[0].hint;
    }
}

// A crash at the count is told by what ended it, as standard error names it: a
// count that is no number, or the end of the input; a read that lets both
// through is one finding.
TEST(Findings, ACrashAtTheCountIsToldByWhatEndedIt)
{
    // Copies the error text into the inner function, which is called after the argument is gone.
    const auto crash = [](const std::string& err) {
        return [=](const Case& c) { return crashed_at_count(c, false, err); };
    };
    std::vector<Outcome> all;
    const auto add = [&](const char* id, const std::function<Observation(const Case&)>& run) {
        const Case& c = find(id);
        all.push_back({&c, judged(c, run(c))});
    };
    add("transcript.count-letters", crash(not_parsed));
    const Diagnosis number = diagnose(all, Language::java);
    ASSERT_EQ(number.findings.size(), 1U);
    EXPECT_EQ(
        number.findings[0].title, "A count that is not a number ends the program with an error");
    EXPECT_NE(number.findings[0].hint.find("`Integer.parseInt()` throws NumberFormatException"),
        std::string::npos)
        << number.findings[0].hint;
    // Only a bad number has been seen so far, so the hint must not bring up the other cause.
    EXPECT_EQ(number.findings[0].hint.find("end of the input"), std::string::npos)
        << number.findings[0].hint;
    // Starts over, to see the end of the input alone before the two causes are put together.
    all.clear();
    add("transcript.end-name-last-with-line-feed", crash(no_element));
    const Diagnosis end = diagnose(all, Language::java);
    ASSERT_EQ(end.findings.size(), 1U);
    EXPECT_EQ(end.findings[0].title,
        "The end of the input, with no count, ends the program with an error");
    EXPECT_NE(end.findings[0].hint.find("ask `hasNext()` first"), std::string::npos)
        << end.findings[0].hint;
    // Both causes are now in the list, the end of the input first. The title wanted below names
    // the bad number first all the same, so its wording does not follow the order of the outcomes.
    add("transcript.count-letters", crash(not_parsed));
    const Diagnosis both = diagnose(all, Language::java);
    ASSERT_EQ(both.findings.size(), 1U);
    EXPECT_EQ(both.findings[0].title,
        "A count that is not a number, or the end of the input, ends the program with an error");
    EXPECT_EQ(both.findings[0].checks.size(), 2U);
}

// A space that the greeting writes after a name read as a line is a mistake of
// its own; white space that the input had after the name is the line read's.
TEST(Findings, ASpaceWrittenAfterTheNameIsNotTheLineReadsDoing)
{
    // In the first check a line read explains the 7 but not the space after it, and in the second
    // the input has no such space. The space is therefore a second finding beside the whole-line
    // name.
    const Diagnosis written =
        diagnose(checked({{"transcript.count-on-name-line", edit("Hello Ada\n", "Hello Ada 7 \n")},
                     {"transcript.typical", edit("Hello Ada\n", "Hello Ada \n")}}),
            Language::java);
    ASSERT_EQ(written.findings.size(), 2U);
    // Here the tab stood in the input between the name and the count, so a program that reads the
    // line and drops the count leaves it in the greeting. The line read explains both checks.
    const Diagnosis read = diagnose(
        checked({{"transcript.count-on-name-line", edit("Hello Ada\n", "Hello Ada 7\n")},
            {"transcript.tab-between-name-and-count", edit("Hello Ada\n", "Hello Ada\t\n")}}),
        Language::java);
    ASSERT_EQ(read.findings.size(), 1U);
    EXPECT_EQ(read.findings[0].title, "The name is read as a whole line, not as one word");
}

// A line read that ends the name at a next line is one mistake with its greeting of the whole line.
TEST(Findings, ANameCutAtANextLineIsTheLineReadsDoing)
{
    // Java's line reads also end a line at the character 0x85. The name's bytes before it are "a"
    // and 0xa0, which is exactly what the second greeting shows, so both checks point to a line
    // read.
    const Diagnosis d = diagnose(
        checked({{"transcript.count-on-name-line", edit("Hello Ada\n", "Hello Ada 7\n")},
            {"transcript.name-high-bytes", edit("Hello a\xa0\x85\xff\x80z\n", "Hello a\xa0\n")}}),
        Language::java);
    ASSERT_EQ(d.findings.size(), 1U);
    EXPECT_EQ(d.findings[0].checks.size(), 2U);
}

// A crash on the typical name too is not the long name's doing.
TEST(Findings, AFixedNameBufferOnlyWhereShortNamesDoNotCrash)
{
    // A segmentation fault right after the name's prompt, before any greeting was written.
    const auto crash = [](const Case& c) { return ended_by(c, through(name_prompt), SIGSEGV); };
    for (const bool short_too : {false, true}) {
        std::vector<Outcome> all;
        for (const char* id : {"transcript.typical", "transcript.name-every-byte"}) {
            const Case& c = find(id);
            // The name Ada has 3 bytes and stays well below the 64, so with `short_too` false only
            // the long name crashes and the typical run is correct. With it true both crash in the
            // same way.
            all.push_back({&c,
                judged(c,
                    short_too || c.name.size() > 64 ? crash(c) : ran(c, expected(c, Platform{})))});
        }
        const Diagnosis d = diagnose(all, Language::c_family);
        ASSERT_EQ(d.findings.size(), 1U);
        // The array is named as the cause exactly when the short name survives. If Ada crashes
        // too, the length explains nothing, and the title must not claim it.
        EXPECT_EQ(d.findings[0].title.find("array of fixed size") != std::string::npos, !short_too)
            << d.findings[0].title;
        // Without a known cause there is nothing to advise, so the hint must then be empty.
        EXPECT_EQ(d.findings[0].hint.empty(), short_too) << d.findings[0].hint;
    }
}

// A hint of how the name is read is left out where the greeting is right.
TEST(OwnHint, OfTheNameOnlyWhereTheGreetingDiffers)
{
    const Case& c = find("transcript.second-word-starts-with-digits");
    const std::string want = expected(c, Platform{});
    // The greeting is right and only the number is wrong, so a hint on how to read the name would
    // point at working code.
    const Verdict count = judged(c, ran(c, replaced(want, "IS 42\n", "IS 5\n")));
    EXPECT_EQ(own_hint(Evidence{c, count}, Language::java), "");
    // The greeting now holds the rest of the line as well, which is what Scanner.next() would have
    // avoided.
    const Verdict name = judged(c, ran(c, replaced(want, "Hello Ada\n", "Hello Ada 42nd\n")));
    EXPECT_NE(
        own_hint(Evidence{c, name}, Language::java).find("Scanner.next()"), std::string::npos);
}

TEST(Findings, TheOneThatExplainsMostComesFirst)
{
    const auto typo = edit("SYNTAX ERROR!", "SYNTAX EROR!");
    const auto loop = edit("Message loop!\n\n", "\n");
    const Diagnosis d =
        diagnose(checked({{"transcript.count-zero", typo}, {"transcript.typical", loop},
                     {"transcript.count-plus", loop}}),
            Language::unknown);
    ASSERT_EQ(d.findings.size(), 2U);
    EXPECT_EQ(d.findings[0].checks.size(), 2U);
    // The typo fails first in the list but explains one check, the loop two. So the loop is
    // finding 1 and the typo finding 2, and each outcome carries the number of its finding.
    EXPECT_EQ(d.of, (std::vector<std::size_t>{2, 1, 1}));
    EXPECT_NE(d.findings[1].title.find("A typo in the verdict"), std::string::npos);
}

TEST(Findings, AnArgumentsHintOnlyWhenTheTypicalRunDoesNotFailAlike)
{
    // A difference that no rule knows, in the count.
    const auto odd = edit("BUZZ! 10\n", "BUZZ! 10x\n");
    // The typical run, made without the extra arguments, fails in the same way. The arguments
    // cannot be the cause, and as no rule knows the difference the hint stays empty.
    const Diagnosis both = diagnose(
        checked({{"transcript.typical", odd}, {"streams.args-help", odd}}), Language::unknown);
    ASSERT_EQ(both.findings.size(), 1U);
    EXPECT_EQ(both.findings[0].hint, "") << "the arguments are not the cause";
    // Now only the run with arguments goes wrong, which makes them the likely cause and lets the
    // hint say so.
    const Diagnosis alone = diagnose(
        checked({{"transcript.typical", right()}, {"streams.args-help", odd}}), Language::unknown);
    ASSERT_EQ(alone.findings.size(), 1U);
    EXPECT_NE(alone.findings[0].hint.find("no arguments"), std::string::npos);
}

// --- The learner's language ----------------------------------------------------------

TEST(Language, ToldFromTheCommand)
{
    EXPECT_EQ(language_of({"python3", "w.py"}, "/usr/bin/python3"), Language::python);
    // The directory before the program's name does not matter, and the name is enough when there
    // is no resolved path.
    EXPECT_EQ(language_of({"/usr/bin/python", "w.py"}, ""), Language::python);
    EXPECT_EQ(language_of({"java", "Worksheet"}, ""), Language::java);
    EXPECT_EQ(language_of({"node", "w.js"}, ""), Language::javascript);
    // The name says nothing here, so the file has to be looked at. The path leads to this test's
    // own executable, which is a compiled binary.
    EXPECT_EQ(language_of({"./a.out"}, "/proc/self/exe"), Language::c_family);
    // Neither the name nor a readable file gives a clue, and the answer is then unknown rather
    // than a guess.
    EXPECT_EQ(language_of({"./nothing"}, "/nonexistent"), Language::unknown);
    // A script started by its own name, without an interpreter or an ending in the command. Its
    // first line is the only thing that tells the language.
    const std::string script = testing::TempDir() + "/worksheet-script";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/usr/bin/env python3\nprint()\n", f);
    // Closing the file writes out the buffered text, which must be on disk before language_of()
    // reads it.
    std::fclose(f);
    EXPECT_EQ(language_of({script}, script), Language::python);
    std::remove(script.c_str());
}

TEST(Language, HintsSpeakItOrEveryOneBriefly)
{
    // The order is C++, C, Python, Java, JavaScript, as the results below show. Five different
    // letters make a mix-up visible.
    const Idioms idioms{"`a`", "`b`", "`c`", "`d`", "`e`"};
    EXPECT_EQ(said("Do it.", idioms, Language::python), "Do it. In Python, `c`.");
    EXPECT_EQ(said("Do it.", idioms, Language::java), "Do it. In Java, `d`.");
    EXPECT_EQ(said("Do it.", idioms, Language::javascript), "Do it. In JavaScript, `e`.");
    // C and C++ share one value of Language, so the hint gives both forms.
    EXPECT_EQ(said("Do it.", idioms, Language::c_family), "Do it. In C++, `a`; in C, `b`.");
    // With the language unknown four of the five are listed, and the JavaScript form is left out.
    EXPECT_EQ(said("Do it.", idioms, Language::unknown),
        "Do it. In C++, `a`; in C, `b`; in Python, `c`; in Java, `d`.");
    // With no idioms the sentence stands alone, with no empty "In Python" after it.
    EXPECT_EQ(said("Do it.", Idioms{}, Language::python), "Do it.");
}

} // namespace
