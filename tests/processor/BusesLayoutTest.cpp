/*
 * Checks, case by case, which main input and output channel-set pairs checkBusesLayoutSupported
 * accepts: a disabled input with any output, or mono or stereo on both sides.
 */
#include "ChannelSetNames.h"
#include "ProcessorTestSupport.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

TEST(BusesLayout, AcceptsNoInputOrTheSameMonoOrStereoSetOnBothSides)
{
    // Each case names the two main sets as withMainBuses takes them, and whether the processor
    // must accept the pair.
    struct Case
    {
        const char* input;
        const char* output;
        bool accepted;
    };
    const Case cases[] = {
        {"disabled", "disabled", true}, {"disabled", "mono", true},  {"disabled", "stereo", true},
        {"disabled", "5.1", true},      {"mono", "mono", true},      {"stereo", "stereo", true},
        {"mono", "stereo", false},      {"stereo", "mono", false},   {"5.1", "5.1", false},
        {"LCR", "LCR", false},          {"stereo", "5.1", false},    {"5.1", "stereo", false},
        {"stereo", "disabled", false},  {"mono", "disabled", false},
    };

    TalvoreenPluginAudioProcessor processor;
    for (const auto& c : cases)
    {
        // Starts from the processor's current layout, so only the two main buses differ between
        // cases.
        const auto layout = withMainBuses(processor.getBusesLayout(), c.input, c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.input << " -> " << c.output;
    }
}
