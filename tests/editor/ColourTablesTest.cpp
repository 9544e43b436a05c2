#include "ColourTables.h"

#include <gtest/gtest.h>

// The tables hold these values before any editor exists: several channels fall on a half in single
// precision, so a conversion with other rounding would differ by one.
TEST(ColourTables, HoldTheSaturatedColours)
{
    const std::array<juce::uint32, 4> streams{0xffff8484, 0xffffc278, 0xfffcff92, 0xffb0ff9f};
    const std::array<juce::uint32, 3> kinds{0xff69f1ff, 0xff70a6ff, 0xffffaaff};

    for (size_t s = 0; s < streams.size(); ++s)
        EXPECT_EQ(streamColours[s].getARGB(), streams[s]) << "stream " << s;
    for (size_t k = 0; k < kinds.size(); ++k)
        EXPECT_EQ(modulatorKindColours[k].getARGB(), kinds[k]) << "kind " << k;
}
