#pragma once

#include "CatmullRomInterpolator.h"
#include "CircularBuffer.h"
#include "DisplaySnapshot.h"
#include "GrainPool.h"
#include "ModulationEngine.h"
#include "ParameterRegistry.h"
#include "ProgramProperties.h"
#include "StateReader.h"
#include "StreamState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class TalvoreenPluginAudioProcessor : public juce::AudioProcessor
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr int numGrains = 600;
    static constexpr int numStreams = 4;
    static constexpr int numLfos = 4;
    static constexpr int numRandomizers = 2;
    static constexpr int numMacros = 4;
    static constexpr int numModulationSlots = 64;

    TalvoreenPluginAudioProcessor();
    ~TalvoreenPluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // A parameter as the engine sees it: its modulated value in its own range (its plain value
    // when it is not a host parameter), and that value to the nearest integer.
    float getModulatedValue(const juce::RangedAudioParameter* parameter) const;
    int getModulatedIntValue(const juce::RangedAudioParameter* parameter) const;

    // The grains' view of the recording buffer: one frame, balanced between its two channels.
    float readBufferSample(std::int64_t position, float balance);
    // The same for whole runs of positions at once, as the grain pool reads in every sample.
    void readBufferRuns(const tvrn::SampleRun* runs, std::size_t numRuns);
    static std::unique_ptr<tvrn::Interpolator> makeInterpolator();

    // The end-of-block hand-over to the display after a block of `blockFrames`: fills the back
    // snapshot and swaps it to the front when the display lock is free at the first try. Does
    // nothing while no editor is open.
    void publishDisplaySnapshot(int grainCountLimit, int blockFrames);

    // Members are public: the editor reads and writes the ones it shares with the audio thread.
    ParameterRegistry parameterRegistry;
    juce::AudioProcessorValueTreeState valueTreeState;
    ProgramProperties programProperties;
    juce::ChangeBroadcaster stateRestoredBroadcaster;
    std::atomic<bool> clearRequested{false};
    std::atomic<int> displayWatchdog{0};
    // Editors fully built and not yet being destroyed; each counts itself in at the end of its
    // constructor and out first thing in its destructor. The audio thread reads it without a lock.
    std::atomic<int> openEditors{0};
    std::array<std::atomic<bool>, numRandomizers> randomizerTriggerRequests{};
    std::array<std::atomic<bool>, numRandomizers> randomizerResetRequests{};
    std::array<DisplaySnapshot, 2> displaySnapshots;
    DisplaySnapshot* backSnapshot = &displaySnapshots[0];
    DisplaySnapshot* frontSnapshot = &displaySnapshots[1];
    juce::SpinLock displayLock;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int preparedInputChannels = 0;
    int preparedOutputChannels = 0;
    ModulationEngine modulationEngine{numLfos, numRandomizers, numMacros, numModulationSlots};
    std::unique_ptr<CircularBuffer> recordingBuffer;
    std::vector<StreamState> streamStates;
    GrainPool grainPool{numGrains, &TalvoreenPluginAudioProcessor::makeInterpolator};
    std::int64_t wantedBufferLength = 0;
    int samplesUntilControlTick = 0;
    Ramp feedbackRamp{0.5f};
    Ramp dryGainRamp{0.0f};
    Ramp bufferGainRamp{0.0f};
    Ramp granulatorGainRamp{0.0f};
    Ramp inputGainRamp{0.0f};
    Ramp fadeRamp{1.0f};
    Ramp bypassRamp{1.0f};
    juce::Random streamOrderRandom;
    const juce::Identifier paramTypeId{"PARAM"};
    const juce::Identifier valuePropertyId{"value"};
    const juce::Identifier idPropertyId{"id"};

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void runControlTick();
    // Everything of one sample but the grains, which it queues; false when bypassed through.
    bool processSample(float* const* channels, int n);
    void addGrainSums(juce::AudioBuffer<float>& buffer, float* const* channels, int n,
                      int queuedIndex) const;
    // The rate of the last usable prepareToPlay, which the control tick works at.
    double sampleRateInUse = 0.0;

    float modulatedValueAt(int index, const juce::RangedAudioParameter& parameter) const;

    StateReader stateReader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TalvoreenPluginAudioProcessor)
};
