/*
 * These tests drive the plugin editor in a headless window to check how modulator arm buttons bind
 * the knobs' amount sliders to modulation slots in the parameter registry. Each test first writes
 * slots with setSlot, then opens the editor, so the editor reads those slots as it builds its
 * maps. It then clicks, hovers, drags or double-clicks through the window and reads back the
 * registry slots, the editor's controlParameters and modulationMap, and the widgets. Tests that
 * reopen the editor in a loop close it and free the slots they used, so each case starts from the
 * same registry.
 */
#include "ColourTables.h"
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Modulator kinds as a slot's kind parameter stores them; they also index modulatorKindColours.
constexpr int lfo = 0;
constexpr int randomizer = 1;
constexpr int macro = 2;

// Combines a gtest fixture with EditorInWindow, which supplies the processor, registry, editor,
// window, button lookup by text, knobFor, setSlot and dragAmount used below.
class ModulationAssignment : public ::testing::Test, public EditorInWindow
{
protected:
    // A value snapshot of one modulation slot, so a test can compare every field at once; the
    // amounts are compared exactly, not within a tolerance.
    struct Slot
    {
        int target, kind, index;
        float amount;
        bool bipolar;
        bool operator==(const Slot& o) const
        {
            return target == o.target && kind == o.kind && index == o.index && amount == o.amount &&
                   bipolar == o.bipolar;
        }
    };

    // Reads slot n's parameters at the moment of the call; the bipolar flag comes from its cached
    // atomic value rather than get().
    Slot slot(size_t n) const
    {
        const auto& s = registry.modulationSlots[n];
        return {s.target->get(), s.kind->get(), s.modulatorIndex->get(), s.amount->get(),
                s.isBipolar->cachedValue.load()};
    }

    // A slot's target holds this registry index, and -1 when the slot is free, so tests compare
    // targets with it.
    int indexOf(const juce::RangedAudioParameter* parameter) const
    {
        return registry.getParameterIndex(parameter);
    }

    // True only when the knob has an amount attachment and the editor maps that knob's amount
    // slider to exactly slot n's amount parameter. The const_cast is needed because the map is
    // keyed by non-const slider pointers.
    bool isBoundTo(const Knob& knob, size_t n) const
    {
        return knob.amountAttachment != nullptr &&
               editor->controlParameters.count(
                   const_cast<ModulationAmountSlider*>(&knob.amountSlider)) == 1 &&
               editor->controlParameters.at(const_cast<ModulationAmountSlider*>(
                   &knob.amountSlider)) == registry.modulationSlots[n].amount;
    }

    // Counts shown amount sliders over every knob the editor knows: 0 when nothing is armed or
    // previewed, and the full knob count when a modulator is armed.
    int visibleAmountSliders() const
    {
        int visible = 0;
        for (const auto& entry : editor->knobParameters)
            visible += entry.first->amountSlider.isVisible() ? 1 : 0;
        return visible;
    }

    // The knobs the tests modulate.
    Knob& pan() const { return knobFor(registry.streams[0].grainPan); }
    Knob& length() const { return knobFor(registry.streams[0].grainLength); }
    Knob& feedback() const { return knobFor(registry.bufferFeedback); }
};
} // namespace

TEST_F(ModulationAssignment, ArmingShowsEveryAmountSliderBoundWhereTheModulatorActs)
{
    // LFO 1 is kind lfo with index 0. Because no bipolar argument is passed here, the test expects
    // pan's bipolar button to be on once LFO 1 is armed.
    setSlot(0, registry.streams[0].grainPan, lfo, 0, 0.25f);
    openInWindow();
    EXPECT_EQ(visibleAmountSliders(), 0);

    // Arming shows the amount slider of every knob, not only of bound knobs. A knob the modulator
    // does not act on, such as length, has no attachment and no bipolar button, but its slider
    // takes the armed kind's colour.
    window->click(button("LFO 1"));
    EXPECT_TRUE(button("LFO 1").getToggleState());
    EXPECT_EQ(visibleAmountSliders(), (int)editor->knobParameters.size());
    EXPECT_TRUE(isBoundTo(pan(), 0));
    EXPECT_EQ(pan().amountSlider.getValue(), 0.25);
    EXPECT_TRUE(pan().bipolarButton.isVisible());
    EXPECT_TRUE(pan().bipolarButton.getToggleState());
    EXPECT_EQ(length().amountAttachment, nullptr);
    EXPECT_FALSE(length().bipolarButton.isVisible());
    EXPECT_EQ(length().amountSlider.findColour(juce::Slider::rotarySliderFillColourId),
              modulatorKindColours[lfo]);

    // Clicking the armed button again disarms it.
    window->click(button("LFO 1"));
    EXPECT_FALSE(button("LFO 1").getToggleState());
    EXPECT_EQ(visibleAmountSliders(), 0);
}

TEST_F(ModulationAssignment, ArmingAnotherModulatorReplacesTheFirstsBindings)
{
    setSlot(0, registry.streams[0].grainPan, lfo, 0, 0.25f);
    // Macro 2 is kind macro with index 1, and its slot is unipolar.
    setSlot(1, registry.streams[0].grainLength, macro, 1, 0.5f, false);
    openInWindow();

    window->click(button("LFO 1"));
    // Arming a second modulator releases the first button. Pan's slider is detached and falls back
    // to 0, while length binds to slot 1. Every unbound slider, pan's included, now takes the
    // macro colour.
    window->click(button("Macro 2"));
    EXPECT_FALSE(button("LFO 1").getToggleState());
    EXPECT_TRUE(button("Macro 2").getToggleState());
    EXPECT_EQ(pan().amountAttachment, nullptr);
    EXPECT_EQ(pan().amountSlider.getValue(), 0.0);
    EXPECT_TRUE(isBoundTo(length(), 1));
    EXPECT_FALSE(length().bipolarButton.getToggleState());
    EXPECT_EQ(pan().amountSlider.findColour(juce::Slider::rotarySliderFillColourId),
              modulatorKindColours[macro]);
}

TEST_F(ModulationAssignment, HoveringPreviewsOnlyWhileNothingIsArmed)
{
    setSlot(0, registry.streams[0].grainPan, lfo, 0, 0.25f);
    setSlot(1, registry.streams[0].grainLength, macro, 0, 0.5f);
    openInWindow();

    // Hovering an unarmed button previews only the knobs it acts on, here just pan and without a
    // bipolar button. For as long as the hover lasts, getArmedModulator reports the hovered
    // button.
    window->moveToCentreOf(button("LFO 1"));
    EXPECT_EQ(visibleAmountSliders(), 1);
    EXPECT_TRUE(pan().amountSlider.isVisible());
    EXPECT_FALSE(pan().bipolarButton.isVisible());
    EXPECT_EQ(editor->getArmedModulator()->button, &button("LFO 1"));

    // Leaving the button ends the preview, so nothing counts as armed any more.
    window->moveToCentreOf(feedback());
    EXPECT_EQ(visibleAmountSliders(), 0);
    EXPECT_EQ(editor->getArmedModulator(), nullptr);

    // With Macro 1 armed, hovering LFO 1 changes nothing.
    window->click(button("Macro 1"));
    // Macro 1 is kind macro with index 0, which matches slot 1 on length, so only length is bound
    // while the armed state ignores the hover.
    window->moveToCentreOf(button("LFO 1"));
    EXPECT_EQ(editor->getArmedModulator()->button, &button("Macro 1"));
    EXPECT_TRUE(isBoundTo(length(), 1));
    EXPECT_EQ(pan().amountAttachment, nullptr);
    EXPECT_EQ(visibleAmountSliders(), (int)editor->knobParameters.size());
}

TEST_F(ModulationAssignment, DraggingAnUnboundSliderTakesTheFirstFreeSlot)
{
    struct Case
    {
        const char* arm;
        int kind, index;
        bool bipolar;
    };
    // Each case names the button to arm, the kind and index the new slot must get, and the bipolar
    // flag expected for that kind: off for a macro, on for an LFO or randomizer.
    for (const auto& c : {Case{"Macro 2", macro, 1, false}, Case{"LFO 3", lfo, 2, true},
                          Case{"Randomizer 2", randomizer, 1, true}})
    {
        SCOPED_TRACE(c.arm);
        // Slot 1 is taken, slot 2 free but for a reused amount, slot 3 free.
        setSlot(0, registry.bufferSize, lfo, 0, 0.5f);
        // Slot 1 gets parameters written and is then freed by setting its target to -1. A free
        // slot is told apart by its target alone, so this slot is the first free one even though
        // its other fields were written.
        setSlot(1, registry.bufferSize, lfo, 0, 0.0f);
        *registry.modulationSlots[1].target = -1;
        openInWindow();

        // The drag on feedback's unbound slider is what assigns the slot; arming alone changes no
        // slot.
        window->click(button(c.arm));
        dragAmount(feedback());

        // Slot 0 is taken, so slot 1, the first with target -1, receives the armed modulator. Slot
        // 2 must stay free.
        const auto assigned = slot(1);
        EXPECT_EQ(assigned.target, indexOf(registry.bufferFeedback));
        EXPECT_EQ(assigned.kind, c.kind);
        EXPECT_EQ(assigned.index, c.index);
        EXPECT_EQ(assigned.bipolar, c.bipolar);
        EXPECT_GT(assigned.amount, 0.0f);
        EXPECT_TRUE(isBoundTo(feedback(), 1));
        EXPECT_TRUE(feedback().bipolarButton.isVisible());
        EXPECT_EQ(slot(2).target, -1);

        // After assignment the modulation map lists the knob and exactly the one new slot for its
        // slider.
        const auto& entry = editor->modulationMap.getReference(&feedback().amountSlider);
        EXPECT_EQ(entry.knob, &feedback());
        EXPECT_EQ(entry.slots,
                  std::vector<ModulationSlotParameters*>{&registry.modulationSlots[1]});
        // Closing the editor and freeing slots 0 and 1 lets the next case reopen the editor
        // against the same starting registry.
        close();
        for (size_t n = 0; n < 2; ++n)
            *registry.modulationSlots[n].target = -1;
    }
}

TEST_F(ModulationAssignment, TheAssignmentDragIsOneGestureOnTheAmount)
{
    openInWindow();
    window->click(button("LFO 1"));
    // The recorder watches slot 0's amount, the slot the drag will take because every slot is
    // free.
    ParameterRecorder recorder(*registry.modulationSlots[0].amount);
    dragAmount(feedback());
    const auto events = recorder.events();
    // At least three events means a begin, one or more values and an end. The checks below then
    // require exactly one begin and one end, so the assignment and the drag form a single host
    // gesture.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "begin");
    EXPECT_EQ(events.back(), "end");
    EXPECT_EQ(std::count(events.begin(), events.end(), "begin"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
}

TEST_F(ModulationAssignment, NothingIsAssignedWithoutAnArmedModulatorOrWithTheRightButton)
{
    openInWindow();
    // Hovering an arm button shows its sliders, but only an armed one assigns.
    setSlot(0, registry.bufferFeedback, lfo, 0, 0.1f);
    window->moveToCentreOf(button("LFO 1"));
    // While LFO 1 is only hovered, a drag on length must not assign slot 1.
    dragAmount(length());
    EXPECT_EQ(slot(1).target, -1);

    window->click(button("LFO 1"));
    // Even with LFO 1 armed, a drag with the right mouse button assigns nothing and leaves length
    // unbound.
    dragAmount(length(), 20.0f, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(slot(1).target, -1);
    EXPECT_EQ(length().amountAttachment, nullptr);
}

TEST_F(ModulationAssignment, WithEverySlotTakenTheSliderMovesAlone)
{
    // Fills slots 0 to 63 so that no free slot remains for the drag.
    for (size_t n = 0; n < 64; ++n)
        setSlot(n, registry.bufferSize, lfo, 1, 0.0f);
    openInWindow();
    window->click(button("LFO 1"));
    dragAmount(feedback());
    // With no slot to take, the drag still moves the slider, but the slider stays unbound and
    // every slot keeps its target.
    EXPECT_GT(feedback().amountSlider.getValue(), 0.0);
    EXPECT_EQ(feedback().amountAttachment, nullptr);
    for (size_t n = 0; n < 64; ++n)
        EXPECT_EQ(slot(n).target, indexOf(registry.bufferSize));
}

TEST_F(ModulationAssignment, DoubleClickRemovesTheModulationAndADragTakesTheFirstFreeSlotAgain)
{
    setSlot(0, registry.bufferSize, lfo, 0, 0.5f);
    setSlot(1, registry.bufferFeedback, lfo, 0, 0.6f);
    setSlot(2, registry.bufferSize, lfo, 0, 0.7f);
    openInWindow();
    window->click(button("LFO 1"));
    // Slot 1 is the only one of the three on feedback, so it is the slot bound there.
    ASSERT_TRUE(isBoundTo(feedback(), 1));

    // A double-click frees slot 1: its target becomes -1 and its amount 0, but its kind is kept.
    // The slider stays visible because LFO 1 is still armed, yet it loses its bipolar button and
    // its controlParameters entry.
    window->doubleClick(feedback().amountSlider);
    EXPECT_EQ(slot(1).target, -1);
    EXPECT_EQ(slot(1).amount, 0.0f);
    EXPECT_EQ(slot(1).kind, lfo);
    EXPECT_EQ(feedback().amountAttachment, nullptr);
    EXPECT_TRUE(feedback().amountSlider.isVisible());
    EXPECT_FALSE(feedback().bipolarButton.isVisible());
    EXPECT_EQ(editor->controlParameters.count(&feedback().amountSlider), 0u);

    // Slots 0 and 2 are still taken, so the freed slot 1 is again the first free one and the drag
    // takes it back.
    dragAmount(feedback());
    EXPECT_EQ(slot(1).target, indexOf(registry.bufferFeedback));
    EXPECT_TRUE(isBoundTo(feedback(), 1));
}

TEST_F(ModulationAssignment, TwoSlotsOnOneKnobBindTheLaterAndRemoveTheEarlier)
{
    // LFO 2 (lfo, index 1) acts on feedback through two slots, 3 and 5.
    setSlot(3, registry.bufferFeedback, lfo, 1, 0.3f);
    setSlot(5, registry.bufferFeedback, lfo, 1, 0.4f);
    openInWindow();
    window->click(button("LFO 2"));
    // Of the two slots, the later one, 5, is bound and its amount 0.4 is shown.
    EXPECT_TRUE(isBoundTo(feedback(), 5));
    EXPECT_FLOAT_EQ((float)feedback().amountSlider.getValue(), 0.4f);

    window->doubleClick(feedback().amountSlider);
    EXPECT_EQ(slot(3).target, -1);
    EXPECT_EQ(slot(5).target, indexOf(registry.bufferFeedback));
    // The bound later slot took the slider's reset to 0.
    EXPECT_EQ(slot(5).amount, 0.0f);
}

// Restoring state while LFO 1 is armed must disarm it and rebuild the modulation map from the
// restored slots.
TEST_F(ModulationAssignment, ARestoredStateDisarmsAndRebuildsTheMap)
{
    setSlot(0, registry.streams[0].grainPan, lfo, 0, 0.25f);
    openInWindow();
    window->click(button("LFO 1"));

    // A second processor provides a state in which only slot 7 is set, targeting the first
    // stream's grain length.
    TalvoreenPluginAudioProcessor other;
    const auto& otherRegistry = other.parameterRegistry;
    *otherRegistry.modulationSlots[7].target =
        otherRegistry.getParameterIndex(otherRegistry.streams[0].grainLength);
    juce::MemoryBlock state;
    other.getStateInformation(state);
    processor.setStateInformation(state.getData(), (int)state.getSize());
    // The disarm arrives through the message loop, so the test dispatches messages until the
    // button's toggle clears.
    ASSERT_TRUE(dispatchMessagesUntil([this] { return !button("LFO 1").getToggleState(); }));

    EXPECT_EQ(visibleAmountSliders(), 0);
    EXPECT_FALSE(pan().bipolarButton.isVisible());
    // Pan's slot 0 is not in the restored state, so pan leaves the map, while length maps to slot
    // 7 alone.
    EXPECT_FALSE(editor->modulationMap.contains(&pan().amountSlider));
    ASSERT_TRUE(editor->modulationMap.contains(&length().amountSlider));
    EXPECT_EQ(editor->modulationMap.getReference(&length().amountSlider).slots,
              std::vector<ModulationSlotParameters*>{&registry.modulationSlots[7]});
}

TEST_F(ModulationAssignment, ARestoreWithNothingArmedRunsNoArmCallback)
{
    setSlot(0, registry.streams[0].grainPan, lfo, 0, 0.25f);
    openInWindow();
    // Left over from an earlier binding: an arm callback would clear it.
    window->click(button("LFO 1"));
    // The mouse moves off the button, which is then released without notification. This leaves
    // pan's attachment in place with nothing armed.
    window->moveToCentreOf(feedback());
    button("LFO 1").setToggleState(false, juce::dontSendNotification);
    ASSERT_NE(pan().amountAttachment, nullptr);

    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // Restoring the processor's own state: if the restore ran an arm callback anyway, that
    // callback would clear pan's leftover attachment.
    processor.setStateInformation(state.getData(), (int)state.getSize());
    dispatchPendingMessages();
    EXPECT_NE(pan().amountAttachment, nullptr);
}

TEST_F(ModulationAssignment, HighlightColourMovesTwoSeventhsTowardsWhite)
{
    struct Case
    {
        juce::uint8 from, to;
    };
    // Each case maps a grey level to its highlight, with alpha 0x7f kept unchanged. For example,
    // 0x35 (53) gains two sevenths of the remaining 202, which is about 57.7. The result is 110
    // (0x6e), so the fraction is dropped, and white stays white.
    for (const auto& c : {Case{0x00, 0x48}, Case{0x35, 0x6e}, Case{0x80, 0xa4}, Case{0xff, 0xff}})
    {
        const auto highlighted = TalvoreenPluginAudioProcessorEditor::highlightColour(
            juce::Colour(c.from, c.from, c.from, (juce::uint8)0x7f));
        EXPECT_EQ(highlighted, juce::Colour(c.to, c.to, c.to, (juce::uint8)0x7f)) << (int)c.from;
    }
}

TEST_F(ModulationAssignment, EnteringAKnobLightensTheArmButtonsOfItsModulators)
{
    // Slots 0 and 1 put LFO 2 and Macro 1 on feedback. Slot 2 puts LFO 4 on buffer size, so LFO 4
    // must stay unlit while feedback is hovered.
    setSlot(0, registry.bufferFeedback, lfo, 1, 0.3f);
    setSlot(1, registry.bufferFeedback, macro, 0, 0.3f);
    setSlot(2, registry.bufferSize, lfo, 3, 0.3f);
    openInWindow();
    const auto normal = juce::Colour(0xff353535);
    // The expected lit colour is derived through highlightColour itself, so this test checks which
    // buttons light up rather than the colour formula.
    const auto light = TalvoreenPluginAudioProcessorEditor::highlightColour(normal);
    const auto colourOf = [this](const char* text)
    { return button(text).findColour(juce::TextButton::buttonColourId); };

    // Hovering feedback's rotary slider lights exactly the arm buttons of the modulators whose
    // slots target feedback.
    window->moveToCentreOf(feedback().rotarySlider);
    for (const auto& record : editor->armButtons)
    {
        const auto text = record.button->getButtonText();
        const bool lit = text == "LFO 2" || text == "Macro 1";
        EXPECT_EQ(record.button->findColour(juce::TextButton::buttonColourId), lit ? light : normal)
            << text;
    }

    // Moving to a button that is not a knob returns every arm button to the normal colour.
    window->moveToCentreOf(button("Clear"));
    for (const auto& record : editor->armButtons)
        EXPECT_EQ(record.button->findColour(juce::TextButton::buttonColourId), normal);
    EXPECT_EQ(colourOf("LFO 2"), normal);
}
