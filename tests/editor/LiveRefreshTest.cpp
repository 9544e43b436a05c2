/*
 * Tests of the editor's timer refresh, which copies each parameter's modulated value and the armed
 * modulator's amount into the matching knob ring. approximatelyEqual sets the tolerance under
 * which a change is left undrawn. The LiveRefresh fixture writes modulated values straight into
 * the processor's front snapshot under its display lock. It arms modulators by clicking their
 * buttons and calls timerCallback directly, so every refresh happens at a known point.
 */
#include "EditorFixture.h"
#include "MessageLoop.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace testing_support;

TEST(KnobRefreshTolerance, ApproximateEqualityAsJuce6HadIt)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    const float tiny = FLT_MIN;
    const Case cases[] = {
        {0.5f, 0.5f, true},
        {0.5f, 0.5f + 0.5f * FLT_EPSILON, true},
        {0.5f, 0.5f + 2.0f * FLT_EPSILON, false},
        {1.0f, 1.0f + FLT_EPSILON, true},
        // The larger signed value decides: with both negative only a difference below FLT_MIN
        // counts.
        {-0.25f, std::nextafter(-0.25f, -1.0f), false},
        {-0.25f, -0.25f, true},
        {-0.25f, -0.25f + tiny, true},
        {0.0f, tiny / 2.0f, true},
        {0.0f, tiny, false},
        {-1.0f, 0.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TalvoreenPluginAudioProcessorEditor::approximatelyEqual(c.a, c.b), c.equal)
            << c.a << " " << c.b;
}

namespace
{
class LiveRefresh : public ::testing::Test, public EditorInWindow
{
protected:
    void setModulated(const juce::RangedAudioParameter* parameter, float value)
    {
        // The lock keeps this write from mixing with a refresh that reads the same snapshot.
        const juce::SpinLock::ScopedLockType lock(processor.displayLock);
        processor.frontSnapshot->modulatedValues[(size_t)registry.getParameterIndex(parameter)] =
            value;
    }

    const RotarySlider& ring(const juce::RangedAudioParameter* parameter) const
    {
        return knobFor(parameter).rotarySlider;
    }
};
} // namespace

TEST_F(LiveRefresh, RingsFollowTheModulatedValuesAndTheArmedModulatorsSlot)
{
    // Slot 0 aims LFO 1 at pan with -0.25, bipolar; slot 1 aims Macro 1 at pan with 0.5, not
    // bipolar.
    setSlot(0, registry.streams[0].grainPan, 0, 0, -0.25f, true);
    setSlot(1, registry.streams[0].grainPan, 2, 0, 0.5f, false);
    openInWindow();
    setModulated(registry.streams[0].grainPan, 0.75f);

    editor->timerCallback();
    EXPECT_EQ(ring(registry.streams[0].grainPan).modulatedValue, 0.75f);
    // Nothing armed, nothing hovered: no amount, whatever aims at the knob.
    EXPECT_EQ(ring(registry.streams[0].grainPan).modulationAmount, 0.0f);
    EXPECT_FALSE(ring(registry.streams[0].grainPan).bipolar);
    // No modulated value was written for buffer size, so its ring keeps 0.
    EXPECT_EQ(ring(registry.bufferSize).modulatedValue, 0.0f);

    window->click(button("LFO 1"));
    editor->timerCallback();
    EXPECT_EQ(ring(registry.streams[0].grainPan).modulationAmount, -0.25f);
    EXPECT_TRUE(ring(registry.streams[0].grainPan).bipolar);
    // Only pan has a slot, so arming LFO 1 leaves length without an amount.
    EXPECT_EQ(ring(registry.streams[0].grainLength).modulationAmount, 0.0f);

    window->click(button("Macro 1"));
    editor->timerCallback();
    // Arming Macro 1 switches the ring to Macro 1's slot and its bipolar flag.
    EXPECT_EQ(ring(registry.streams[0].grainPan).modulationAmount, 0.5f);
    EXPECT_FALSE(ring(registry.streams[0].grainPan).bipolar);
}

TEST_F(LiveRefresh, TheLaterOfTwoSlotsWins)
{
    setSlot(2, registry.bufferFeedback, 0, 1, 0.1f);
    // Both slots aim LFO 2 at feedback; hovering LFO 2 is enough to show an amount, and slot 4,
    // the later one, wins.
    setSlot(4, registry.bufferFeedback, 0, 1, 0.3f);
    openInWindow();
    window->moveToCentreOf(button("LFO 2"));
    editor->timerCallback();
    EXPECT_EQ(ring(registry.bufferFeedback).modulationAmount,
              registry.modulationSlots[4].amount->get());
}

TEST_F(LiveRefresh, ChangesWithinTheToleranceLeaveTheRingAsItWas)
{
    setSlot(0, registry.bufferFeedback, 0, 0, -0.5f);
    openInWindow();
    window->click(button("LFO 1"));
    setModulated(registry.bufferFeedback, 0.5f);
    editor->timerCallback();

    // A change of 0.25 x FLT_EPSILON lies within the tolerance, so the ring keeps 0.5.
    setModulated(registry.bufferFeedback, 0.5f + 0.25f * FLT_EPSILON);
    editor->timerCallback();
    EXPECT_EQ(ring(registry.bufferFeedback).modulatedValue, 0.5f);

    setModulated(registry.bufferFeedback, 0.5f + 4.0f * FLT_EPSILON);
    editor->timerCallback();
    EXPECT_EQ(ring(registry.bufferFeedback).modulatedValue, 0.5f + 4.0f * FLT_EPSILON);

    // A negative amount is rewritten on any change of FLT_MIN or more.
    *registry.modulationSlots[0].amount = -0.4999f;
    editor->timerCallback();
    EXPECT_EQ(ring(registry.bufferFeedback).modulationAmount,
              registry.modulationSlots[0].amount->get());
}

TEST_F(LiveRefresh, ValueArcsStandStillWhileTheHostIsStopped)
{
    openInWindow();
    processor.prepareToPlay(48000.0, 512);
    registry.bufferFeedback->setValueNotifyingHost(0.8f);
    // Audio has to run for the 0.8 to reach the modulated values.
    run(processor, 1024, 512, silence);
    editor->timerCallback();
    EXPECT_FLOAT_EQ(ring(registry.bufferFeedback).modulatedValue, 0.8f);

    // Turning the knob with no audio running moves the pointer, not the value arc.
    registry.bufferFeedback->setValueNotifyingHost(0.2f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ(ring(registry.bufferFeedback).modulatedValue, 0.8f);
    // The slider's own value, the pointer, still follows at once.
    EXPECT_FLOAT_EQ((float)ring(registry.bufferFeedback).getValue(), 0.2f);
}

// A host may send NaN for a slot's amount. The amount slider shows the default then, and the audio
// uses it; the ring must show the same, and stop repainting once nothing changes.
TEST_F(LiveRefresh, ANaNAmountFromTheHostIsDrawnAsTheDefaultAndStopsRepainting)
{
    setSlot(0, registry.streams[0].grainPan, 0, 0, -0.25f, true);
    openInWindow();
    window->click(button("LFO 1"));
    editor->timerCallback();
    auto& knob = knobFor(registry.streams[0].grainPan);
    ASSERT_EQ(knob.rotarySlider.modulationAmount, -0.25f);

    juce::RangedAudioParameter& amount = *registry.modulationSlots[0].amount;
    amount.setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    // The amount slider learns of the NaN through a message, so the queue is emptied first.
    dispatchPendingMessages();
    editor->timerCallback();
    const auto shown = static_cast<float>(knob.amountSlider.getValue());
    EXPECT_EQ(shown, amount.convertFrom0to1(amount.getDefaultValue()));
    EXPECT_EQ(knob.rotarySlider.modulationAmount, shown);

    // Three quiet ticks without a repaint show that the default, once drawn, no longer counts as a
    // change.
    for (int tick = 0; tick < 3; ++tick)
    {
        window->forgetRepaints();
        editor->timerCallback();
        EXPECT_FALSE(window->repaintedWithin(knob)) << "tick " << tick;
    }
}
