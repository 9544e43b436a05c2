#pragma once

#include "TalvoreenPluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <random>

// What a busy, careless host does to a plug-in: noise in, parameters moved at random moments to
// random values, blocks of any size.
namespace host_session
{
// Stands for "a random block size for every block" in a list of block sizes.
constexpr int mixedBlockSizes = -1;

class NoiseSource
{
public:
    explicit NoiseSource(unsigned seed) : random(seed) {}

    void fill(juce::AudioBuffer<float>& buffer)
    {
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample(c, n, noise(random));
    }

private:
    std::mt19937 random;
};

inline bool isFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (!std::isfinite(buffer.getSample(c, n)))
                return false;
    return true;
}

// Moves any of the host's parameters (slot targets, kinds and modulator indices included) to
// random normalised values, and the bipolar flags too when it drives our own processor.
class Automation
{
public:
    Automation(const juce::Array<juce::AudioProcessorParameter*>& hostParameters, unsigned seed,
               ParameterRegistry* registry = nullptr)
        : parameters(hostParameters), flags(registry), random(seed)
    {
    }

    Automation(ParameterRegistry& registry, unsigned seed)
        : Automation(allOf(registry), seed, &registry)
    {
    }

    // Between two blocks: nothing, or a few parameters at once.
    void maybeAutomate()
    {
        if (random() % 2 == 0)
            return;
        for (auto k = 1 + random() % 6; k > 0; --k)
        {
            auto* parameter = parameters[(int)(random() % (unsigned)parameters.size())];
            parameter->setValueNotifyingHost(unit(random));
        }
        if (flags != nullptr && random() % 4 == 0)
            flags->internalParameters[(int)(random() % 64)]->set(random() % 2 == 0);
    }

    // Mostly small blocks, now and then a big one.
    int nextBlockSize()
    {
        return random() % 4 == 0 ? (int)(random() % 8193) : (int)(random() % 300);
    }

private:
    static juce::Array<juce::AudioProcessorParameter*> allOf(const ParameterRegistry& registry)
    {
        juce::Array<juce::AudioProcessorParameter*> list;
        for (auto* parameter : registry.allParameters)
            list.add(parameter);
        return list;
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
    ParameterRegistry* flags;
    std::mt19937 random;
    std::uniform_real_distribution<float> unit{0.0f, 1.0f};
};

// Every host parameter's plain value and every bipolar flag (as 0 or 1), keyed by ID.
inline std::map<juce::String, float> parameterValues(const TalvoreenPluginAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    const auto& registry = processor.parameterRegistry;
    for (const auto* parameter : registry.allParameters)
        values[parameter->getParameterID()] = parameter->convertFrom0to1(parameter->getValue());
    for (const auto* flag : registry.internalParameters)
        values[flag->paramID] = flag->cachedValue.load() ? 1.0f : 0.0f;
    return values;
}

// The same, read from a saved state: the value of every "PARAM" child, keyed by its ID.
inline std::map<juce::String, double> savedValues(const juce::ValueTree& state)
{
    std::map<juce::String, double> values;
    for (const auto& child : state)
        if (child.hasType("PARAM"))
            values[child["id"].toString()] = double(child["value"]);
    return values;
}
} // namespace host_session
