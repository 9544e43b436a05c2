#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A loaded plug-in set up the way the command line asks, on the message thread.
namespace PluginSetup
{
// Loads the bundle named by the first positional argument and, with --state-in, a saved state
// into it; nullptr with a one-line reason in `error`.
std::unique_ptr<juce::AudioPluginInstance>
load(const CommandLine::Arguments& parsed, double sampleRate, int blockSize, juce::String& error);

// With --state-out, saves the plug-in's state there.
bool saveState(juce::AudioPluginInstance& plugin, const CommandLine::Arguments& parsed,
               juce::String& error);

// Stereo on the main input and output.
bool useStereo(juce::AudioPluginInstance& plugin, juce::String& error);

// Every --set ID=VALUE, all checked before any is applied.
bool applySettings(juce::AudioPluginInstance& plugin, const CommandLine::Arguments& parsed,
                   juce::String& error);
} // namespace PluginSetup
