/*
 * A minimal juce::AudioProcessor that builds parameters in the same order the plug-in does, for
 * tests that need a ParameterRegistry, an AudioProcessorValueTreeState and ProgramProperties wired
 * together. The constructor declares stereo in and out. Every other override is an empty stub or a
 * fixed answer.
 */
#pragma once

#include "MessageLoop.h"
#include "ParameterRegistry.h"
#include "ProgramProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The smallest processor that owns the parameters the way the plug-in does: registry first, then
// the value-tree state built from its layout, then the macro names on that state's tree.
class ParameterTestProcessor : public juce::AudioProcessor
{
public:
    // The initialiser order relies on declaration order. registry is built first because
    // createParameterLayout() feeds the value-tree state, and programProperties is built last
    // because it takes valueTreeState.state. Reordering the fields below would hand an unbuilt
    // object to the next one.
    ParameterTestProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          valueTreeState(*this, nullptr, "PARAMETERS", registry.createParameterLayout()),
          programProperties(valueTreeState.state)
    {
    }

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "ParameterTestProcessor"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // The three fields are public so that tests can reach them directly. Their order must match
    // the initialiser list above.
    ParameterRegistry registry;
    juce::AudioProcessorValueTreeState valueTreeState;
    ProgramProperties programProperties;
};

using testing_support::dispatchMessagesUntil;
using testing_support::dispatchPendingMessages;
