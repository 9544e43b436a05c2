#pragma once

#include "TalvoreenPluginAudioProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

// A processor's saved state as the bytes a host keeps, and those bytes as the tree they hold.
namespace testing_support
{

inline juce::MemoryBlock save(TalvoreenPluginAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline void restore(TalvoreenPluginAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

inline juce::ValueTree decode(const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData(block.getData(), block.getSize());
}

inline juce::MemoryBlock encode(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    return block;
}

} // namespace testing_support
