/*
 * Tests of the plugin editor window opened through EditorFixture. They cover where rows and
 * columns fall, the labels and help texts of buttons, knob names and colours, the state shown on
 * opening, and the dimming of disabled streams and of the frozen buffer's controls. They also
 * cover macro-name editing, painting, and closing and reopening. The fixture class adds three
 * lookups: the editor's owned components, its control-to-parameter pairs and the help line's
 * texts. Free helpers derive each row's expected span from a flex table and compare a component's
 * bounds to it within one pixel. Every test calls open() before touching editor; some set
 * parameters first so the editor must read them while it is built.
 */
#include "ColourTables.h"
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "MessageLoop.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace testing_support;

namespace
{
// Joins the gtest fixture with EditorFixture, which supplies editor, registry, processor, open()
// and knobFor; the lookups here return nullptr when nothing matches, so a test that dereferences
// one assumes the control exists.
class EditorWindow : public ::testing::Test, public EditorFixture
{
protected:
    // Linear scan in ownership order that returns the first TextButton whose text matches exactly,
    // so with two equal labels the earlier one wins.
    juce::TextButton* buttonWithText(const juce::String& text) const
    {
        for (auto* component : editor->ownedComponents)
            if (auto* button = dynamic_cast<juce::TextButton*>(component))
                if (button->getButtonText() == text)
                    return button;
        return nullptr;
    }

    // Matches by pointer identity against the editor's control/parameter pairs and returns the
    // first control bound to the parameter.
    juce::Component* controlFor(const juce::RangedAudioParameter* parameter) const
    {
        for (const auto& [control, controlParameter] : editor->controlParameters)
            if (controlParameter == parameter)
                return control;
        return nullptr;
    }

    juce::String helpTextOf(juce::Component* component) const
    {
        return editor->helpComponent->helpTexts[component];
    }
};

// The row flexes of the window, top to bottom.
const std::vector<float> rowFlexes{1, 6, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 0.33f, 1, 3, 0.33f, 1, 3, 1};

// Where row `row` (0-based) lies in the design: the column of rows fills 890 units below a
// 5-unit border, every row with 2 units above and below.
juce::Range<float> rowSpan(size_t row)
{
    const auto totalFlex = std::accumulate(rowFlexes.begin(), rowFlexes.end(), 0.0f);
    // Each row gives up 4 units to its margins before the flex is shared: 19 rows take 76 of 890,
    // leaving 814 for a total flex of 36.66, about 22.2 units per flex.
    const auto unit = (890.0f - 4.0f * float(rowFlexes.size())) / totalFlex;
    auto top = 5.0f;
    // Adds the margin and height of every earlier row, so row 0 spans about 7 to 29.2 and row 1
    // starts at 5 + 4 + 22.2 = 31.2 and spans about 33.2 to 166.4.
    for (size_t r = 0; r < row; ++r)
        top += 4.0f + rowFlexes[r] * unit;
    return {top + 2.0f, top + 2.0f + rowFlexes[row] * unit};
}

::testing::AssertionResult liesInRow(const juce::Component& component, size_t row)
{
    const auto span = rowSpan(row);
    const auto bounds = component.getBounds();
    // Both the top and the bottom must lie within one pixel, since bounds are whole pixels while
    // the spans are fractional.
    if (std::abs(float(bounds.getY()) - span.getStart()) <= 1.0f &&
        std::abs(float(bounds.getBottom()) - span.getEnd()) <= 1.0f)
        return ::testing::AssertionSuccess();
    // The message numbers the row from 1, unlike the row argument.
    return ::testing::AssertionFailure()
           << component.getName() << " spans " << bounds.getY() << " to " << bounds.getBottom()
           << ", row " << row + 1 << " " << span.getStart() << " to " << span.getEnd();
}
} // namespace

// Checks the row count and the content size, then samples one component from each group of rows
// rather than every control.
TEST_F(EditorWindow, NineteenRowsInTheirProportions)
{
    open();
    ASSERT_EQ(editor->layout.rows.size(), rowFlexes.size());
    // The 700 x 900 content less a 5-unit border on each side leaves the 690 x 890 that the row
    // and column sums divide.
    EXPECT_EQ(editor->content.getBounds(), juce::Rectangle<int>(0, 0, 700, 900));

    EXPECT_TRUE(liesInRow(*buttonWithText("Freeze"), 0));
    EXPECT_TRUE(liesInRow(*editor->display, 1));
    EXPECT_TRUE(liesInRow(knobFor(registry.gainDbBufferInput), 3));
    // Stream s puts its enable control in rows 4, 6, 8 and 10 and its knobs in the row just below.
    for (size_t s = 0; s < 4; ++s)
    {
        EXPECT_TRUE(liesInRow(*controlFor(registry.streams[s].isEnabled), 4 + 2 * s));
        EXPECT_TRUE(liesInRow(knobFor(registry.streams[s].increment), 5 + 2 * s));
    }
    EXPECT_TRUE(liesInRow(*buttonWithText("LFO 1"), 13));
    EXPECT_TRUE(liesInRow(knobFor(registry.lfos[3].shape), 14));
    EXPECT_TRUE(liesInRow(*buttonWithText("Macro 2"), 16));
    EXPECT_TRUE(liesInRow(*buttonWithText("Rnd."), 16));
    EXPECT_TRUE(liesInRow(knobFor(registry.randomizers[1].probability), 17));
    EXPECT_TRUE(liesInRow(*editor->helpComponent, 18));
    // The help line spans the full inner width, 700 less 5 on each side.
    EXPECT_EQ(editor->helpComponent->getX(), 5);
    EXPECT_EQ(editor->helpComponent->getWidth(), 690);
}

TEST_F(EditorWindow, RowsShareTheirWidthByFlex)
{
    open();
    // Row 1: 1 + 1 + 0.2 + 6 x 0.5 + 0.2 + 1 = 6.4 shares of 690.
    const auto share = 690.0f / 6.4f;
    const auto freeze = buttonWithText("Freeze")->getBounds();
    EXPECT_NEAR(freeze.getX(), 5.0f, 1.0f);
    EXPECT_NEAR(freeze.getWidth(), share, 1.0f);
    const auto first = buttonWithText("50%")->getBounds();
    EXPECT_NEAR(first.getX(), 5.0f + 2.2f * share, 1.0f);
    EXPECT_NEAR(first.getWidth(), 0.5f * share, 1.0f);
    // The last item ends on the right border at 700 - 5.
    EXPECT_NEAR(buttonWithText("Bypass")->getRight(), 695.0f, 1.0f);

    // A stream's knob row: 8 knobs, the keyboard at 0.3 and a 0.15 spacer.
    const auto knobShare = 690.0f / 8.45f;
    const auto& pitch = knobFor(registry.streams[0].grainPitch);
    EXPECT_NEAR(pitch.getX(), 5.0f + 2.0f * knobShare, 1.0f);
    EXPECT_NEAR(knobFor(registry.streams[0].reverseProbability).getX(), 5.0f + 3.45f * knobShare,
                1.0f);
}

TEST_F(EditorWindow, ScaleButtonsReadTheirPercentagesAndJoinAtTheirInnerEdges)
{
    open();
    struct Case
    {
        const char* text;
        bool left, right;
    };
    // Only the outermost buttons lack a joined outer edge; every help text repeats the button's
    // own label.
    for (const auto& c :
         {Case{"50%", false, true}, Case{"70%", true, true}, Case{"100%", true, true},
          Case{"135%", true, true}, Case{"150%", true, true}, Case{"200%", true, false}})
    {
        SCOPED_TRACE(c.text);
        auto* button = buttonWithText(c.text);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isConnectedOnLeft(), c.left);
        EXPECT_EQ(button->isConnectedOnRight(), c.right);
        EXPECT_EQ(helpTextOf(button), juce::String("Set UI scale to ") + c.text +
                                          ". (the size will be limited to fit the display)");
    }
}

TEST_F(EditorWindow, KnobNamesComeFromTheParameterNames)
{
    open();
    EXPECT_EQ(knobFor(registry.streams[2].interOnsetSeconds).getName(), "Time");
    EXPECT_EQ(knobFor(registry.streams[0].grainPitch).getName(), "Pitch");
    EXPECT_EQ(knobFor(registry.streams[3].reverseProbability).getName(), "Reverse");
    EXPECT_EQ(knobFor(registry.streams[1].grainVolumeDb).getName(), "Volume");
    EXPECT_EQ(knobFor(registry.gainDbGranulator).getName(), "Vol.: Granulator");
    EXPECT_EQ(knobFor(registry.lfos[3].shape).getName(), "Shape");
    EXPECT_EQ(knobFor(registry.lfos[0].freq).getName(), "Freq.");
    EXPECT_EQ(knobFor(registry.macros[2]).getName(), "Macro 3");
    EXPECT_EQ(knobFor(registry.randomizers[0].probability).getName(), "Probability");
    EXPECT_EQ(knobFor(registry.grainCountLimit).getName(), "Max. Grain Count");
    // Counts 7 + 32 + 8 + 4 + 4 = 55 knobs, so a knob added or dropped anywhere fails here.
    EXPECT_EQ(editor->knobParameters.size(), 7u + 4u * 8u + 4u * 2u + 4u + 2u * 2u);
}

TEST_F(EditorWindow, ArmButtonHelpTexts)
{
    open();
    const juce::String drag = "Drag the small knobs to assign or change the modulation amount or "
                              "double click to remove modulation.";
    EXPECT_EQ(helpTextOf(buttonWithText("LFO 1")), "Arm LFO 1. " + drag);
    EXPECT_EQ(helpTextOf(buttonWithText("Macro 4")), "Arm Macro 4. " + drag);
    // No full stop after the randomizer's number.
    EXPECT_EQ(helpTextOf(buttonWithText("Randomizer 2")), "Arm Randomizer. 2 " + drag);
    // Index 4 being Macro 1 means four LFO buttons come first; kind 2 marks macros, and the last
    // button, kind 1 index 1, is Randomizer 2.
    ASSERT_EQ(editor->armButtons.size(), 10u);
    EXPECT_EQ(editor->armButtons[4].button, buttonWithText("Macro 1"));
    EXPECT_EQ(editor->armButtons[4].kind, 2);
    EXPECT_EQ(editor->armButtons[9].kind, 1);
    EXPECT_EQ(editor->armButtons[9].index, 1);
}

TEST_F(EditorWindow, OpensWithTheDimmedDefaultHelpAndControlsInTheParametersState)
{
    *registry.bypass = true;
    *registry.freeze = true;
    registry.streams[0].grainPitchQuantize->setValueNotifyingHost(
        registry.streams[0].grainPitchQuantize->convertTo0to1(145.0f));
    // The parameters were changed before the editor exists, so these checks prove it reads the
    // current state while it is built.
    open();

    EXPECT_EQ(editor->helpComponent->label.getText(), "Talvoreen v0.3.2");
    // The default text shows at 0.35 opacity, which a component keeps as the byte 89 (0.35 x 255 =
    // 89.25).
    EXPECT_EQ(juce::roundToInt(editor->helpComponent->label.getAlpha() * 255.0f), 89);
    EXPECT_TRUE(buttonWithText("Bypass")->getToggleState());
    EXPECT_TRUE(buttonWithText("Freeze")->getToggleState());
    EXPECT_EQ(knobFor(registry.bufferSize).rotarySlider.getValue(), 500.0);
    // The default buffer size of 500 is shown with two decimals and its unit.
    EXPECT_EQ(knobFor(registry.bufferSize).valueLabel.getText(), "500.00ms");
    // Frozen: input and feedback are dimmed from the first frame.
    EXPECT_FLOAT_EQ(knobFor(registry.gainDbBufferInput).getAlpha(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(knobFor(registry.bufferFeedback).getAlpha(), 128.0f / 255.0f);
}

TEST_F(EditorWindow, DisabledStreamsAreDimmedFromTheStartButNotTheirHeaders)
{
    open();
    // Half opacity, 127.5 as a byte, is stored as 128.
    const auto halfAlpha = 128.0f / 255.0f;
    // Only stream 1 is enabled by default.
    EXPECT_FLOAT_EQ(knobFor(registry.streams[0].grainPan).getAlpha(), 1.0f);
    for (size_t s = 1; s < 4; ++s)
    {
        const auto& stream = registry.streams[s];
        for (auto* parameter : {(juce::RangedAudioParameter*)stream.increment,
                                (juce::RangedAudioParameter*)stream.interOnsetSeconds,
                                (juce::RangedAudioParameter*)stream.grainPitch,
                                (juce::RangedAudioParameter*)stream.reverseProbability,
                                (juce::RangedAudioParameter*)stream.grainLength,
                                (juce::RangedAudioParameter*)stream.balance,
                                (juce::RangedAudioParameter*)stream.grainPan,
                                (juce::RangedAudioParameter*)stream.grainVolumeDb})
            EXPECT_FLOAT_EQ(knobFor(parameter).getAlpha(), halfAlpha)
                << parameter->getParameterID();
    }
    // Apart from knobs and the excluded NoteQuantizeComponent, every owned component, including
    // each stream's header controls, stays fully opaque.
    for (auto* component : editor->ownedComponents)
    {
        if (dynamic_cast<NoteQuantizeComponent*>(component) != nullptr)
            continue;
        if (dynamic_cast<Knob*>(component) == nullptr)
        {
            EXPECT_FLOAT_EQ(component->getAlpha(), 1.0f) << component->getName();
        }
    }

    *registry.streams[2].isEnabled = true;
    // No message is dispatched between the change and this check, so re-enabling a stream undims
    // its knobs synchronously.
    EXPECT_FLOAT_EQ(knobFor(registry.streams[2].grainVolumeDb).getAlpha(), 1.0f);
}

TEST_F(EditorWindow, KnobsCarryTheColoursOfTheirGroup)
{
    open();
    const auto fillOf = [this](const juce::RangedAudioParameter* parameter)
    {
        // Passing true lets the colour come from a parent when the slider has none of its own.
        return knobFor(parameter).rotarySlider.findColour(juce::Slider::rotarySliderFillColourId,
                                                          true);
    };
    EXPECT_EQ(fillOf(registry.bufferSize), juce::Colour(0xffe6e6e6));
    EXPECT_EQ(fillOf(registry.gainDbDry), juce::Colour(0xffe6e6e6));
    for (size_t s = 0; s < 4; ++s)
        EXPECT_EQ(fillOf(registry.streams[s].grainLength), streamColours[s]);
    EXPECT_EQ(fillOf(registry.lfos[1].freq), modulatorKindColours[0]);
    EXPECT_EQ(fillOf(registry.randomizers[1].freq), modulatorKindColours[1]);
    EXPECT_EQ(fillOf(registry.macros[0]), modulatorKindColours[2]);
    EXPECT_EQ(buttonWithText("Paste")->findColour(juce::TextButton::buttonColourId),
              juce::Colour(0xff353535));
}

TEST_F(EditorWindow, MacroNamesAreEditedInTheStateAndFollowARestore)
{
    open();
    auto& label = knobFor(registry.macros[1]).nameLabel;
    EXPECT_EQ(label.getText(), "Macro 2");
    EXPECT_TRUE(label.isEditableOnSingleClick());
    EXPECT_TRUE(knobFor(registry.macros[1]).editNameButton.isVisible());

    label.showEditor();
    label.getCurrentTextEditor()->setText("Wobble", false);
    // Hiding with false keeps the typed text, which commits it through the label's change path.
    label.hideEditor(false);
    EXPECT_EQ(processor.programProperties.macroNames[1]->get().toString(), "Wobble");

    // A second processor supplies saved state with a different name; restoring it into the first
    // must update the open label without reopening.
    TalvoreenPluginAudioProcessor other;
    *other.programProperties.macroNames[1] = "Sweep";
    juce::MemoryBlock state;
    other.getStateInformation(state);
    processor.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_EQ(label.getText(), "Sweep");
}

TEST_F(EditorWindow, PaintsTheBackgroundAndTheDisplay)
{
    open();
    const auto image = paintToImage(*editor);
    // The point (2, 2) lies inside the 5-unit border, so it shows only the background.
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xff111111));
    const auto centre = editor->display->getBounds().getCentre();
    // The display's centre must be fully dark, brightness 0.
    EXPECT_EQ(image.getPixelAt(centre.x, centre.y).getBrightness(), 0.0f);
}

TEST_F(EditorWindow, ClosingLeavesNothingBehindAndASecondEditorWorksTheSame)
{
    open();
    // Destroys the first editor; anything it left listening would now be called on freed memory.
    editor.reset();

    // Nothing of the first editor may hear these.
    registry.bufferSize->setValueNotifyingHost(0.9f);
    *registry.freeze = true;
    // Both the broadcast and the dispatched messages must reach only live listeners.
    processor.stateRestoredBroadcaster.sendSynchronousChangeMessage();
    dispatchPendingMessages();

    open();
    // The second editor must start from the values changed while no editor existed.
    EXPECT_EQ(knobFor(registry.bufferSize).rotarySlider.getValue(),
              registry.bufferSize->convertFrom0to1(0.9f));
    EXPECT_FLOAT_EQ(knobFor(registry.bufferFeedback).getAlpha(), 128.0f / 255.0f);
    *registry.freeze = false;
    // Unfreezing undims feedback at once, so the new editor listens just as the first did.
    EXPECT_FLOAT_EQ(knobFor(registry.bufferFeedback).getAlpha(), 1.0f);
}

TEST_F(EditorWindow, OpensAndClosesManyTimesWhileAudioRuns)
{
    // Stream 2 is switched on so the audio runs with more than the default stream.
    processor.prepareToPlay(48000.0, 256);
    *registry.streams[1].isEnabled = true;
    for (int round = 0; round < 40; ++round)
    {
        open();
        // The generator takes channel c and sample n and gives levels from 0 to 0.6, so the
        // display has something to draw.
        run(processor, 512, 256, [](int c, std::int64_t n) { return 0.1f * float((n + c) % 7); });
        editor->timerCallback();
        paintToImage(*editor->display);
        editor.reset();
        // Audio keeps running after each close, while no editor exists.
        run(processor, 256, 256, silence);
    }
    // The last close left no editor registered with the processor.
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}
