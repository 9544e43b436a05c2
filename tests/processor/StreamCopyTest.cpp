/*
 * Tests the registry's pasting of one stream's settings onto another, and its freeing of
 * modulation slots aimed at one parameter. A fixture owns a test processor and listens to it as a
 * host would. After each paste it compares three views: the plain values read back, every
 * parameter's normalised value, and the ordered indices the host heard. Stream values go in
 * through write and come back through read; slots are set with assign and snapshotted with slots,
 * numbered from 1. The third argument of copyStreamSettings chooses whether modulation is pasted
 * too. When it is, slots aimed at the destination get target -1, and slots aimed at the source are
 * copied into slots whose target is -1.
 */
#include "ParameterTestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace
{
// Everything the host hears from the processor: parameter changes in order, and gestures.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    // Keeps every notified index in the order it arrived, so a test can compare the exact sequence
    // a paste produced.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        changedIndices.push_back(index);
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // Begins and ends share one counter, because the tests only check that a paste produced
    // neither.
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override
    {
        ++gestures;
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override
    {
        ++gestures;
    }

    // Tests call this after their own setup writes and just before the call under test, so only
    // that call's notifications are counted.
    void clear()
    {
        changedIndices.clear();
        gestures = 0;
    }

    std::vector<int> changedIndices;
    int gestures = 0;
};

// Plain, not normalised, values of a stream's ten parameters, in the field order that write and
// read use.
struct StreamValues
{
    bool enabled;
    float increment;
    float interOnsetSeconds;
    float balance;
    float grainVolumeDb;
    float grainPitch;
    int grainPitchQuantize;
    float reverseProbability;
    float grainLength;
    float grainPan;
};

// valuesA and valuesB differ in every field, so pasting one stream over the other changes all ten
// parameters.
const StreamValues valuesA{true, -1.2345f, 0.0123f, 0.8765f, -12.34f,
                           7.5f, 0x0a5,    0.125f,  0.0042f, 0.33f};
const StreamValues valuesB{false, 0.5f, 2.5f, 0.1f, 3.21f, -19.9999f, 0xfff, 0.9f, 0.75f, 0.98f};

// One modulation slot's five settings; in the expectations below, a target of -1 marks a free
// slot.
struct SlotState
{
    float amount;
    bool bipolar;
    int target;
    int kind;
    int modulatorIndex;

    // Exact float comparison, so a copied amount must match to the bit.
    bool operator==(const SlotState& other) const
    {
        return amount == other.amount && bipolar == other.bipolar && target == other.target &&
               kind == other.kind && modulatorIndex == other.modulatorIndex;
    }
};

// Lets gtest print a slot in failure messages and in SCOPED_TRACE.
std::ostream& operator<<(std::ostream& stream, const SlotState& slot)
{
    return stream << "{amount " << slot.amount << ", bipolar " << slot.bipolar << ", target "
                  << slot.target << ", kind " << slot.kind << ", index " << slot.modulatorIndex
                  << "}";
}

// Parameter k of a stream sits at the stream's first index + k (creation order).
enum StreamOffset
{
    enabledOffset = 0,
    incrementOffset = 1,
    interOnsetOffset = 2,
    balanceOffset = 3,
    pitchOffset = 4,
    // quantizeOffset directly follows pitchOffset, so a stream's pitch index + 1 is its quantize
    // parameter; the clearing test relies on this.
    quantizeOffset = 5,
    reverseOffset = 6,
    volumeOffset = 7,
    lengthOffset = 8,
    panOffset = 9
};

class StreamCopyTest : public ::testing::Test
{
protected:
    // Because the recorder is registered here, the fixture's and tests' setup writes reach it as
    // well, which is why tests clear it before the call under test.
    StreamCopyTest() { processor.addListener(&host); }
    // Runs before the members are destroyed, so the processor drops its pointer to the recorder
    // before the recorder goes.
    ~StreamCopyTest() override { processor.removeListener(&host); }

    // Writes through the parameters' own assignment, so whatever snapping they do applies before
    // read sees the values.
    static void write(StreamParameters& stream, const StreamValues& values)
    {
        *stream.isEnabled = values.enabled;
        *stream.increment = values.increment;
        *stream.interOnsetSeconds = values.interOnsetSeconds;
        *stream.balance = values.balance;
        *stream.grainVolumeDb = values.grainVolumeDb;
        *stream.grainPitch = values.grainPitch;
        *stream.grainPitchQuantize = values.grainPitchQuantize;
        *stream.reverseProbability = values.reverseProbability;
        *stream.grainLength = values.grainLength;
        *stream.grainPan = values.grainPan;
    }

    // Plain values as stored by the parameters, i.e. after snapping.
    static StreamValues read(const StreamParameters& stream)
    {
        return {stream.isEnabled->get(),          stream.increment->get(),
                stream.interOnsetSeconds->get(),  stream.balance->get(),
                stream.grainVolumeDb->get(),      stream.grainPitch->get(),
                stream.grainPitchQuantize->get(), stream.reverseProbability->get(),
                stream.grainLength->get(),        stream.grainPan->get()};
    }

    // Exact comparisons, so a pasted value that is converted and rounded differently from the
    // stored source value fails here.
    static void expectEqual(const StreamValues& actual, const StreamValues& expected)
    {
        EXPECT_EQ(actual.enabled, expected.enabled);
        EXPECT_EQ(actual.increment, expected.increment);
        EXPECT_EQ(actual.interOnsetSeconds, expected.interOnsetSeconds);
        EXPECT_EQ(actual.balance, expected.balance);
        EXPECT_EQ(actual.grainVolumeDb, expected.grainVolumeDb);
        EXPECT_EQ(actual.grainPitch, expected.grainPitch);
        EXPECT_EQ(actual.grainPitchQuantize, expected.grainPitchQuantize);
        EXPECT_EQ(actual.reverseProbability, expected.reverseProbability);
        EXPECT_EQ(actual.grainLength, expected.grainLength);
        EXPECT_EQ(actual.grainPan, expected.grainPan);
    }

    // The host's index for a parameter, used both for the expected notifications and as a slot
    // target.
    int indexOf(const juce::AudioProcessorParameter* parameter) const
    {
        return registry.getParameterIndex(parameter);
    }

    // Slot numbers start at 1, so slot(1) is modulationSlots[0].
    ModulationSlotParameters& slot(int number)
    {
        return registry.modulationSlots[(size_t)(number - 1)];
    }

    // Unlike the other four fields, isBipolar is written through set; slots() reads it back from
    // cachedValue.
    void assign(int number, const SlotState& state)
    {
        auto& s = slot(number);
        *s.amount = state.amount;
        s.isBipolar->set(state.bipolar);
        *s.target = state.target;
        *s.kind = state.kind;
        *s.modulatorIndex = state.modulatorIndex;
    }

    // Snapshot in slot order, so slot n is element n - 1 in the expectations.
    std::vector<SlotState> slots() const
    {
        std::vector<SlotState> states;
        for (const auto& s : registry.modulationSlots)
            states.push_back({s.amount->get(), s.isBipolar->cachedValue.load(), s.target->get(),
                              s.kind->get(), s.modulatorIndex->get()});
        return states;
    }

    // The size ASSERT stops before indexing past either vector, and each differing slot is
    // reported with its 1-based number.
    static void expectSlots(const std::vector<SlotState>& actual,
                            const std::vector<SlotState>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ(actual[i], expected[i]) << "slot " << i + 1;
    }

    // Position i here is compared with host indices from getParameterIndex, so the checks assume
    // allParameters is in index order.
    std::vector<float> normalisedValues() const
    {
        std::vector<float> values;
        for (const auto* parameter : registry.allParameters)
            values.push_back(parameter->getValue());
        return values;
    }

    // Finds value changes whether or not the host was told of them, so comparing this list with
    // HostRecorder's shows any unreported write.
    std::vector<int> indicesThatDiffer(const std::vector<float>& before) const
    {
        const auto after = normalisedValues();
        std::vector<int> indices;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                indices.push_back((int)i);
        return indices;
    }

    // The enabled flag is offset 0, so this is the index that each StreamOffset is added to.
    int first(const StreamParameters& stream) const { return indexOf(stream.isEnabled); }

    ParameterTestProcessor processor;
    // Member order matters: registry binds after processor is built, and source and destination
    // bind after registry.
    ParameterRegistry& registry = processor.registry;
    HostRecorder host;
    // Two streams that start out equal, so only what a test changes is pasted.
    StreamParameters& source = registry.streams[1];
    StreamParameters& destination = registry.streams[2];
};

TEST_F(StreamCopyTest, PasteOntoEqualStreamReportsNothingToTheHost)
{
    // Raw normalised values of the enabled flags: anything from 0.5 up is on.
    struct Case
    {
        float sourceEnabled;
        float destinationEnabled;
    };
    // By that rule every pair has the same on/off state even when the raw numbers differ, for
    // example 1.0 onto 0.7, or 0.5 onto 1.0. The paste must treat the streams as equal and leave
    // even the destination's raw 0.7 untouched.
    const Case cases[] = {{1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.7f}, {0.3f, 0.0f}, {0.5f, 1.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "enabled " << c.sourceEnabled << " onto " << c.destinationEnabled);
        // Both streams get valuesA first, so only the raw enabled value can differ between them.
        write(source, valuesA);
        write(destination, valuesA);
        source.isEnabled->setValueNotifyingHost(c.sourceEnabled);
        destination.isEnabled->setValueNotifyingHost(c.destinationEnabled);
        const auto before = normalisedValues();
        host.clear();

        registry.copyStreamSettings(source, destination, false);

        EXPECT_TRUE(host.changedIndices.empty());
        // Checks for silent changes as well as notified ones.
        EXPECT_TRUE(indicesThatDiffer(before).empty());
    }
}

TEST_F(StreamCopyTest, PasteWritesEachDifferingValueOnceInOrderWithoutGestures)
{
    struct Case
    {
        const char* name;
        StreamValues destinationValues;
        std::vector<int> expectedOffsets;
    };
    // Differs from valuesA only in pitch and quantize, so the paste must touch just those two
    // parameters.
    StreamValues maskAndPitchDiffer = valuesA;
    maskAndPitchDiffer.grainPitch = 0.0f;
    maskAndPitchDiffer.grainPitchQuantize = 0;

    const Case cases[] = {
        {"all differ, enabled on onto off",
         valuesB,
         {enabledOffset, incrementOffset, interOnsetOffset, balanceOffset, volumeOffset,
          pitchOffset, quantizeOffset, reverseOffset, lengthOffset, panOffset}},
        {"mask and pitch differ", maskAndPitchDiffer, {pitchOffset, quantizeOffset}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        write(source, valuesA);
        write(destination, c.destinationValues);
        const auto sourceBefore = read(source);
        const auto before = normalisedValues();
        host.clear();

        registry.copyStreamSettings(source, destination, false);

        expectEqual(read(destination), sourceBefore);
        // The source must be left exactly as it was.
        expectEqual(read(source), sourceBefore);

        std::vector<int> expectedIndices;
        // The offsets are listed in the order the paste notifies, where volume comes before pitch,
        // unlike the StreamOffset order.
        for (const int offset : c.expectedOffsets)
            expectedIndices.push_back(first(destination) + offset);
        EXPECT_EQ(host.changedIndices, expectedIndices);
        // indicesThatDiffer reports in ascending index order, so the notification order is sorted
        // before this comparison.
        std::sort(expectedIndices.begin(), expectedIndices.end());
        EXPECT_EQ(indicesThatDiffer(before), expectedIndices);
        EXPECT_EQ(host.gestures, 0);
    }
}

TEST_F(StreamCopyTest, PasteTurnsAnEnabledDestinationOff)
{
    StreamValues disabled = valuesA;
    disabled.enabled = false;
    write(source, disabled);
    write(destination, valuesA);
    // Raw 0.6 reads as on. After pasting an off source, the raw value must be exactly 0.0, and
    // only the enabled index is notified because everything else already matches.
    destination.isEnabled->setValueNotifyingHost(0.6f);
    host.clear();

    registry.copyStreamSettings(source, destination, false);

    // The cast calls getValue through the base-class interface.
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(destination.isEnabled)->getValue(), 0.0f);
    EXPECT_EQ(host.changedIndices, std::vector<int>{first(destination)});
}

TEST_F(StreamCopyTest, PasteWithoutModulationLeavesTheSlotsAlone)
{
    write(source, valuesA);
    write(destination, valuesB);
    // One slot is aimed at the destination and one at the source; with the flag false, neither is
    // freed nor copied.
    assign(1, {0.25f, false, indexOf(destination.grainPitch), 2, 1});
    assign(2, {-0.5f, true, indexOf(source.grainPitch), 1, 0});
    const auto slotsBefore = slots();

    registry.copyStreamSettings(source, destination, false);

    expectSlots(slots(), slotsBefore);
}

TEST_F(StreamCopyTest, DestinationModulationAbsentFromSourceIsFreed)
{
    assign(5, {0.3f, false, indexOf(destination.grainPan), 2, 3});
    assign(6, {-0.7f, true, indexOf(destination.increment), 1, 1});
    assign(7, {0.1f, true, indexOf(registry.streams[1].grainPan), 0, 2});
    assign(8, {0.9f, false, indexOf(registry.bufferSize), 0, 0});
    assign(9, {0.4f, false, indexOf(destination.grainPitch), 1, 1});
    // Slots 5, 6 and 9 aim at the destination's pan, increment and pitch, and only their target
    // becomes -1; amount, polarity, kind and index stay. Slot 7 aims at stream 1 and slot 8 at
    // bufferSize, so both are kept.
    auto expected = slots();
    expected[4].target = -1;
    expected[5].target = -1;
    expected[8].target = -1;

    // No slot aims at stream 3, so nothing is copied back onto the destination.
    registry.copyStreamSettings(registry.streams[3], destination, true);

    expectSlots(slots(), expected);
}

TEST_F(StreamCopyTest, SourceSlotIsCopiedIntoTheFirstFreeSlotTargetLast)
{
    // The free slot holds leftovers of an earlier assignment; the copy overwrites all of them.
    const SlotState leftovers{0.1f, false, -1, 0, 0};
    // The targets are placeholders, replaced in the loop. The second case differs from the
    // leftovers in every field, polarity included.
    const SlotState sources[] = {{-0.4242f, false, 0, 1, 1}, {0.75f, true, 0, 2, 3}};

    for (auto sourceSlot : sources)
    {
        SCOPED_TRACE(testing::Message() << sourceSlot);
        sourceSlot.target = indexOf(source.grainPitch);
        assign(1, leftovers);
        assign(3, sourceSlot);
        auto expected = slots();
        // Slot 1 is the first slot with target -1, so the copy lands there, with its target moved
        // from the source's pitch to the destination's.
        expected[0] = expected[2];
        expected[0].target = indexOf(destination.grainPitch);
        host.clear();

        registry.copyStreamSettings(source, destination, true);

        expectSlots(slots(), expected);
        // Polarity is also checked on its shared value, since slots() reads only the cached one.
        // It is not among the expected notifications, which end with target.
        EXPECT_EQ((bool)slot(1).isBipolar->sharedValue.getValue(), sourceSlot.bipolar);
        EXPECT_EQ(host.changedIndices,
                  (std::vector<int>{indexOf(slot(1).amount), indexOf(slot(1).kind),
                                    indexOf(slot(1).modulatorIndex), indexOf(slot(1).target)}));
        EXPECT_EQ(host.gestures, 0);
    }
}

TEST_F(StreamCopyTest, CopiesFillFreedAndFreeSlotsInParameterThenSlotOrder)
{
    assign(1, {0.11f, true, indexOf(registry.lfos[0].freq), 0, 0});
    assign(2, {0.12f, true, 500, 0, 0});
    assign(3, {0.13f, true, indexOf(destination.balance), 0, 0});
    assign(4, {0.14f, false, indexOf(source.grainPan), 2, 0});
    assign(5, {0.15f, true, indexOf(source.increment), 0, 1});
    assign(6, {0.16f, false, indexOf(source.grainPitch), 1, 1});
    assign(7, {0.17f, true, indexOf(source.increment), 2, 2});
    assign(8, {0.18f, true, indexOf(destination.grainPan), 0, 3});
    // Slots 3 and 8 aim at the destination and are freed, even though the source also modulates
    // pan. Slot 1 and slot 2 stay taken; slot 2's target 500 is not -1. Copies go by parameter
    // (increment, then pitch, then pan) and within a parameter by source slot: 5 to 3, 7 to 8, 6
    // to 9, 4 to 10.
    auto expected = slots();
    const auto copyOf = [&](int number, const juce::AudioProcessorParameter* target)
    {
        auto copy = expected[(size_t)(number - 1)];
        copy.target = indexOf(target);
        return copy;
    };
    expected[2] = copyOf(5, destination.increment);
    expected[7] = copyOf(7, destination.increment);
    expected[8] = copyOf(6, destination.grainPitch);
    expected[9] = copyOf(4, destination.grainPan);

    registry.copyStreamSettings(source, destination, true);

    expectSlots(slots(), expected);
}

TEST_F(StreamCopyTest, SourceSlotsBeyondTheFreeSlotsGetNoCopy)
{
    // Every slot is taken by a target that names no parameter, except slots 20 and 30.
    for (int n = 1; n <= 64; ++n)
        assign(n, {0.01f * (float)n, n % 2 == 0, n == 20 || n == 30 ? -1 : 500, n % 3, n % 4});
    // Slots 10 to 13 aim at the source's increment, pitch, pitch and pan. Only slots 20 and 30 are
    // free, so slots 10 and 11 are copied in that order and 12 and 13 get nothing.
    assign(10, {0.5f, false, indexOf(source.increment), 1, 2});
    assign(11, {0.6f, true, indexOf(source.grainPitch), 2, 1});
    assign(12, {0.7f, false, indexOf(source.grainPitch), 0, 3});
    assign(13, {0.8f, true, indexOf(source.grainPan), 1, 0});
    auto expected = slots();
    expected[19] = expected[9];
    expected[19].target = indexOf(destination.increment);
    expected[29] = expected[10];
    expected[29].target = indexOf(destination.grainPitch);
    host.clear();

    registry.copyStreamSettings(source, destination, true);

    expectSlots(slots(), expected);
    // Four notifications per copied slot, each ending with target, and slot 20's all come before
    // slot 30's.
    EXPECT_EQ(host.changedIndices,
              (std::vector<int>{indexOf(slot(20).amount), indexOf(slot(20).kind),
                                indexOf(slot(20).modulatorIndex), indexOf(slot(20).target),
                                indexOf(slot(30).amount), indexOf(slot(30).kind),
                                indexOf(slot(30).modulatorIndex), indexOf(slot(30).target)}));
}

TEST_F(StreamCopyTest, EnabledAndMaskModulationIsNeitherClearedNorCopied)
{
    // The paste leaves enabled and quantize modulation alone on both streams: destination slots 1
    // and 2 stay aimed, and source slots 3 and 4 produce no copies.
    assign(1, {0.2f, true, indexOf(destination.isEnabled), 2, 0});
    assign(2, {0.3f, false, indexOf(destination.grainPitchQuantize), 2, 1});
    assign(3, {0.4f, true, indexOf(source.isEnabled), 2, 2});
    assign(4, {0.5f, false, indexOf(source.grainPitchQuantize), 2, 3});
    const auto before = slots();

    registry.copyStreamSettings(source, destination, true);

    expectSlots(slots(), before);
}

TEST_F(StreamCopyTest, ClearingFreesOnlySlotsAimedAtTheParameter)
{
    const int pitch = indexOf(destination.grainPitch);
    assign(1, {0.2f, false, pitch, 1, 2});
    // pitch + 1 is the destination's quantize parameter, so slot 2 is kept; slot 3's target 500 is
    // kept too.
    assign(2, {0.3f, true, pitch + 1, 0, 0});
    assign(3, {0.4f, true, 500, 0, 0});
    assign(4, {0.5f, false, pitch, 2, 3});
    auto expected = slots();
    expected[0].target = -1;
    // Freeing changes only the target; the other four fields stay.
    expected[3].target = -1;

    registry.clearModulationsTargeting(destination.grainPitch);

    expectSlots(slots(), expected);
}
} // namespace
