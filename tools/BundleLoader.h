#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built VST3 bundle the way a DAW does: JUCE's VST3 hosting scans the bundle's module and
// creates the plug-in through its factory. Must run on the message thread.
class BundleLoader
{
public:
    // The first plug-in of the bundle, or nullptr with a one-line reason in `error`.
    static std::unique_ptr<juce::AudioPluginInstance> load(const juce::File& bundle,
                                                           juce::String& error,
                                                           double sampleRate = 48000.0,
                                                           int blockSize = 512);

    // Where a bundle keeps its shared library for this machine:
    // Contents/<machine>-linux/<bundle name>.so
    static juce::File moduleFile(const juce::File& bundle);
};
