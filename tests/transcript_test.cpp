// The whole transcript, byte for byte, for typical runs and for every kind of
// input the two prompts meet.
#include "support.h"

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Runs `input` under every locale in `locales`: each run must end cleanly with
// `expected` on standard output.
void same_everywhere(const std::string& input, const std::string& expected)
{
    // One run per locale, so a row fails if the output differs under even one of them.
    for (const std::string& locale : locales) {
        // The parentheses are needed because + binds tighter than ?:. The trace names the locale
        // in each failure reported inside this pass of the loop.
        SCOPED_TRACE("LC_ALL=" + (locale.empty() ? "(the runner's)" : locale));
        // A locale that is not present ends this function at once, and the locales after it are
        // not run. ASSERT_TRUE returns without a value, so this function must stay void.
        ASSERT_TRUE(locale_present(locale));
        Options opts;
        opts.locale = locale;
        const Result r = run(input, opts);
        // Both checks are EXPECT, so a run that ends badly still has its output compared, and the
        // loop goes on to the next locale.
        EXPECT_TRUE(clean_exit(r));
        EXPECT_TRUE(same_text(expected, r.out));
    }
}

TEST(Transcript, TypicalRunMatchesTheExpectedFile)
{
    same_everywhere("Ada\n7\n", typical());
}

// One row of the tables below: what goes in, and the two parts of the transcript that depend on
// it.
struct Case {
    const char* label;
    // A std::string rather than a char pointer, so that a row can hold NUL bytes.
    std::string input;
    std::string name;    // as the greeting must carry it
    std::string verdict; // the verdict line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case. Without it, a failing row would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

class Input : public testing::TestWithParam<Case> { };

TEST_P(Input, GivesItsGreetingAndVerdict)
{
    const Case& c = GetParam();
    // The row gives only the name and the verdict line, and transcript() builds the full expected
    // text from them. For "Ada 42nd\n5\n" that is the name Ada and the verdict for 42: the 5 on
    // the next line plays no part.
    same_everywhere(c.input, transcript(c.name, c.verdict));
}

// Eleven digits are too many for a 32-bit int but still fit in 64 bits.
const std::string nines(11, '9');
// Forty digits overflow a 64-bit integer too, so the conversion itself runs out of range.
const std::string many(40, '9');

// One row a line: clang-format would pack them.
// clang-format off
INSTANTIATE_TEST_SUITE_P(WhiteSpace, Input,
    testing::Values(
        Case{"SpacesAndTabsBeforeName", " \t  Ada\n7\n", "Ada", ok("7")},
        Case{"EmptyLinesBeforeName", "\n\n\nAda\n7\n", "Ada", ok("7")},
        Case{"EmptyLinesBeforeCount", "Ada\n\n \t\n   7\n", "Ada", ok("7")},
        Case{"EveryWhiteSpaceByte", "\v\f\r \tAda\v\f\r\t \n9", "Ada", ok("9")},
        Case{"CountOnNameLine", "Ada 7\n", "Ada", ok("7")},
        Case{"TabBetweenNameAndCount", "Ada\t9\n", "Ada", ok("9")},
        Case{"CrLfLineEnds", "Ada\r\n7\r\n", "Ada", ok("7")},
        Case{"SecondWordIsTheCount", "Ada Lovelace\n5\n", "Ada", bad},
        Case{"SecondWordStartsWithDigits", "Ada 42nd\n5\n", "Ada", ok("42")},
        Case{"OnlyTheFirstNumberCounts", "Ada\n7 8 9\n", "Ada", ok("7")}),
    row_name<Case>);

// The count is the longest decimal prefix, so "3.9" gives 3 and "0x10" gives 0, which is refused
// like any value below one. Too large a number is clamped, not refused: 2147483648 gives the
// verdict for 2147483647.
INSTANTIATE_TEST_SUITE_P(Count, Input,
    testing::Values(
        Case{"Plus", "Ada\n+12\n", "Ada", ok("12")},
        Case{"Negative", "Ada\n-3\n", "Ada", bad},
        Case{"Zero", "Ada\n0\n", "Ada", bad},
        Case{"MinusZero", "Ada\n-0\n", "Ada", bad},
        Case{"LeadingZerosAreDecimal", "Ada\n009\n", "Ada", ok("9")},
        Case{"LeadingZeroNotOctal", "Ada\n010\n", "Ada", ok("10")},
        Case{"ManyLeadingZeros", "Ada\n" + std::string(30, '0') + "9\n", "Ada", ok("9")},
        Case{"DigitsThenLetters", "Ada\n12abc\n", "Ada", ok("12")},
        Case{"DecimalPoint", "Ada\n3.9\n", "Ada", ok("3")},
        Case{"HexPrefix", "Ada\n0x10\n", "Ada", bad},
        Case{"Letters", "Ada\nabc\n", "Ada", bad},
        Case{"LoneMinus", "Ada\n-\n", "Ada", bad},
        Case{"LonePlus", "Ada\n+\n", "Ada", bad},
        Case{"SignThenSpace", "Ada\n+ 5\n", "Ada", bad},
        Case{"DigitGroupingStops", "Ada\n1,000\n", "Ada", ok("1")},
        Case{"CountAtEndWithoutLineFeed", "Ada\n7", "Ada", ok("7")},
        Case{"IntMax", "Ada\n2147483647\n", "Ada", ok("2147483647")},
        Case{"PastIntMax", "Ada\n2147483648\n", "Ada", ok("2147483647")},
        Case{"ElevenNines", "Ada\n" + nines + "\n", "Ada", ok("2147483647")},
        Case{"FarPastIntMax", "Ada\n+" + many + "\n", "Ada", ok("2147483647")},
        Case{"IntMin", "Ada\n-2147483648\n", "Ada", bad},
        Case{"PastIntMin", "Ada\n-2147483649\n", "Ada", bad},
        Case{"MinusElevenNines", "Ada\n-" + nines + "\n", "Ada", bad},
        Case{"FarPastIntMin", "Ada\n-" + many + "\n", "Ada", bad}),
    row_name<Case>);

// Input may end before the name, after it, or after a lone sign. Each still gets a full
// transcript, with an empty name if none was read, and a clean exit.
INSTANTIATE_TEST_SUITE_P(EndOfInput, Input,
    testing::Values(
        Case{"Empty", "", "", bad},
        Case{"OnlyWhiteSpace", " \n\t\n\n", "", bad},
        Case{"NameLastWithoutLineFeed", "Ada", "Ada", bad},
        Case{"NameLastWithLineFeed", "Ada\n", "Ada", bad},
        Case{"NameLastCountOnlyASign", "Ada -", "Ada", bad}),
    row_name<Case>);

// The s suffix keeps the bytes after a NUL, which a plain literal would lose on conversion.
// "Ada\0"s and "7\n" are joined at run time because \07 in one literal would be read as a single
// octal escape. There the 7 belongs to the name, so no count is left.
INSTANTIATE_TEST_SUITE_P(NameBytes, Input,
    testing::Values(
        Case{"Utf8", "J\xc3\xbcrgen\n3\n", "J\xc3\xbcrgen", ok("3")},
        Case{"HighBytesAreNotWhiteSpace", "a\xa0\x85\xff\x80z 3\n", "a\xa0\x85\xff\x80z", ok("3")},
        Case{"NulInsideName", "A\0da\n7\n"s, "A\0da"s, ok("7")},
        Case{"NulIsNotASeparator", "Ada\0"s + "7\n", "Ada\0"s + "7", bad},
        Case{"Punctuation", "O'Brien-Smith!\n2\n", "O'Brien-Smith!", ok("2")},
        Case{"DigitsAsName", "42 3\n", "42", ok("3")}),
    row_name<Case>);

#ifdef WORKSHEET_ON_WINDOWS
// In text mode a Ctrl-Z byte ends the input, wherever it stands.
INSTANTIATE_TEST_SUITE_P(WindowsText, Input,
    testing::Values(
        Case{"CtrlZInsideNameEndsInput", "Ad\x1a" "a 7\n", "Ad", bad}),
    row_name<Case>);
#endif
// clang-format on

// Arguments of any number and content change nothing.
struct Args {
    const char* label;
    std::vector<std::string> args;
};

// Needed beside Args for the same reason as the overload for Case.
void PrintTo(const Args& a, std::ostream* os)
{
    *os << a.label;
}

class Arguments : public testing::TestWithParam<Args> { };

TEST_P(Arguments, ChangeNothing)
{
    const Args& a = GetParam();
    Options opts;
    opts.args = a.args;
    // The input is that of the typical run, so any difference in the output comes from the
    // arguments. The locale stays at the default in Options.
    const Result r = run("Ada\n7\n", opts);
    EXPECT_TRUE(clean_exit(r));
    EXPECT_TRUE(same_text(typical(), r.out));
}

// The rows cover option-like words, an empty argument, and several at once, among them a name and
// a count that must not replace those read from the input.
INSTANTIATE_TEST_SUITE_P(Any, Arguments,
    testing::Values(Args{"Help", {"--help"}}, Args{"Version", {"--version"}}, Args{"Dash", {"-"}},
        Args{"Empty", {""}}, Args{"Several", {"Bob", "3", "/nonexistent", "--", "-x"}}),
    row_name<Args>);

} // namespace
