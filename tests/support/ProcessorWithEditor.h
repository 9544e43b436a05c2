#pragma once

#include "TalvoreenPluginAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace testing_support
{

// An editor with nothing on it: enough for the processor to see an open editor.
class BlankEditor : public juce::AudioProcessorEditor
{
public:
    explicit BlankEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        setSize(10, 10);
    }
};

// The processor with an editor that can be opened: while it is open, every block fills and hands
// over a display snapshot.
class ProcessorWithEditor : public TalvoreenPluginAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new BlankEditor(*this); }
    bool hasEditor() const override { return true; }
};

} // namespace testing_support
