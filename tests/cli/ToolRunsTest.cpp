/*
 * Checks the progress text across fractions, including zero and beyond the end.
 */
#include <gtest/gtest.h>

#include "cli/ToolRuns.h"

TEST(ProgressLineTest, TextGivesPercentAndTimeLeft)
{
    struct Case {
        double fraction;
        double seconds;
        const char* text;
    };
    // Time left is elapsed * (1 - fraction) / fraction: 30 s at 0.25 leaves 90 s, 1:30.
    const Case cases[] = {
        {0.0, 2.0, "decode 0%"},
        {0.5, 10.0, "decode 50% (0:10 left)"},
        {0.25, 30.0, "decode 25% (1:30 left)"},
        {0.1, 900.0, "decode 10% (2:15:00 left)"},
        {1.0, 5.0, "decode 100% (0:00 left)"},
        {1.7, 5.0, "decode 100% (0:00 left)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressLine::text("decode", c.fraction, c.seconds), c.text);
}
