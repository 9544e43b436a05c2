/*
 * Pins down the host-visible parameter layout that ParameterRegistry builds inside
 * ParameterTestProcessor. The layoutRows table gives, for each family of parameters, its indices,
 * ids, names, class, range, default and label, and the first test walks it and requires every one
 * of the 321 indices to be claimed exactly once. Further tests check uniqueness of ids and names,
 * normalised defaults, snapping to the interval, displayed decimals, the registry's typed members,
 * the shared pitch-class table, index lookup, which parameters refuse automation, host change
 * reports and the internal bipolar flags that stay out of the host state.
 */
#include "ParameterTestProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// 8 global parameters, 4 streams of 10, 4 LFOs of 2, 4 macros, 2 randomizers of 2, 64 modulation
// slots of 4 and the grain count limit: 8 + 40 + 8 + 4 + 4 + 256 + 1 = 321.
constexpr int numHostParameters = 321;

// Replaces every %d with the number, e.g. ("stream_%d_balance", 3) gives "stream_3_balance";
// patterns without %d come back unchanged, so unnumbered rows pass through it as they are.
juce::String numbered(const char* pattern, int number)
{
    return juce::String(pattern).replace("%d", juce::String(number));
}

// Each kind is checked by the concrete parameter class the registry must create.
enum class Kind
{
    Bool,
    Float,
    Int,
    NonAutomatableInt
};

// One row per parameter family. The parameter numbered n sits at
// firstIndex + stride * (n - firstNumber); unnumbered rows have n = 0 only.
struct LayoutRow
{
    int firstIndex;
    int stride;
    // The numbers run from firstNumber to lastNumber inclusive. A family may be split over rows
    // with different defaults: stream_%d_is_enabled has stream 1 at index 8 with default 1, and
    // row {18, 10, 2, 4} puts streams 2 to 4 at 18, 28 and 38 with default 0.
    int firstNumber;
    int lastNumber;
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float interval;
    // Expected NormalisableRange skew, compared with a relative tolerance since the values are
    // given to five digits.
    float skew;
    // Default in plain units, compared after converting the parameter's normalised default back.
    float defaultValue;
    // Unit suffix the parameter reports as its label; empty for unitless parameters.
    const char* label;
};

// clang-format off
const LayoutRow layoutRows[] = {
    {0,   0,  0, 0,  "bypass",                          "Bypass",                         Kind::Bool,  0.0f,    1.0f,    1.0f,    1.0f,    0.0f,    ""},
    {1,   0,  0, 0,  "gain_db_dry",                     "Volume: Dry",                    Kind::Float, -100.0f, 12.0f,   0.01f,   6.1163f, 0.0f,    "dB"},
    {2,   0,  0, 0,  "gain_db_buffer",                  "Volume: Buffer",                 Kind::Float, -100.0f, 12.0f,   0.01f,   6.1163f, -100.0f, "dB"},
    {3,   0,  0, 0,  "gain_db_granulator",              "Volume: Granulator",             Kind::Float, -100.0f, 12.0f,   0.01f,   6.1163f, 0.0f,    "dB"},
    {4,   0,  0, 0,  "freeze",                          "Freeze",                         Kind::Bool,  0.0f,    1.0f,    1.0f,    1.0f,    0.0f,    ""},
    {5,   0,  0, 0,  "gain_db_buffer_input",            "Volume: Input",                  Kind::Float, -100.0f, 12.0f,   0.01f,   6.1163f, 0.0f,    "dB"},
    {6,   0,  0, 0,  "buffer_feedback",                 "Feedback",                       Kind::Float, 0.0f,    1.0f,    0.01f,   1.0f,    0.5f,    ""},
    {7,   0,  0, 0,  "buffer_size",                     "Buffer Size",                    Kind::Float, 10.0f,   5000.0f, 0.01f,   0.29867f, 500.0f, "ms"},
    {8,   10, 1, 1,  "stream_%d_is_enabled",            "Stream %d Enabled",              Kind::Bool,  0.0f,    1.0f,    1.0f,    1.0f,    1.0f,    ""},
    {18,  10, 2, 4,  "stream_%d_is_enabled",            "Stream %d Enabled",              Kind::Bool,  0.0f,    1.0f,    1.0f,    1.0f,    0.0f,    ""},
    {9,   10, 1, 4,  "stream_%d_increment",             "Stream %d Increment",            Kind::Float, -2.0f,   2.0f,    0.0001f, 1.0f,    1.0f,    ""},
    {10,  10, 1, 4,  "stream_%d_inter_onset_seconds",   "Stream %d Interonset Time",      Kind::Float, 0.0001f, 5.0f,    0.0001f, 0.17714f, 0.1f,   "s"},
    {11,  10, 1, 4,  "stream_%d_balance",               "Stream %d Balance",              Kind::Float, 0.0f,    1.0f,    0.0001f, 1.0f,    0.5f,    ""},
    {12,  10, 1, 4,  "stream_%d_grain_pitch",           "Stream %d Grain Pitch",          Kind::Float, -24.0f,  24.0f,   0.0001f, 1.0f,    0.0f,    ""},
    {13,  10, 1, 4,  "stream_%d_grain_pitch_quantize",  "Stream %d Grain Pitch Quantize", Kind::Int,   0.0f,    4095.0f, 1.0f,    1.0f,    0.0f,    ""},
    {14,  10, 1, 4,  "stream_%d_reverse_probability",   "Stream %d Reverse Probability",  Kind::Float, 0.0f,    1.0f,    0.0001f, 1.0f,    0.5f,    ""},
    {15,  10, 1, 4,  "stream_%d_grain_volume_db",       "Stream %d Grain Volume",         Kind::Float, -100.0f, 12.0f,   0.01f,   6.1163f, 0.0f,    "dB"},
    {16,  10, 1, 4,  "stream_%d_grain_length",          "Stream %d Grain Length",         Kind::Float, 0.0001f, 1.0f,    0.0001f, 0.49989f, 0.25f,  ""},
    {17,  10, 1, 4,  "stream_%d_grain_pan",             "Stream %d Grain Pan",            Kind::Float, 0.0f,    1.0f,    0.01f,   1.0f,    0.5f,    ""},
    {48,  2,  1, 4,  "modulator_lfo_%d_freq",           "LFO %d Freq.",                   Kind::Float, 0.01f,   20.0f,   0.0001f, 0.23064f, 1.0f,   ""},
    {49,  2,  1, 4,  "modulator_lfo_%d_shape",          "LFO %d Shape",                   Kind::Float, 0.0f,    1.0f,    0.0001f, 1.0f,    0.0f,    ""},
    {56,  1,  1, 4,  "modulator_macro_%d",              "Macro %d",                       Kind::Float, 0.0f,    1.0f,    0.0001f, 1.0f,    0.0f,    ""},
    {60,  2,  1, 2,  "modulator_random_%d_freq",        "Random %d Freq.",                Kind::Float, 0.0f,    100.0f,  0.0001f, 0.15051f, 1.0f,   ""},
    {61,  2,  1, 2,  "modulator_random_%d_probability", "Random %d Probability",          Kind::Float, 0.0f,    1.0f,    0.0001f, 1.0f,    1.0f,    ""},
    {64,  4,  1, 64, "modulation_%d_amount",            "Mod %d Amount",                  Kind::Float, -1.0f,   1.0f,    0.0001f, 1.0f,    0.0f,    ""},
    {65,  4,  1, 64, "modulation_%d_target",            "Modulation %d Target",           Kind::NonAutomatableInt, -1.0f, 1024.0f, 1.0f, 1.0f, -1.0f, ""},
    {66,  4,  1, 64, "modulation_%d_kind",              "Modulation %d Modulator Kind",   Kind::NonAutomatableInt, 0.0f,  2.0f,    1.0f, 1.0f, 0.0f,  ""},
    {67,  4,  1, 64, "modulator_%d_modulator_index",    "Modulation %d Modulator",        Kind::NonAutomatableInt, 0.0f,  3.0f,    1.0f, 1.0f, 0.0f,  ""},
    {320, 0,  0, 0,  "grain_count_limit",               "Grain Count Limit",              Kind::Int,   1.0f,    600.0f,  1.0f,    1.0f,    60.0f,   ""},
};
// clang-format on

bool hasKind(const juce::RangedAudioParameter* parameter, Kind kind)
{
    // Chooses the class to probe by the row's kind and reports whether the parameter has that
    // class.
    switch (kind)
    {
    case Kind::Bool:
        return dynamic_cast<const juce::AudioParameterBool*>(parameter) != nullptr;
    case Kind::Float:
        return dynamic_cast<const juce::AudioParameterFloat*>(parameter) != nullptr;
    case Kind::Int:
        // The second cast makes sure that a non-automatable int that also casts to
        // AudioParameterInt is not counted as a plain Int.
        return dynamic_cast<const juce::AudioParameterInt*>(parameter) != nullptr &&
               dynamic_cast<const AudioParameterIntNonAutomatable*>(parameter) == nullptr;
    case Kind::NonAutomatableInt:
        return dynamic_cast<const AudioParameterIntNonAutomatable*>(parameter) != nullptr;
    }
    // Reached only for a value outside the enumerators, which never matches.
    return false;
}

// Gives each test a fresh processor; processor is declared before registry so that the reference
// binds to an already constructed object.
class ParameterLayoutTest : public testing::Test
{
protected:
    ParameterTestProcessor processor;
    ParameterRegistry& registry = processor.registry;

    // Indexes allParameters without a bounds check, so callers keep the index within 0 to
    // numHostParameters - 1.
    juce::RangedAudioParameter* at(int index) const
    {
        return registry.allParameters[(size_t)index];
    }
};

TEST_F(ParameterLayoutTest, EveryHostParameterHasItsPlaceIdNameClassRangeDefaultAndLabel)
{
    // Asserted first, since every later lookup indexes allParameters and relies on this size.
    ASSERT_EQ(registry.allParameters.size(), (size_t)numHostParameters);
    // Counts how many rows claim each index, so the final loop catches both gaps and overlaps in
    // the table.
    std::vector<int> timesListed(numHostParameters, 0);

    for (const auto& row : layoutRows)
    {
        for (int n = row.firstNumber; n <= row.lastNumber; ++n)
        {
            // E.g. modulation_%d_target, row {65, 4, 1, 64}, number 64: 65 + 4 * 63 = 317.
            const int index = row.firstIndex + row.stride * (n - row.firstNumber);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, numHostParameters);
            ++timesListed[(size_t)index];

            // Attaches the family, number and index to every failure reported inside this
            // iteration.
            SCOPED_TRACE(juce::String(row.id) + " number " + juce::String(n) + " at index " +
                         juce::String(index));
            const auto* parameter = at(index);
            ASSERT_NE(parameter, nullptr);
            EXPECT_EQ(parameter->paramID, numbered(row.id, n));
            EXPECT_EQ(parameter->name, numbered(row.name, n));
            EXPECT_TRUE(hasKind(parameter, row.kind));
            EXPECT_EQ(parameter->getLabel(), juce::String(row.label));
            EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

            const auto& range = parameter->getNormalisableRange();
            EXPECT_FLOAT_EQ(range.start, row.start);
            EXPECT_FLOAT_EQ(range.end, row.end);
            EXPECT_FLOAT_EQ(range.interval, row.interval);
            // Relative tolerance of one part in ten thousand of the expected skew.
            EXPECT_NEAR(range.skew, row.skew, row.skew * 1.0e-4f);
            EXPECT_FALSE(range.symmetricSkew);

            // A fresh parameter holds its default (JUCE's value-tree state may move a float
            // default by a rounding step when it snaps it).
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue());
            // Allows a hundredth of the interval, e.g. 0.0001 for a 0.01 interval, to absorb the
            // rounding step named above.
            EXPECT_NEAR(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue,
                        row.interval * 1.0e-2f);
        }
    }

    // Every index must be claimed by exactly one row and number.
    for (int index = 0; index < numHostParameters; ++index)
        EXPECT_EQ(timesListed[(size_t)index], 1) << "index " << index;
}

TEST_F(ParameterLayoutTest, IdsAndNamesAreUniqueAndFlagIdsStayClearOfHostIds)
{
    std::set<juce::String> ids, names;
    for (auto* parameter : registry.allParameters)
    {
        // insert reports false in .second for a duplicate, naming the offending id or name.
        EXPECT_TRUE(ids.insert(parameter->paramID).second) << parameter->paramID;
        EXPECT_TRUE(names.insert(parameter->name).second) << parameter->name;
    }
    // The flag ids go into the same set as the host ids, so a flag reusing a host id fails too.
    for (auto* flag : registry.internalParameters)
        EXPECT_TRUE(ids.insert(flag->paramID).second) << flag->paramID;
}

TEST_F(ParameterLayoutTest, NormalisedDefaults)
{
    struct Case
    {
        int index;
        float normalisedDefault;
    };
    const Case cases[] = {
        {1, 0.5f},             // gain_db_dry: 0 dB is the centre
        {7, 0.5f},             // buffer_size: 500 ms is the centre
        {2, 0.0f},             // gain_db_buffer: -100 dB is the start
        {65, 0.0f},            // modulation_1_target: -1 is the start
        {317, 0.0f},           // modulation_64_target
        {320, 59.0f / 599.0f}, // grain_count_limit: 60 of 1..600
        {6, 0.5f},             // buffer_feedback
        {17, 0.5f},            // stream_1_grain_pan
    };
    // Normalised defaults follow from range and skew, e.g. grain_count_limit on the linear range 1
    // to 600 gives (60 - 1) / (600 - 1) = 59 / 599; the two target cases check the first and last
    // slot, indices 65 and 317.
    for (const auto& c : cases)
        EXPECT_NEAR(at(c.index)->getDefaultValue(), c.normalisedDefault, 1.0e-5f)
            << at(c.index)->paramID;
}

TEST_F(ParameterLayoutTest, PlainValuesSnapToTheirInterval)
{
    struct Case
    {
        int index;
        float plain;
        float snapped;
    };
    // Snapping rounds to the nearest multiple of the interval from the start and clamps into the
    // range: 0.00014 rounds to 0.0001, 0.0 and 7.0 on the inter-onset time clamp to 0.0001 and
    // 5.0, and 1.0 on the buffer size clamps to its start, 10.
    const Case cases[] = {
        {10, 0.12344f, 0.1234f}, // stream_1_inter_onset_seconds
        {10, 0.00014f, 0.0001f}, {10, 0.00016f, 0.0002f}, {10, 0.0f, 0.0001f},
        {10, 7.0f, 5.0f},        {40, 2.71828f, 2.7183f}, // stream_4_inter_onset_seconds
        {7, 123.456f, 123.46f},                           // buffer_size
        {7, 10.004f, 10.0f},     {7, 10.006f, 10.01f},    {7, 4999.996f, 5000.0f},
        {7, 1.0f, 10.0f},        {6, 0.333f, 0.33f}, // buffer_feedback
        {17, 0.666f, 0.67f},                         // stream_1_grain_pan
        {9, 1.23456f, 1.2346f},                      // stream_1_increment
        {320, 12.4f, 12.0f},                         // grain_count_limit
        {65, 1030.0f, 1024.0f},                      // modulation_1_target
    };
    for (const auto& c : cases)
    {
        const auto& range = at(c.index)->getNormalisableRange();
        // Tolerance is a hundredth of the interval, tight enough to tell neighbouring legal values
        // apart.
        EXPECT_NEAR(range.snapToLegalValue(c.plain), c.snapped, range.interval * 1.0e-2f)
            << at(c.index)->paramID << " from " << c.plain;
    }
}

TEST_F(ParameterLayoutTest, ValuesShowTheDecimalsOfTheirInterval)
{
    struct Case
    {
        int index;
        const char* text;
    };
    // The decimals follow the interval: 0.01 shows two, 0.0001 shows four and the integer
    // parameters show none.
    const Case cases[] = {
        {7, "500.00"},  // buffer_size
        {10, "0.1000"}, // stream_1_inter_onset_seconds
        {6, "0.50"},    // buffer_feedback
        {65, "-1"},     // modulation_1_target
        {320, "60"},    // grain_count_limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.index)->getCurrentValueAsText(), juce::String(c.text))
            << at(c.index)->paramID;
}

// Only stream 1's enabled flag defaults to on.
TEST_F(ParameterLayoutTest, OnlyStreamOneIsEnabled)
{
    ASSERT_EQ(registry.streams.size(), 4u);
    EXPECT_TRUE(registry.streams[0].isEnabled->get());
    for (size_t s = 1; s < 4; ++s)
        EXPECT_FALSE(registry.streams[s].isEnabled->get()) << "stream " << s + 1;
}

TEST_F(ParameterLayoutTest, RegistryMembersPointAtTheirParameters)
{
    using Accessor =
        std::function<const juce::RangedAudioParameter*(const ParameterRegistry&, size_t)>;
    // get reads one registry member for a zero-based position; count is 1 for single members,
    // whose id is used without numbering.
    struct Member
    {
        Accessor get;
        const char* id;
        int count;
    };
    const Member members[] = {
        {[](auto& r, size_t) { return r.bypass; }, "bypass", 1},
        {[](auto& r, size_t) { return r.freeze; }, "freeze", 1},
        {[](auto& r, size_t) { return r.bufferFeedback; }, "buffer_feedback", 1},
        {[](auto& r, size_t) { return r.bufferSize; }, "buffer_size", 1},
        {[](auto& r, size_t) { return r.gainDbDry; }, "gain_db_dry", 1},
        {[](auto& r, size_t) { return r.gainDbBuffer; }, "gain_db_buffer", 1},
        {[](auto& r, size_t) { return r.gainDbGranulator; }, "gain_db_granulator", 1},
        {[](auto& r, size_t) { return r.gainDbBufferInput; }, "gain_db_buffer_input", 1},
        {[](auto& r, size_t) { return r.grainCountLimit; }, "grain_count_limit", 1},
        {[](auto& r, size_t i) { return r.streams[i].isEnabled; }, "stream_%d_is_enabled", 4},
        {[](auto& r, size_t i) { return r.streams[i].increment; }, "stream_%d_increment", 4},
        {[](auto& r, size_t i) { return r.streams[i].interOnsetSeconds; },
         "stream_%d_inter_onset_seconds", 4},
        {[](auto& r, size_t i) { return r.streams[i].balance; }, "stream_%d_balance", 4},
        {[](auto& r, size_t i) { return r.streams[i].grainVolumeDb; }, "stream_%d_grain_volume_db",
         4},
        {[](auto& r, size_t i) { return r.streams[i].grainPitch; }, "stream_%d_grain_pitch", 4},
        {[](auto& r, size_t i) { return r.streams[i].grainPitchQuantize; },
         "stream_%d_grain_pitch_quantize", 4},
        {[](auto& r, size_t i) { return r.streams[i].reverseProbability; },
         "stream_%d_reverse_probability", 4},
        {[](auto& r, size_t i) { return r.streams[i].grainLength; }, "stream_%d_grain_length", 4},
        {[](auto& r, size_t i) { return r.streams[i].grainPan; }, "stream_%d_grain_pan", 4},
        {[](auto& r, size_t i) { return r.lfos[i].freq; }, "modulator_lfo_%d_freq", 4},
        {[](auto& r, size_t i) { return r.lfos[i].shape; }, "modulator_lfo_%d_shape", 4},
        {[](auto& r, size_t i) { return r.macros[i]; }, "modulator_macro_%d", 4},
        {[](auto& r, size_t i) { return r.randomizers[i].freq; }, "modulator_random_%d_freq", 2},
        {[](auto& r, size_t i) { return r.randomizers[i].probability; },
         "modulator_random_%d_probability", 2},
        {[](auto& r, size_t i) { return r.modulationSlots[i].amount; }, "modulation_%d_amount", 64},
        {[](auto& r, size_t i) { return r.modulationSlots[i].target; }, "modulation_%d_target", 64},
        {[](auto& r, size_t i) { return r.modulationSlots[i].kind; }, "modulation_%d_kind", 64},
        {[](auto& r, size_t i) { return r.modulationSlots[i].modulatorIndex; },
         "modulator_%d_modulator_index", 64},
    };

    // These sizes bound the positions the accessors below read.
    EXPECT_EQ(registry.streams.size(), 4u);
    EXPECT_EQ(registry.lfos.size(), 4u);
    EXPECT_EQ(registry.macros.size(), 4u);
    EXPECT_EQ(registry.randomizers.size(), 2u);
    EXPECT_EQ(registry.modulationSlots.size(), 64u);

    for (const auto& member : members)
        for (int n = 1; n <= member.count; ++n)
        {
            // Positions are zero-based while the numbers in the ids start at 1.
            const auto* parameter = member.get(registry, (size_t)(n - 1));
            ASSERT_NE(parameter, nullptr) << member.id << " " << n;
            EXPECT_EQ(parameter->paramID,
                      member.count == 1 ? juce::String(member.id) : numbered(member.id, n));
        }
}

TEST_F(ParameterLayoutTest, EveryStreamSharesThePitchClassTable)
{
    // The table holds each pitch class j as the float j.
    const auto& table = pitchClassTable();
    for (size_t j = 0; j < table.size(); ++j)
        EXPECT_EQ(table[j], (float)j);

    // Compared by address: every stream points at the one shared table, not at a copy.
    for (const auto& stream : registry.streams)
        EXPECT_EQ(stream.pitchClasses, &table);
}

TEST_F(ParameterLayoutTest, ProcessorListsExactlyTheHostParametersInRegistryOrder)
{
    // The processor's own parameter list must match allParameters in order, length and index.
    const auto& listed = processor.getParameters();
    ASSERT_EQ(listed.size(), numHostParameters);

    for (int i = 0; i < numHostParameters; ++i)
    {
        EXPECT_EQ(listed[i], at(i)) << i;
        EXPECT_EQ(listed[i]->getParameterIndex(), i);
        // Registry lookup, processor order and the parameter's own index must agree for each
        // parameter.
        EXPECT_EQ(registry.getParameterIndex(listed[i]), i);
    }
}

TEST_F(ParameterLayoutTest, UnlistedParametersHaveNoIndex)
{
    // Same id as the registry's bypass but a different object: the lookup goes by identity, so it
    // finds nothing, and likewise for null.
    juce::AudioParameterBool stranger(juce::ParameterID{"bypass"}, "Bypass", false);
    EXPECT_EQ(registry.getParameterIndex(&stranger), -1);
    EXPECT_EQ(registry.getParameterIndex(nullptr), -1);

    // A parameter from another processor is unknown to this registry.
    ParameterTestProcessor other;
    EXPECT_EQ(registry.getParameterIndex(other.registry.bypass), -1);
}

TEST_F(ParameterLayoutTest, OnlyTheSlotIntegersRefuseAutomation)
{
    // Holds the target, kind and modulator-index parameter of each slot: 3 * 64 = 192 distinct
    // pointers.
    std::set<const juce::AudioProcessorParameter*> slotIntegers;
    for (const auto& slot : registry.modulationSlots)
        slotIntegers.insert({slot.target, slot.kind, slot.modulatorIndex});
    ASSERT_EQ(slotIntegers.size(), 3u * 64u);

    // A parameter is automatable exactly when it is not one of the slot integers.
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ(parameter->isAutomatable(), slotIntegers.count(parameter) == 0)
            << parameter->getName(100);
}

TEST_F(ParameterLayoutTest, SlotIntegerAssignmentIsStillReportedToTheHost)
{
    // Records each parameter change the processor reports, as an index and a normalised value.
    struct HostSpy : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back(index, value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    // The listener is removed before the checks so it only sees the three assignments.
    processor.addListener(&host);

    auto& slot = registry.modulationSlots[2];
    *slot.target = 7;
    *slot.target = 7; // unchanged: not reported again
    *slot.kind = 2;
    processor.removeListener(&host);

    // Only the two assignments that changed a value produce a report.
    ASSERT_EQ(host.changes.size(), 2u);
    // Slot 3 (position 2) puts its target at 65 + 4 * 2 = 73 and its kind one index later.
    EXPECT_EQ(host.changes[0].first, 64 + 4 * 2 + 1);
    EXPECT_FLOAT_EQ(host.changes[0].second, slot.target->convertTo0to1(7.0f));
    EXPECT_EQ(host.changes[1].first, 64 + 4 * 2 + 2);
    // A kind of 2 is the end of the range 0 to 2, so it is reported as 1.
    EXPECT_FLOAT_EQ(host.changes[1].second, 1.0f);
    EXPECT_EQ(slot.target->get(), 7);
}

TEST_F(ParameterLayoutTest, BipolarFlagsBelongToTheirSlotsAndStayOutOfTheHostState)
{
    // One bipolar flag per modulation slot, listed in slot order.
    ASSERT_EQ(registry.internalParameters.size(), 64);
    for (int n = 1; n <= 64; ++n)
    {
        auto* flag = registry.internalParameters[n - 1];
        EXPECT_EQ(flag, registry.modulationSlots[(size_t)(n - 1)].isBipolar.get());
        EXPECT_EQ(flag->paramID, numbered("modulation_%d_is_bipolar", n));
        EXPECT_TRUE(flag->defaultValue);
        EXPECT_TRUE(flag->cachedValue.load());
        EXPECT_TRUE((bool)flag->sharedValue.getValue());
        // Neither the value-tree state's parameters nor its state tree hold the flag's id, so the
        // flag is absent from the state the host stores.
        EXPECT_EQ(processor.valueTreeState.getParameter(flag->paramID), nullptr);
        EXPECT_FALSE(
            processor.valueTreeState.state.getChildWithProperty("id", flag->paramID).isValid());
    }
}
} // namespace
