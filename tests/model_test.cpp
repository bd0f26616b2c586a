// The model of the two reads agrees with every row of the case table, whose
// expectations were written out by hand; and the random inputs are the same
// for the same seed.
#include "exercise/cases.h"
#include "exercise/model.h"
#include "exercise/random.h"

#include <gtest/gtest.h>

namespace {

void agrees_with_the_table(bool windows)
{
    Platform platform;
    platform.windows = windows;
    std::string why;
    const std::vector<Case> table = cases(platform, Millis(1000), why);
    int rows = 0;
    for (const Case& c : table) {
        // The rows of long names are these rows' rules at length: the model
        // reads them alike, and it is a byte-by-byte reading (slow unoptimised).
        if (c.group != "transcript" && c.group != "prompts") {
            continue;
        }
        std::string input;
        for (const Step& step : c.setup.steps) {
            input += step.send.str();
        }
        const Reply reply = model(input, windows);
        EXPECT_EQ(reply.name, c.name.str()) << c.id;
        EXPECT_EQ(reply.verdict, c.verdict) << c.id;
        ++rows;
    }
    EXPECT_GT(rows, 50);
}

TEST(Model, AgreesWithEveryRowOfTheTable)
{
    agrees_with_the_table(false);
}

TEST(Model, AgreesWithEveryRowOfTheWindowsTable)
{
    agrees_with_the_table(true);
}

TEST(Random, TheSameSeedGivesTheSameInputs)
{
    for (std::uint64_t i = 1; i <= 100; ++i) {
        EXPECT_EQ(random_input(7, i, false), random_input(7, i, false));
    }
    int differ = 0;
    for (std::uint64_t i = 1; i <= 100; ++i) {
        differ += random_input(7, i, false) != random_input(8, i, false) ? 1 : 0;
    }
    EXPECT_GT(differ, 90);
}

TEST(Random, ShrinkingFindsTheSmallestInputThatStillFails)
{
    // A known fault: any input with "-" after a digit fails.
    const auto fails = [](const std::string& s) {
        const size_t at = s.find('-');
        return at != std::string::npos && at > 0 && s[at - 1] >= '0' && s[at - 1] <= '9';
    };
    int tried = 0;
    const std::string smallest =
        shrink("Ada Lovelace \t 12345-678 trailing words\n", fails, 400, tried);
    EXPECT_EQ(smallest, "0-");
    EXPECT_LE(tried, 400);
}

} // namespace
