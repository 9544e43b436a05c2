#include "ColourTables.h"

namespace
{
// The source colours are pastel; the tables carry them half again as saturated.
juce::Colour saturated(const char* argb)
{
    return juce::Colour::fromString(argb).withMultipliedSaturation(1.5f);
}
} // namespace

const std::array<juce::Colour, 4> streamColours{saturated("ffffadad"), saturated("ffffd6a5"),
                                                saturated("fffdffb6"), saturated("ffcaffbf")};

const std::array<juce::Colour, 3> modulatorKindColours{saturated("ff9bf6ff"), saturated("ffa0c4ff"),
                                                       saturated("ffffc6ff")};
