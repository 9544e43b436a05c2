// A subset of the host matrix through the built bundle, loaded and driven by JUCE's VST3 hosting
// as a DAW would: the wrapper's buffers, parameter queues and state calls are in the loop.
#include "BuiltBundle.h"
#include "BundleLoader.h"
#include "HostSession.h"

#include <gtest/gtest.h>

using namespace host_session;

namespace
{
// The plug-in's own state inside the host's: JUCE's hosting keeps the component state as
// base64 text, and the plug-in's wrapper has appended its trailer behind our tree.
juce::ValueTree componentState(const juce::MemoryBlock& hostState)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()))
        return {};
    return juce::ValueTree::readFromData(component.getData(), component.getSize());
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle(double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = BundleLoader::load(builtBundle(), error, sampleRate, blockSize);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

juce::AudioProcessor::BusesLayout sameOnBothSides(const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    return layout;
}

class HostedBundleMatrix : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P(HostedBundleMatrix, AnyRateLayoutAndBlockSizeGivesFiniteOutputAndARestorableState)
{
    const auto sampleRate = GetParam();
    auto plugin = loadBundle(sampleRate, 512);
    ASSERT_NE(plugin, nullptr);
    Automation automation(plugin->getParameters(), (unsigned)sampleRate);
    NoiseSource noise((unsigned)sampleRate + 1);

    const juce::AudioChannelSet sets[] = {juce::AudioChannelSet::stereo(),
                                          juce::AudioChannelSet::mono()};
    const int blockSizes[] = {0, 1, 7, 4096, mixedBlockSizes};
    int segment = 0;
    for (auto announced : blockSizes)
    {
        const auto& set = sets[(size_t)segment++ % std::size(sets)];
        SCOPED_TRACE(testing::Message() << set.getDescription() << ", blocks of " << announced);
        plugin->releaseResources();
        ASSERT_TRUE(plugin->setBusesLayout(sameOnBothSides(set)));
        plugin->prepareToPlay(sampleRate, announced == mixedBlockSizes ? 8192 : announced);

        const auto channels = set.size();
        juce::AudioBuffer<float> buffer(channels, 8192);
        juce::MidiBuffer midi;
        // Below 100 Hz every sample is a control tick: fewer of them say as much.
        for (int processed = 0; processed < (sampleRate < 100.0 ? 400 : 8000);)
        {
            const auto length =
                announced == mixedBlockSizes ? automation.nextBlockSize() : announced;
            buffer.setSize(channels, length, false, false, true);
            noise.fill(buffer);
            plugin->processBlock(buffer, midi);
            ASSERT_TRUE(isFinite(buffer)) << "after " << processed << " samples";
            automation.maybeAutomate();
            processed += std::max(length, 64);
        }
    }

    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    plugin.reset();

    auto fresh = loadBundle(44100.0, 512);
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(saved.getData(), (int)saved.getSize());
    juce::MemoryBlock again;
    fresh->getStateInformation(again);

    const auto before = savedValues(componentState(saved));
    EXPECT_EQ(before.size(), 321u + 64u);
    EXPECT_EQ(savedValues(componentState(again)), before);
}

INSTANTIATE_TEST_SUITE_P(Rates, HostedBundleMatrix,
                         testing::Values(8000.0, 44100.0, 192000.0, 50.0),
                         [](const testing::TestParamInfo<double>& rate)
                         { return std::to_string((int)rate.param) + "Hz"; });
