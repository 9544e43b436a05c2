/*
 * Builds every plug-in parameter in a fixed order, recording each in allParameters while the
 * layout takes ownership, then sorts a copy by address so getParameterIndex can binary search.
 * Modulation slots refer to parameters by that index; the slot helpers clear, find and fill slots
 * through it, and copyStreamSettings combines them to paste one stream onto another.
 * createParameterLayout must run first: until then every pointer is null and every group is empty.
 */
#include "ParameterRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace
{
// Each count sets how many parameters its loop creates, so changing one shifts the index of every
// parameter created after that group.
constexpr int numStreams = 4;
constexpr int numLfos = 4;
constexpr int numMacros = 4;
constexpr int numRandomizers = 2;
constexpr int numModulationSlots = 64;

// Highest index a slot target may hold: the capacity of the modulation engine's value lists.
constexpr int maxModulationTarget = 1024;
// One index range for all modulator kinds: the largest kind has four modulators.
constexpr int maxModulatorIndex = 3;
// The grain pool's size.
constexpr int maxGrainCount = 600;

// Replaces each %d with the number, so ("stream_%d_grain_pan", 3) gives "stream_3_grain_pan".
juce::String numbered(const char* pattern, int number)
{
    return juce::String(pattern).replace("%d", juce::String(number));
}

std::unique_ptr<juce::AudioParameterBool> makeBool(const juce::String& id, const juce::String& name,
                                                   bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id}, name, defaultValue,
                                                      juce::AudioParameterBoolAttributes());
}

// Skewed through makeRangeWithCentre so that the slider's middle sits on `centre`; `label` is the
// unit text, empty by default.
std::unique_ptr<juce::AudioParameterFloat>
makeFloat(const juce::String& id, const juce::String& name, float start, float end, float centre,
          float interval, float defaultValue, const juce::String& label = {})
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id}, name,
        ParameterRegistry::makeRangeWithCentre(start, end, centre, interval), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(label));
}

// JUCE's short form: interval 0.01, linear, no label.
std::unique_ptr<juce::AudioParameterFloat> makeShortFloat(const juce::String& id,
                                                          const juce::String& name, float start,
                                                          float end, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id}, name, start, end,
                                                       defaultValue);
}

std::unique_ptr<juce::AudioParameterInt> makeInt(const juce::String& id, const juce::String& name,
                                                 int minValue, int maxValue, int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id}, name, minValue,
                                                     maxValue, defaultValue,
                                                     juce::AudioParameterIntAttributes());
}

// Used only for the three routing fields of each modulation slot: target, kind and modulator
// index.
std::unique_ptr<AudioParameterIntNonAutomatable> makeNonAutomatableInt(const juce::String& id,
                                                                       const juce::String& name,
                                                                       int minValue, int maxValue,
                                                                       int defaultValue)
{
    return std::make_unique<AudioParameterIntNonAutomatable>(juce::ParameterID{id}, name, minValue,
                                                             maxValue, defaultValue);
}

// The stream parameters whose modulation moves with a paste, in the order their copies take free
// slots. The enabled flag and the pitch-class mask keep their own modulation.
std::array<const juce::AudioParameterFloat*, 8> modulatedParameters(const StreamParameters& stream)
{
    // Source and destination arrays both come from this function, so entry i of each is the same
    // kind of parameter and copyStreamSettings can pair them by position.
    return {stream.increment,  stream.interOnsetSeconds,  stream.balance,     stream.grainVolumeDb,
            stream.grainPitch, stream.reverseProbability, stream.grainLength, stream.grainPan};
}

// Every volume shares this range: -100 to +12 dB in 0.01 dB steps, with 0 dB at the slider's
// middle.
std::unique_ptr<juce::AudioParameterFloat> makeGain(const juce::String& id,
                                                    const juce::String& name, float defaultValue)
{
    return makeFloat(id, name, -100.0f, 12.0f, 0.0f, 0.01f, defaultValue, "dB");
}
} // namespace

// JUCE maps a proportion p to start + (end - start) * p^(1/skew); with this skew, p = 0.5 gives
// exactly `centre`. For -100 to 12 with centre 0: ratio 100/112 ≈ 0.893, skew ≈ -0.693 / -0.113 ≈
// 6.12. A centre at the true midpoint gives skew 1, a linear range; `centre` must lie strictly
// between start and end, or the logarithm is taken of 0 or 1.
juce::NormalisableRange<float> ParameterRegistry::makeRangeWithCentre(float start, float end,
                                                                      float centre, float interval)
{
    const float skew = std::log(0.5f) / std::log((centre - start) / (end - start));
    return {start, end, interval, skew};
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterRegistry::createParameterLayout()
{
    // Enforces the call-once rule in debug builds: a second call would append a duplicate of every
    // parameter to allParameters and of every flag to internalParameters.
    jassert(allParameters.empty() && internalParameters.isEmpty());

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The order of these add calls fixes each parameter's index in allParameters. Inserting one
    // anywhere but after grain_count_limit shifts every later index, which saved modulation
    // targets refer to.
    bypass = add(layout, makeBool("bypass", "Bypass", false));
    gainDbDry = add(layout, makeGain("gain_db_dry", "Volume: Dry", 0.0f));
    gainDbBuffer = add(layout, makeGain("gain_db_buffer", "Volume: Buffer", -100.0f));
    gainDbGranulator = add(layout, makeGain("gain_db_granulator", "Volume: Granulator", 0.0f));
    freeze = add(layout, makeBool("freeze", "Freeze", false));
    gainDbBufferInput = add(layout, makeGain("gain_db_buffer_input", "Volume: Input", 0.0f));
    // Linear 0 to 1 range with JUCE's 0.01 step, unlike the skewed ranges from makeFloat.
    bufferFeedback = add(layout, makeShortFloat("buffer_feedback", "Feedback", 0.0f, 1.0f, 0.5f));
    // Centre and default are both 500 ms, so the default sits at the slider's middle; the skew
    // comes out near 0.30.
    bufferSize = add(layout, makeFloat("buffer_size", "Buffer Size", 10.0f, 5000.0f, 500.0f, 0.01f,
                                       500.0f, "ms"));

    streams.resize(numStreams);
    // IDs and names count from 1 and the vector from 0, hence s - 1. Each stream adds ten
    // parameters after the first eight, so stream s starts at index 8 + 10(s - 1): 8, 18, 28 and
    // 38.
    for (int s = 1; s <= numStreams; ++s)
    {
        auto& stream = streams[(size_t)(s - 1)];
        // Only stream 1 starts enabled.
        stream.isEnabled = add(layout, makeBool(numbered("stream_%d_is_enabled", s),
                                                numbered("Stream %d Enabled", s), s == 1));
        stream.increment = add(layout, makeFloat(numbered("stream_%d_increment", s),
                                                 numbered("Stream %d Increment", s), -2.0f, 2.0f,
                                                 0.0f, 0.0001f, 1.0f));
        stream.interOnsetSeconds =
            add(layout, makeFloat(numbered("stream_%d_inter_onset_seconds", s),
                                  numbered("Stream %d Interonset Time", s), 0.0001f, 5.0f, 0.1f,
                                  0.0001f, 0.1f, "s"));
        stream.balance = add(layout, makeFloat(numbered("stream_%d_balance", s),
                                               numbered("Stream %d Balance", s), 0.0f, 1.0f, 0.5f,
                                               0.0001f, 0.5f));
        // Given pitchClassTable()'s address and never added, so it is not in allParameters and no
        // slot can aim at it.
        stream.pitchClasses = &pitchClassTable();
        stream.grainPitch = add(layout, makeFloat(numbered("stream_%d_grain_pitch", s),
                                                  numbered("Stream %d Grain Pitch", s), -24.0f,
                                                  24.0f, 0.0f, 0.0001f, 0.0f));
        stream.grainPitchQuantize =
            add(layout, makeInt(numbered("stream_%d_grain_pitch_quantize", s),
                                numbered("Stream %d Grain Pitch Quantize", s), 0, 4095, 0));
        stream.reverseProbability =
            add(layout, makeFloat(numbered("stream_%d_reverse_probability", s),
                                  numbered("Stream %d Reverse Probability", s), 0.0f, 1.0f, 0.5f,
                                  0.0001f, 0.5f));
        stream.grainVolumeDb = add(layout, makeGain(numbered("stream_%d_grain_volume_db", s),
                                                    numbered("Stream %d Grain Volume", s), 0.0f));
        stream.grainLength = add(layout, makeFloat(numbered("stream_%d_grain_length", s),
                                                   numbered("Stream %d Grain Length", s), 0.0001f,
                                                   1.0f, 0.25f, 0.0001f, 0.25f));
        stream.grainPan =
            add(layout, makeShortFloat(numbered("stream_%d_grain_pan", s),
                                       numbered("Stream %d Grain Pan", s), 0.0f, 1.0f, 0.5f));
    }

    lfos.resize(numLfos);
    for (int l = 1; l <= numLfos; ++l)
    {
        auto& lfo = lfos[(size_t)(l - 1)];
        lfo.freq =
            add(layout, makeFloat(numbered("modulator_lfo_%d_freq", l), numbered("LFO %d Freq.", l),
                                  0.01f, 20.0f, 1.0f, 0.0001f, 1.0f));
        lfo.shape =
            add(layout, makeFloat(numbered("modulator_lfo_%d_shape", l),
                                  numbered("LFO %d Shape", l), 0.0f, 1.0f, 0.5f, 0.0001f, 0.0f));
    }

    // Each macro's range is 0 to 1 with centre 0.5, so the skew is log 0.5 / log 0.5 = 1 and the
    // range stays linear; the default is 0.
    macros.resize(numMacros);
    for (int m = 1; m <= numMacros; ++m)
        macros[(size_t)(m - 1)] =
            add(layout, makeFloat(numbered("modulator_macro_%d", m), numbered("Macro %d", m), 0.0f,
                                  1.0f, 0.5f, 0.0001f, 0.0f));

    randomizers.resize(numRandomizers);
    for (int r = 1; r <= numRandomizers; ++r)
    {
        auto& randomizer = randomizers[(size_t)(r - 1)];
        // Centre 1 on 0 to 100 makes a strong skew: log 0.5 / log 0.01 ≈ 0.15.
        randomizer.freq = add(layout, makeFloat(numbered("modulator_random_%d_freq", r),
                                                numbered("Random %d Freq.", r), 0.0f, 100.0f, 1.0f,
                                                0.0001f, 1.0f));
        randomizer.probability =
            add(layout,
                makeFloat(numbered("modulator_random_%d_probability", r),
                          numbered("Random %d Probability", r), 0.0f, 1.0f, 0.5f, 0.0001f, 1.0f));
    }

    // Each slot adds four host parameters, and its bipolar flag stays outside allParameters. With
    // 64 parameters before the slots, slot n's amount is at index 64 + 4(n - 1), and slot 64's
    // amount is at 316.
    modulationSlots.resize(numModulationSlots);
    for (int n = 1; n <= numModulationSlots; ++n)
    {
        auto& slot = modulationSlots[(size_t)(n - 1)];
        slot.amount =
            add(layout, makeFloat(numbered("modulation_%d_amount", n), numbered("Mod %d Amount", n),
                                  -1.0f, 1.0f, 0.0f, 0.0001f, 0.0f));
        // The slot owns the flag, which defaults to true; internalParameters holds only a raw
        // pointer, which stays valid while the slot's unique_ptr holds the flag.
        slot.isBipolar =
            std::make_unique<InternalParameterBool>(numbered("modulation_%d_is_bipolar", n), true);
        internalParameters.add(slot.isBipolar.get());
        // A target of -1 marks a free slot: findFreeSlot looks only for -1, and aimsAt never
        // matches it.
        slot.target = add(layout, makeNonAutomatableInt(numbered("modulation_%d_target", n),
                                                        numbered("Modulation %d Target", n), -1,
                                                        maxModulationTarget, -1));
        slot.kind = add(layout, makeNonAutomatableInt(numbered("modulation_%d_kind", n),
                                                      numbered("Modulation %d Modulator Kind", n),
                                                      0, 2, 0));
        slot.modulatorIndex =
            add(layout, makeNonAutomatableInt(numbered("modulator_%d_modulator_index", n),
                                              numbered("Modulation %d Modulator", n), 0,
                                              maxModulatorIndex, 0));
    }

    // Added last, at index 320, so allParameters ends with 321 entries.
    grainCountLimit =
        add(layout, makeInt("grain_count_limit", "Grain Count Limit", 1, maxGrainCount, 60));

    // Pairs each address with its index and sorts by address with std::less, which gives a total
    // order even for unrelated pointers, where a plain < does not.
    indexByAddress.clear();
    for (size_t i = 0; i < allParameters.size(); ++i)
        indexByAddress.emplace_back(allParameters[i], (int)i);
    std::sort(indexByAddress.begin(), indexByAddress.end(),
              [](const auto& a, const auto& b)
              { return std::less<const juce::AudioProcessorParameter*>()(a.first, b.first); });

    return layout;
}

int ParameterRegistry::getParameterIndex(const juce::AudioProcessorParameter* parameter) const
{
    // The control tick asks for over a hundred indices a hundred times a second: search the
    // sorted copy while it matches the list.
    if (indexByAddress.size() == allParameters.size())
    {
        // lower_bound finds the first entry whose address is not below `parameter`; the equality
        // test then tells a hit from a neighbour of a missing address, so null or unlisted
        // pointers give -1.
        const auto less = std::less<const juce::AudioProcessorParameter*>();
        const auto found = std::lower_bound(indexByAddress.begin(), indexByAddress.end(), parameter,
                                            [&](const auto& entry, const auto* p)
                                            { return less(entry.first, p); });
        return found != indexByAddress.end() && found->first == parameter ? found->second : -1;
    }

    // Linear fallback, used while the sorted copy and allParameters differ in size.
    for (size_t i = 0; i < allParameters.size(); ++i)
        if (allParameters[i] == parameter)
            return (int)i;

    return -1;
}

// Parameter writes below use JUCE's assignment operators: they notify the host only when the value
// changes (booleans as on/off, integers rounded, floats exactly) and open no gesture.
void ParameterRegistry::copyStreamSettings(const StreamParameters& source,
                                           StreamParameters& destination, bool withModulation)
{
    *destination.isEnabled = source.isEnabled->get();
    *destination.increment = source.increment->get();
    *destination.interOnsetSeconds = source.interOnsetSeconds->get();
    *destination.balance = source.balance->get();
    *destination.grainVolumeDb = source.grainVolumeDb->get();
    *destination.grainPitch = source.grainPitch->get();
    *destination.grainPitchQuantize = source.grainPitchQuantize->get();
    *destination.reverseProbability = source.reverseProbability->get();
    *destination.grainLength = source.grainLength->get();
    *destination.grainPan = source.grainPan->get();

    // Without modulation, the destination keeps its own slots, still aimed at its own parameters.
    if (!withModulation)
        return;

    const auto sourceParameters = modulatedParameters(source);
    const auto destinationParameters = modulatedParameters(destination);

    // Everything is cleared before anything is copied, so the copies can reuse the freed slots.
    for (const auto* parameter : destinationParameters)
        clearModulationsTargeting(parameter);

    // With the same stream as source and destination, the clearing above has already freed every
    // slot the copy would look for, so no copies are made.
    for (size_t i = 0; i < sourceParameters.size(); ++i)
        copyModulations(sourceParameters[i], destinationParameters[i]);
}

void ParameterRegistry::clearModulationsTargeting(const juce::RangedAudioParameter* parameter)
{
    // Setting the target to -1 is all that frees a slot; its other fields stay as they were until
    // copyModulations reuses it.
    for (auto& slot : modulationSlots)
        if (aimsAt(slot, parameter))
            *slot.target = -1;
}

void ParameterRegistry::copyModulations(const juce::RangedAudioParameter* source,
                                        const juce::RangedAudioParameter* destination)
{
    // Looked up once for all copies. If the destination is not listed, this is -1: each copy is
    // written but stays free, and the next source slot reuses it.
    const int destinationIndex = getParameterIndex(destination);

    for (const auto& slot : modulationSlots)
    {
        if (!aimsAt(slot, source))
            continue;

        // The lowest free slot; once a copy's target is set, that slot is no longer free, so every
        // copy takes a different slot.
        auto* copy = findFreeSlot();
        if (copy == nullptr)
            continue;

        *copy->amount = slot.amount->get();
        // Goes through set so that, off the message thread, the cached copy changes at once and
        // the shared-value write is posted to the message thread.
        copy->isBipolar->set(slot.isBipolar->cachedValue);
        *copy->kind = slot.kind->get();
        *copy->modulatorIndex = slot.modulatorIndex->get();
        // Last, so the audio thread never applies a half-written slot to the destination.
        *copy->target = destinationIndex;
    }
}

// The bounds check keeps -1, and any stored target past the end of the list (up to 1024), from
// matching anything.
bool ParameterRegistry::aimsAt(const ModulationSlotParameters& slot,
                               const juce::AudioProcessorParameter* parameter) const
{
    const int target = slot.target->get();
    return target >= 0 && target < (int)allParameters.size() &&
           allParameters[(size_t)target] == parameter;
}

// Only -1 counts as free. A target such as 500, past the end of allParameters, makes a slot
// neither free nor aimed at any parameter.
ModulationSlotParameters* ParameterRegistry::findFreeSlot()
{
    for (auto& slot : modulationSlots)
        if (slot.target->get() == -1)
            return &slot;

    return nullptr;
}
