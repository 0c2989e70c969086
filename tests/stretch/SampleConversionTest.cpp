// The 16-bit / float boundary at the sound library: lossless both ways for
// every 16-bit value, saturating where the library's output overshoots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/SampleConversion.h"

namespace {

TEST(SampleConversion, EverySixteenBitValueSurvivesTheRoundTrip)
{
    std::vector<int16_t> all(65536);
    for (int v = -32768; v <= 32767; ++v)
        all[static_cast<size_t>(v + 32768)] = static_cast<int16_t>(v);
    std::vector<float> floats(all.size());
    samplesToFloat(all.data(), floats.data(), all.size());
    EXPECT_EQ(floats.front(), -1.0f);
    EXPECT_EQ(floats[32768], 0.0f);
    std::vector<int16_t> back(all.size());
    floatToSamples(floats.data(), back.data(), floats.size());
    EXPECT_EQ(back, all);
}

// Eleven values: the first eight take the vector path, the last three the
// scalar one, and both must agree.
TEST(SampleConversion, OvershootSaturatesAndRoundsToNearest)
{
    const float in[] = {1.5f, -1.5f, 1e30f, -1e30f, NAN, 0.25f / 32768, 0.75f / 32768, -0.75f / 32768,
                        1.5f, 1e30f, 0.75f / 32768};
    const int16_t expected[] = {32767, -32768, 32767, -32768, -32768, 0, 1, -1, 32767, 32767, 1};
    int16_t out[11];
    floatToSamples(in, out, 11);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(out[i], expected[i]) << "sample " << i;
    EXPECT_EQ(floatToSample(NAN), -32768);
}

}  // namespace
