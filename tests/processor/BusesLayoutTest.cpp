#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioChannelSet set(const juce::String& name)
{
    if (name == "disabled")
        return juce::AudioChannelSet::disabled();
    if (name == "mono")
        return juce::AudioChannelSet::mono();
    if (name == "stereo")
        return juce::AudioChannelSet::stereo();
    if (name == "5.1")
        return juce::AudioChannelSet::create5point1();
    if (name == "LCR")
        return juce::AudioChannelSet::createLCR();
    ADD_FAILURE() << "unknown channel set " << name;
    return {};
}
} // namespace

TEST(BusesLayout, AcceptsNoInputOrTheSameMonoOrStereoSetOnBothSides)
{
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
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set(c.input));
        layout.outputBuses.add(set(c.output));
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.input << " -> " << c.output;
    }
}
