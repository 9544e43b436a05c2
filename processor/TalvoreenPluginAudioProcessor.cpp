/*
 * The audio processor of a granular effect. Input is recorded into a five-second circular buffer,
 * and grains played from that buffer are mixed back with the dry signal. Each sample goes through
 * processSample. A control tick runs about a hundred times a second and turns modulated parameter
 * values into per-stream settings and gain targets. Grains are queued sample by sample, rendered
 * in runs and added in by addGrainSums. When an editor is open, a display snapshot is filled after
 * each block and swapped to the front under a spin lock. Saving writes the value-tree state plus
 * the internal flags; restoring reads them back through StateReader.
 */
#include "TalvoreenPluginAudioProcessor.h"

#include "ParameterReading.h"
#include "PitchClassTable.h"
#include "Random15.h"
#include "TalvoreenPluginAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below 100 Hz the control-tick interval and the crossfade tail would be 0 samples; both stay
// at least one sample so that nothing divides by zero and the tick still runs.
int controlTickInterval(double sampleRate)
{
    // At 48000 Hz this gives 480 samples, which is 100 ticks a second; at 50 Hz the division gives
    // 0, which becomes 1.
    return std::max(1, static_cast<int>(sampleRate / 100.0));
}

// Rates outside this span are refused: below 1 Hz there is no sample to tick on, and above
// 1 MHz five seconds of recording would no longer fit the buffer's 32-bit frame count sensibly.
bool isUsableSampleRate(double sampleRate)
{
    // prepareToPlay returns without changing anything when this is false, so the previous rate and
    // buffer stay in use.
    return sampleRate >= 1.0 && sampleRate <= 1.0e6;
}

// Decibels to gain, with the bottom of the range meaning silence.
float decibelsToGain(float decibels)
{
    // For example, -6 dB gives 10^-0.3, about 0.501. Because NaN compares false with -100, a NaN
    // level also gives 0.
    return decibels > -100.0f ? std::pow(10.0f, 0.05f * decibels) : 0.0f;
}

using ParameterReading::normalisedValueOf;

// Takes the registry's pointers directly, so call sites do not have to dereference them.
float plainValueOf(const juce::RangedAudioParameter* parameter)
{
    return ParameterReading::plainValueOf(*parameter);
}

// A switch plays as its button, the host's bypass and JUCE read it, whatever value a host sent:
// on from 0.5, so NaN and -inf are off and +inf is on.
bool isOn(const juce::AudioParameterBool* parameter)
{
    return parameter->get();
}

// Under the default rounding mode, nearbyint rounds ties to even: 2.5 gives 2 and 3.5 gives 4.
int roundHalfEven(float value)
{
    return static_cast<int>(std::nearbyint(value));
}

// Bit j of mask enables entry j of the table. The result is the enabled entry nearest to
// pitchClass. Only a strictly smaller distance replaces the best so far, so a tie keeps the lower
// entry.
float quantisePitchClass(float pitchClass, int mask, const std::array<float, 12>& pitchClasses)
{
    if (mask == 0)
        return pitchClass;

    auto best = pitchClass;
    // The distance is a plain difference and does not wrap at 12, so 11.8 lies 11.8 from an entry
    // at 0. A mask with bits only above 11 enables no entry, and pitchClass comes back unchanged.
    auto bestDistance = std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < pitchClasses.size(); ++j)
    {
        if ((mask & (1 << j)) == 0)
            continue;
        const auto distance = std::abs(pitchClass - pitchClasses[j]);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = pitchClasses[j];
        }
    }
    return best;
}
} // namespace

// The value-tree state takes its parameters from the registry's layout. programProperties wraps
// that state's tree, and the reader resolves IDs through the same registry.
TalvoreenPluginAudioProcessor::TalvoreenPluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState(*this, nullptr, "PARAMETERS", createParameterLayout()),
      programProperties(valueTreeState.state), stateReader(parameterRegistry)
{
    for (auto& snapshot : displaySnapshots)
        snapshot.sizeLists(numGrains, numStreams, ModulationEngine::numValues);

    streamStates.resize(numStreams);

    // Grain reads go to the two members below, and both dereference recordingBuffer. processBlock
    // therefore returns early until prepareToPlay has built a buffer.
    grainPool.sampleReader =
        tvrn::SampleReader::fromMembers<&TalvoreenPluginAudioProcessor::readBufferSample,
                                        &TalvoreenPluginAudioProcessor::readBufferRuns>(*this);
}

TalvoreenPluginAudioProcessor::~TalvoreenPluginAudioProcessor()
{
    // Listeners are dropped before any member is destroyed, so a pending restore message reaches
    // no one.
    stateRestoredBroadcaster.removeAllChangeListeners();
}

juce::AudioProcessorValueTreeState::ParameterLayout
TalvoreenPluginAudioProcessor::createParameterLayout()
{
    return parameterRegistry.createParameterLayout();
}

const juce::String TalvoreenPluginAudioProcessor::getName() const
{
    return "Talvoreen";
}

void TalvoreenPluginAudioProcessor::prepareToPlay(double sampleRate,
                                                  int maximumExpectedSamplesPerBlock)
{
    // sampleRateInUse is also left alone, so a refused rate changes neither ticking nor rendering.
    if (!isUsableSampleRate(sampleRate))
        return;
    sampleRateInUse = sampleRate;

    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    // Preparing again with the same rate, block size and channel counts keeps the recorded audio.
    // Any difference builds a new buffer, and the recording is lost.
    const bool unchanged = sampleRate == preparedSampleRate &&
                           maximumExpectedSamplesPerBlock == preparedBlockSize &&
                           ins == preparedInputChannels && outs == preparedOutputChannels;

    // With no input or no output channel, no buffer is built. If none existed before, processBlock
    // stays silent and passes audio through.
    if (!unchanged && ins >= 1 && outs >= 1)
    {
        const auto channels = std::min(ins, outs);
        // Five seconds of frames: at 48000 Hz the capacity is 240000 frames and the tail is 480.
        const auto capacity = std::max(1, static_cast<int>(sampleRate * 5.0));
        const auto tail = controlTickInterval(sampleRate);
        auto replacement = std::make_unique<CircularBuffer>(capacity, tail, channels);
        // The move frees the previous buffer, along with everything it had recorded.
        recordingBuffer = std::move(replacement);

        {
            // A reader may hold the front snapshot on the message or rendering thread.
            const juce::SpinLock::ScopedLockType lock(displayLock);
            // Both snapshots are resized under the lock, because after the swaps either one may be
            // the front that a reader is holding.
            for (auto& snapshot : displaySnapshots)
                snapshot.sizeAudio(channels, capacity);
        }

        preparedSampleRate = sampleRate;
        preparedBlockSize = maximumExpectedSamplesPerBlock;
        preparedInputChannels = ins;
        preparedOutputChannels = outs;
    }

    // This first estimate assumes one update per block, for example 48000 / 512 = 93.75. The first
    // control tick replaces it with its own rate.
    if (maximumExpectedSamplesPerBlock > 0)
        modulationEngine.updatesPerSecond =
            static_cast<float>(sampleRate / maximumExpectedSamplesPerBlock);

    // Every ramp restarts at the new rate with a 0.01-second glide.
    for (auto* ramp : {&feedbackRamp, &dryGainRamp, &bufferGainRamp, &granulatorGainRamp,
                       &inputGainRamp, &fadeRamp, &bypassRamp})
        ramp->reset(sampleRate, 0.01);
}

void TalvoreenPluginAudioProcessor::releaseResources() {}

// Called by the grain pool through the sampleReader set up in the constructor.
float TalvoreenPluginAudioProcessor::readBufferSample(std::int64_t position, float balance)
{
    return recordingBuffer->readBalanced(position, balance);
}

void TalvoreenPluginAudioProcessor::readBufferRuns(const tvrn::SampleRun* runs, std::size_t numRuns)
{
    recordingBuffer->readBalancedRuns(runs, numRuns);
}

std::unique_ptr<tvrn::Interpolator> TalvoreenPluginAudioProcessor::makeInterpolator()
{
    return std::make_unique<CatmullRomInterpolator>();
}

//==============================================================================
float TalvoreenPluginAudioProcessor::modulatedValueAt(
    int index, const juce::RangedAudioParameter& parameter) const
{
    // The modulated value is clamped to 0..1 before conversion. snapToLegalValue then puts stepped
    // ranges back on a step.
    const auto normalised =
        juce::jlimit(0.0f, 1.0f, modulationEngine.modulatedValues[(size_t)index]);
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

float TalvoreenPluginAudioProcessor::getModulatedValue(
    const juce::RangedAudioParameter* parameter) const
{
    // A parameter that the registry gives no modulation index plays at its plain host value.
    const auto index = parameterRegistry.getParameterIndex(parameter);
    if (index < 0)
        return plainValueOf(parameter);
    return modulatedValueAt(index, *parameter);
}

int TalvoreenPluginAudioProcessor::getModulatedIntValue(
    const juce::RangedAudioParameter* parameter) const
{
    // Integer parameters go through the same modulation and are then rounded half to even.
    return roundHalfEven(getModulatedValue(parameter));
}

void TalvoreenPluginAudioProcessor::runControlTick()
{
    const auto& registry = parameterRegistry;
    const auto sr = sampleRateInUse;

    // The countdown is refilled before anything else. processSample ticks again once it reaches
    // zero.
    samplesUntilControlTick = controlTickInterval(sr);

    const bool bypassed = isOn(registry.bypass);
    // Cleared only while not bypassed. A bypassed tick leaves the watchdog untouched.
    if (!bypassed)
        displayWatchdog.store(0, std::memory_order_relaxed);

    // The rate the modulators advance at: 48000 / 480 = 100 updates a second, and at 50 Hz it
    // becomes 50 / 1 = 50.
    modulationEngine.updatesPerSecond = static_cast<float>(sr / samplesUntilControlTick);

    const auto numParameters = static_cast<int>(registry.allParameters.size());
    modulationEngine.update(
        [&](auto i, tvrn::ModulatorLfo::Parameters& lfo)
        {
            const auto& p = registry.lfos[(size_t)i];
            lfo.frequency = getModulatedValue(p.freq);
            lfo.shape = getModulatedValue(p.shape);
        },
        [&](auto i, tvrn::ModulatorRandom& randomizer)
        {
            const auto& p = registry.randomizers[(size_t)i];
            randomizer.frequency = getModulatedValue(p.freq);
            randomizer.probability = getModulatedValue(p.probability);
            // exchange consumes each request, so a trigger set between ticks fires on exactly one
            // tick.
            randomizer.trigger = randomizerTriggerRequests[(size_t)i].exchange(false);
            // A pending reset sets neutral. Without one, the previous neutral value is kept,
            // because this line never clears it.
            randomizer.neutral =
                randomizerResetRequests[(size_t)i].exchange(false) || randomizer.neutral;
        },
        [&](auto i, float& macro) { macro = getModulatedValue(registry.macros[(size_t)i]); },
        [&](auto j, tvrn::Modulation& modulation)
        {
            const auto& slot = registry.modulationSlots[(size_t)j];
            // A slot's kind, modulator and target come from plain, unmodulated values, rounded
            // half to even.
            modulation.kind = roundHalfEven(plainValueOf(slot.kind));
            modulation.modulatorIndex = roundHalfEven(plainValueOf(slot.modulatorIndex));
            modulation.amount = getModulatedValue(slot.amount);
            modulation.bipolar = slot.isBipolar->cachedValue.load(std::memory_order_relaxed);
            const auto target = roundHalfEven(plainValueOf(slot.target));
            // A target outside the parameter list becomes -1.
            modulation.target = target >= 0 && target < numParameters ? target : -1;
        },
        [&](auto i, float& base)
        {
            // Base entries beyond the number of parameters keep their previous value.
            if ((int)i < numParameters)
                base = normalisedValueOf(*registry.allParameters[(size_t)i]);
        });

    bypassRamp.setTargetValue(bypassed ? 0.0f : 1.0f);

    {
        const auto* bufferSize = registry.bufferSize;
        // The range start and the modulated size are in milliseconds and become seconds here. For
        // example, 2000 ms at 48000 Hz asks for 96000 frames; the shortest length and 1 are
        // floors.
        const auto shortest = bufferSize->getNormalisableRange().start / 1000.0f;
        const auto wanted = getModulatedValue(bufferSize) / 1000.0f;
        // At rates below 100 Hz the shortest length rounds down to no frame at all.
        wantedBufferLength =
            std::max({static_cast<std::int64_t>(double(shortest) * sr),
                      static_cast<std::int64_t>(double(wanted) * sr), std::int64_t{1}});
    }

    const bool frozen = isOn(registry.freeze);
    // Freeze holds feedback at 1 and, further down, input gain at 0, so the buffer keeps cycling
    // what it holds.
    feedbackRamp.setTargetValue(frozen ? 1.0f : getModulatedValue(registry.bufferFeedback));

    // Before the first prepareToPlay there is no buffer. A length of 0 then sends every grain
    // length to the 1 ms floor.
    const auto bufferLength = recordingBuffer != nullptr ? recordingBuffer->length : 0;
    for (size_t k = 0; k < numStreams; ++k)
    {
        const auto& p = registry.streams[k];
        auto& stream = streamStates[k];

        stream.enabled = isOn(p.isEnabled);
        stream.increment = getModulatedValue(p.increment);
        // Seconds become samples: 0.25 s at 48000 Hz is 12000.
        stream.interval = static_cast<int>(double(getModulatedValue(p.interOnsetSeconds)) * sr);

        const auto pitch = getModulatedValue(p.grainPitch);
        const auto mask = roundHalfEven(plainValueOf(p.grainPitchQuantize));
        // The double fmod maps any pitch into [0, 12), and floor gives the octave. For -1: fmod
        // gives -1, adding 12 gives 11, so the class is 11 and the octave is -1. The rate is then
        // 2^((-12 + 11) * 100 / 1200), about 0.944.
        const auto pitchClass = quantisePitchClass(
            std::fmod(std::fmod(pitch, 12.0f) + 12.0f, 12.0f), mask, *p.pitchClasses);
        const auto octave = std::floor(pitch / 12.0f);

        // One fresh draw per stream and tick. The direction chosen here holds for that stream
        // until the next tick.
        const auto draw = static_cast<float>(tvrn::Random15::next()) / 32767.0f;
        const bool reversed = getModulatedValue(p.reverseProbability) > draw;

        const auto rate = std::pow(2.0f, ((octave * 12.0f + pitchClass) * 100.0f) / 1200.0f);
        stream.signedRate = reversed ? -rate : rate;

        const auto grainLength = getModulatedValue(p.grainLength);
        // grainLength scales the buffer length, and dividing by the rate lets faster grains take
        // proportionally fewer samples. With 96000 frames, 0.1 and rate 2 the result is 4800. The
        // floor is 1 ms, 48 samples at 48 kHz.
        stream.length =
            std::max(static_cast<int>(sr * 0.001),
                     static_cast<int>(static_cast<float>(bufferLength) * grainLength / rate));
        stream.channelMix = getModulatedValue(p.balance);
        stream.gain = decibelsToGain(getModulatedValue(p.grainVolumeDb));
        stream.pan = getModulatedValue(p.grainPan);
    }

    dryGainRamp.setTargetValue(decibelsToGain(getModulatedValue(registry.gainDbDry)));
    bufferGainRamp.setTargetValue(decibelsToGain(getModulatedValue(registry.gainDbBuffer)));
    granulatorGainRamp.setTargetValue(decibelsToGain(getModulatedValue(registry.gainDbGranulator)));
    // Freeze silences the input into the buffer, as the feedback line above requires.
    inputGainRamp.setTargetValue(
        frozen ? 0.0f : decibelsToGain(getModulatedValue(registry.gainDbBufferInput)));
}

//==============================================================================
void TalvoreenPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer&)
{
    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    // When unprepared, the buffer is returned untouched, so the host hears its own input.
    if (recordingBuffer == nullptr || recordingBuffer->readScratch.empty() || ins == 0 || outs == 0)
        return;

    // A host that hands over fewer channels than the buffer records would make us read past them.
    const auto recordedChannels = static_cast<int>(recordingBuffer->readScratch.size());
    // Checked after the null test, because readScratch lives in the buffer.
    if (buffer.getNumChannels() < recordedChannels)
        return;

    juce::ScopedNoDenormals noDenormals;

    // Outputs beyond the inputs carry no input, so they start from silence before grains are
    // added.
    for (auto channel = ins; channel < std::min(outs, buffer.getNumChannels()); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());

    // The grains render in runs of queued samples; their sums join the buffer once rendered.
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto numSamples = buffer.getNumSamples();
    // Samples are processed in chunks of at most maxQueued. processSample queues at most one entry
    // per sample, renderQueued renders the chunk, and the sums are added afterwards.
    for (int start = 0; start < numSamples; start += GrainPool::maxQueued)
    {
        const auto end = std::min(numSamples, start + GrainPool::maxQueued);
        // Marks which samples queued an entry. index counts only those, so the queued index
        // follows the order of the queue calls.
        std::array<bool, GrainPool::maxQueued> queued{};
        grainPool.startQueue();
        for (int n = start; n < end; ++n)
            queued[(size_t)(n - start)] = processSample(channels, n);
        grainPool.renderQueued();

        int index = 0;
        for (int n = start; n < end; ++n)
            if (queued[(size_t)(n - start)])
                addGrainSums(buffer, channels, n, index++);
    }

    // Published once per block, after all chunks, with the current modulated grain limit.
    publishDisplaySnapshot(getModulatedIntValue(parameterRegistry.grainCountLimit), numSamples);
}

bool TalvoreenPluginAudioProcessor::processSample(float* const* channels, int n)
{
    // A countdown at or below zero, including the first sample after construction, ticks before
    // this sample is processed.
    if (samplesUntilControlTick <= 0)
        runControlTick();
    --samplesUntilControlTick;

    const auto t = bypassRamp.getNextValue();
    // When fully bypassed, the sample stays as the host gave it and nothing is queued. The buffer,
    // the streams and the fade do not advance.
    if (t <= 0.0f)
        return false;

    auto& recording = *recordingBuffer;
    const bool lengthChanged = wantedBufferLength != recording.length;
    // A length change or a clear request does not cut the buffer at once. The fade first glides to
    // 0, and the block below then clears the buffer and fades back in.
    if (lengthChanged || clearRequested.load(std::memory_order_acquire))
    {
        fadeRamp.setTargetValue(0.0f);
        clearRequested.store(false, std::memory_order_release);
    }

    if (fadeRamp.getCurrentValue() <= 0.0f)
    {
        // Queued grain samples read the buffer as it was before.
        grainPool.renderQueued();
        if (lengthChanged)
            recording.length = static_cast<std::int32_t>(
                std::min<std::int64_t>(recording.capacity, wantedBufferLength));
        recording.clear();
        fadeRamp.setTargetValue(1.0f);
    }

    const auto f = fadeRamp.getNextValue();
    // The write gain combines input gain, bypass and fade. Feedback sets how much of the old
    // content survives.
    recording.writeFrame(channels, n, inputGainRamp.getNextValue() * t * f,
                         feedbackRamp.getNextValue());

    // A random start stream, with the others following in cyclic order, so the stream that spawns
    // first on a sample varies.
    const auto first = static_cast<std::uint64_t>(streamOrderRandom.nextInt64());
    for (std::uint64_t k = 0; k < numStreams; ++k)
    {
        const auto s = static_cast<size_t>((first + k) % numStreams);
        auto& stream = streamStates[s];
        if (stream.advance())
            grainPool.spawn(stream.grainTemplate, static_cast<int>(s),
                            getModulatedIntValue(parameterRegistry.grainCountLimit));
    }

    const auto dry = dryGainRamp.getNextValue();
    const auto bg = bufferGainRamp.getNextValue();
    const auto recordedChannels = static_cast<int>(recording.lastOverwritten.size());
    for (int c = 0; c < recordedChannels; ++c)
    {
        const auto v = channels[c][n];
        // With t = 1 and f = 1 the output is v·dry + bg·old. With t = 0 it is v. While fading with
        // t = 1, the dry part fades too: v = 0.5, dry = 1, bg = 0 and f = 0.5 give 0.25.
        channels[c][n] = ((v * dry + bg * recording.lastOverwritten[(size_t)c]) * f - v) * t + v;
    }

    // Granulator gain also follows the fade and bypass. framesWritten tells the pool where
    // recording has reached.
    grainPool.queue(granulatorGainRamp.getNextValue() * f * t, recording.framesWritten);
    return true;
}

void TalvoreenPluginAudioProcessor::addGrainSums(juce::AudioBuffer<float>& buffer,
                                                 float* const* channels, int n,
                                                 int queuedIndex) const
{
    // The same additions in the same order as adding pair after pair to the host buffer, kept in
    // registers: a mono buffer takes both sums of every pair in its only channel.
    const auto numPairs = grainPool.streamSums.size() / 2;
    const auto sum = [this, queuedIndex](size_t i) { return grainPool.queuedSum(queuedIndex, i); };
    // One channel gives 0 and takes the mono path; two or more give 1. Even sums go left and odd
    // sums go right.
    const auto right = std::min(1, buffer.getNumChannels() - 1);
    if (right == 0)
    {
        auto out = channels[0][n];
        for (size_t k = 0; k < numPairs; ++k)
        {
            out += sum(2 * k);
            out += sum(2 * k + 1);
        }
        channels[0][n] = out;
    }
    else
    {
        auto left = channels[0][n];
        auto rightOut = channels[right][n];
        for (size_t k = 0; k < numPairs; ++k)
        {
            left += sum(2 * k);
            rightOut += sum(2 * k + 1);
        }
        channels[0][n] = left;
        channels[right][n] = rightOut;
    }
}

// The host's bypass is getBypassParameter's parameter, which drives bypassRamp. Processing
// therefore goes on and glides to the dry signal instead of cutting.
void TalvoreenPluginAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                         juce::MidiBuffer& midi)
{
    processBlock(buffer, midi);
}

//==============================================================================
void TalvoreenPluginAudioProcessor::publishDisplaySnapshot(int grainCountLimit, int blockFrames)
{
    // Not getActiveEditor(): JUCE holds its lock while an editor is being built.
    if (openEditors.load(std::memory_order_relaxed) <= 0)
        return;

    // The back snapshot is written without the lock, because readers only hold the front one.
    auto& back = *backSnapshot;
    const auto& recording = *recordingBuffer;
    const auto length = recording.length;
    const auto channels = static_cast<int>(recording.channelSamples.size());
    // If the back snapshot's audio cannot hold the loop, nothing is published this block.
    if (back.audio.getNumChannels() < channels || back.audio.getNumSamples() < length)
        return;

    back.bufferLength = length;
    back.copyLoop(recording);
    back.blockSeconds = sampleRateInUse > 0.0 ? blockFrames / sampleRateInUse : 0.0;

    for (size_t s = 0; s < numStreams; ++s)
        // Truncated toward zero in 64 bits, so heads past 2^31 frames still wrap right on screen.
        back.readHeads[s] = static_cast<std::int64_t>(streamStates[s].readHead);

    // lastActive is the highest grain index in use, so -1 yields a count of 0 and an empty loop.
    back.grainCount = grainPool.lastActive + 1;
    for (int j = 0; j <= grainPool.lastActive; ++j)
    {
        const auto& grain = grainPool.grains[(size_t)j];
        back.grainPositions[(size_t)j] = static_cast<float>(grain.settings.position);
        back.grainPans[(size_t)j] = grain.settings.pan;
        back.grainStreams[(size_t)j] = grainPool.grainStream[(size_t)j];
    }

    // The write position inside the loop: 100000 frames written into 96000 gives 4000.
    back.writePosition =
        static_cast<std::int64_t>(recording.framesWritten % static_cast<std::uint64_t>(length));
    std::copy(modulationEngine.modulatedValues.begin(), modulationEngine.modulatedValues.end(),
              back.modulatedValues.begin());
    back.grainCountLimit = grainCountLimit;

    // tryEnter never makes the audio thread wait. While a reader holds the lock, this block's
    // snapshot stays in the back and the next block overwrites it.
    if (displayLock.tryEnter())
    {
        std::swap(backSnapshot, frontSnapshot);
        displayLock.exit();
    }
}

//==============================================================================
double TalvoreenPluginAudioProcessor::getTailLengthSeconds() const
{
    // No tail is reported.
    return 0.0;
}
bool TalvoreenPluginAudioProcessor::acceptsMidi() const
{
    return false;
}
bool TalvoreenPluginAudioProcessor::producesMidi() const
{
    return false;
}
bool TalvoreenPluginAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* TalvoreenPluginAudioProcessor::getBypassParameter() const
{
    // The host's bypass switch is the registry's bypass parameter, the same one each control tick
    // reads into bypassRamp.
    return parameterRegistry.bypass;
}

juce::AudioProcessorEditor* TalvoreenPluginAudioProcessor::createEditor()
{
    return new TalvoreenPluginAudioProcessorEditor(*this);
}
bool TalvoreenPluginAudioProcessor::hasEditor() const
{
    return true;
}

int TalvoreenPluginAudioProcessor::getNumPrograms()
{
    // The processor exposes one program, number 0. Selecting or renaming a program has no effect.
    return 1;
}
int TalvoreenPluginAudioProcessor::getCurrentProgram()
{
    return 0;
}
void TalvoreenPluginAudioProcessor::setCurrentProgram(int) {}

const juce::String TalvoreenPluginAudioProcessor::getProgramName(int index)
{
    return "program " + juce::String(index);
}

void TalvoreenPluginAudioProcessor::changeProgramName(int, const juce::String&) {}

bool TalvoreenPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();
    // A disabled input accepts any output. Otherwise the output must be mono or stereo and match
    // the input.
    if (input.isDisabled())
        return true;
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return output == input;
}

//==============================================================================
void TalvoreenPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The editor's macro labels may be reading or renaming the names meanwhile.
    auto state = [this]
    {
        // The copy is made under the same lock that setStateInformation holds while replacing the
        // state.
        const juce::ScopedLock namesLock(programProperties.treeLock);
        return valueTreeState.copyState();
    }();
    // These three properties are written into every save.
    state.setProperty("version_major", 0, nullptr);
    state.setProperty("version_minor", 3, nullptr);
    state.setProperty("version_patch", 2, nullptr);

    // A switch holding NaN plays as off; saved as NaN it would come back as its default.
    for (const auto* parameter : parameterRegistry.allParameters)
        if (const auto* toggle = dynamic_cast<const juce::AudioParameterBool*>(parameter))
            if (!std::isfinite(parameter->getValue()))
                stateReader.childWithId(state, toggle->paramID)
                    .setProperty(valuePropertyId, toggle->get() ? 1.0 : 0.0, nullptr);

    // Each internal flag is saved as a PARAM child with its ID, which is the form StateReader
    // reads back. An existing child with that ID is reused.
    for (auto* flag : parameterRegistry.internalParameters)
    {
        auto child = stateReader.childWithId(state, flag->paramID);
        if (!child.isValid())
        {
            child = juce::ValueTree(paramTypeId);
            child.setProperty(idPropertyId, flag->paramID, nullptr);
            state.appendChild(child, nullptr);
        }
        child.setProperty(valuePropertyId, flag->cachedValue.load() ? 1.0 : 0.0, nullptr);
    }

    // The true flag appends after any bytes destData already holds.
    juce::MemoryOutputStream stream(destData, true);
    state.writeToStream(stream);
}

void TalvoreenPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // read gives one flag per internal parameter, using defaults when the block is unreadable. The
    // flags are therefore set even when the tree is invalid.
    const auto restored = stateReader.read(data, sizeInBytes);
    for (int i = 0; i < parameterRegistry.internalParameters.size(); ++i)
        parameterRegistry.internalParameters[i]->set(restored.flags[(size_t)i]);

    // Without a readable tree the parameters keep their values: replacing the live state with
    // nothing would leave later saves without the parameter layout.
    if (restored.tree.isValid())
    {
        const juce::ScopedLock namesLock(programProperties.treeLock);
        // replaceState runs under treeLock, so macro labels never see a half-replaced tree.
        valueTreeState.replaceState(restored.tree);
    }

    // Listeners hear of every restore, including one whose tree could not be read.
    stateRestoredBroadcaster.sendChangeMessage();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TalvoreenPluginAudioProcessor();
}
