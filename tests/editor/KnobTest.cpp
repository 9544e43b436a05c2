/*
 * Tests of the Knob control. computeLayout is checked over a table of sizes and font heights, and
 * a fresh knob is checked for its child order and which parts start visible. A BoundKnob fixture
 * attaches the rotary slider to the processor's buffer-size parameter inside a HeadlessWindow.
 * Through it, hovering, typing, dragging, double-clicking and automation decide which one of the
 * name, value and amount labels shows and what reaches the parameter. Several checks pump the
 * message loop, since edits and parameter updates arrive through messages.
 */
#include "Knob.h"
#include "EditorTestSupport.h"
#include "HeadlessWindow.h"
#include "MessageLoop.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

TEST(KnobLayout, PlacesSlidersLabelsAndButtons)
{
    struct Case
    {
        const char* name;
        int width, height;
        float fontHeight;
        Knob::Layout expected;
    };
    // Each expected layout lists labels, rotary, amount, edit-name and bipolar. In the first case
    // the 16-pixel strip lies at y 84 and the rotary fills the 60 square above it at y 24. The
    // amount is 0.45 x 60 = 27 wide, offset by (60 - 27) / 2 = 16.5, which lands on 16. The two
    // buttons are strip-sized squares flush with the knob's right edge, edit-name at the rotary's
    // bottom and bipolar at its top.
    const Case cases[] = {
        {"60 x 100, font 15",
         60,
         100,
         15.0f,
         {{0, 84, 60, 16}, {0, 24, 60, 60}, {16, 40, 27, 27}, {44, 68, 16, 16}, {44, 24, 16, 16}}},
        // 50 x 0.45 = 22.5 rounds to the even 22; 70 x 0.45 = 31.5 to 32.
        {"side 50",
         50,
         66,
         15.0f,
         {{0, 50, 50, 16}, {0, 0, 50, 50}, {14, 14, 22, 22}, {34, 34, 16, 16}, {34, 0, 16, 16}}},
        {"side 70",
         90,
         86,
         15.0f,
         {{0, 70, 90, 16}, {10, 0, 70, 70}, {29, 19, 32, 32}, {74, 54, 16, 16}, {74, 0, 16, 16}}},
        // A font height of 14.5 gives a strip of 15.5, rounded to the even 16.
        {"half-way strip",
         40,
         56,
         14.5f,
         {{0, 40, 40, 16}, {0, 0, 40, 40}, {11, 11, 18, 18}, {24, 24, 16, 16}, {24, 0, 16, 16}}},
        {"lower than its strip",
         60,
         10,
         15.0f,
         {{0, 0, 60, 10}, {30, 0, 0, 0}, {30, 0, 0, 0}, {50, -10, 10, 10}, {50, 0, 10, 10}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // computeLayout is static and needs no knob, so every case is pure arithmetic.
        const auto layout = Knob::computeLayout(c.width, c.height, c.fontHeight);
        EXPECT_EQ(layout.labels, c.expected.labels);
        EXPECT_EQ(layout.rotary, c.expected.rotary);
        EXPECT_EQ(layout.amount, c.expected.amount);
        EXPECT_EQ(layout.editName, c.expected.editName);
        EXPECT_EQ(layout.bipolar, c.expected.bipolar);
    }
}

TEST(Knob, StartsWithTheNameAndStacksItsParts)
{
    Knob knob("Feedback");
    knob.setBounds(0, 0, 60, 100);

    EXPECT_EQ(knob.getName(), "Feedback");
    EXPECT_EQ(knob.nameLabel.getText(), "Feedback");
    EXPECT_EQ(knob.nameLabel.getBounds(), juce::Rectangle<int>(0, 84, 60, 16));
    EXPECT_EQ(knob.rotarySlider.getBounds(), juce::Rectangle<int>(0, 24, 60, 60));
    EXPECT_EQ(knob.amountSlider.getBounds(), juce::Rectangle<int>(16, 40, 27, 27));

    // Back to front: the amount slider lies over the rotary slider's centre.
    const std::vector<juce::Component*> stacking{
        &knob.rotarySlider, &knob.valueLabel,     &knob.amountSlider, &knob.amountLabel,
        &knob.nameLabel,    &knob.editNameButton, &knob.bipolarButton};
    // Child order is painting and hit-testing order, so all seven parts must appear in exactly
    // this sequence.
    ASSERT_EQ(knob.getNumChildComponents(), (int)stacking.size());
    for (size_t i = 0; i < stacking.size(); ++i)
        EXPECT_EQ(knob.getChildComponent((int)i), stacking[i]) << i;

    EXPECT_TRUE(knob.rotarySlider.isVisible());
    EXPECT_TRUE(knob.nameLabel.isVisible());
    for (auto* hidden : std::initializer_list<juce::Component*>{
             &knob.valueLabel, &knob.amountSlider, &knob.amountLabel, &knob.editNameButton,
             &knob.bipolarButton})
        EXPECT_FALSE(hidden->isVisible());
    // The name opens for editing only through its button, while the value label opens on a single
    // click.
    EXPECT_FALSE(knob.nameLabel.isEditableOnSingleClick());
    EXPECT_TRUE(knob.valueLabel.isEditableOnSingleClick());
    EXPECT_EQ(knob.editNameButton.getButtonText(), "E");
    EXPECT_EQ(knob.bipolarButton.getButtonText(), "P");
}

namespace
{
// A 60 x 100 knob on the processor's buffer size, in a window a test can move the mouse over.
class BoundKnob : public ::testing::Test
{
protected:
    BoundKnob()
    {
        knob.setBounds(0, 0, 60, 100);
        // Built after the bounds are set; the attachment keeps the slider and the parameter in
        // step from here on.
        attachment =
            std::make_unique<tvrn::BetterSliderParameterAttachment>(parameter, knob.rotarySlider);
    }

    bool showsOnly(const juce::Label& label) const
    {
        // Adding the three visibility flags counts the visible labels, so the given label must be
        // the only one shown.
        return label.isVisible() && knob.nameLabel.isVisible() + knob.valueLabel.isVisible() +
                                            knob.amountLabel.isVisible() ==
                                        1;
    }

    // Converts the normalised value to plain units, milliseconds here.
    float plainValue() const { return parameter.convertFrom0to1(parameter.getValue()); }

    void openValueEditor()
    {
        // Hovering the name first makes the value label visible so the click can reach it.
        window.moveToCentreOf(knob.nameLabel);
        window.click(knob.valueLabel);
        ASSERT_TRUE(knob.valueLabel.isBeingEdited());
    }

    void typeIntoValueEditor(const juce::String& text, const juce::KeyPress& key)
    {
        auto* editor = knob.valueLabel.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        // Sets the text without a change notification; the key press then commits it or cancels
        // it.
        editor->setText(text, false);
        editor->keyPressed(key);
        // The editor hands Return and Escape on through a message.
        ASSERT_TRUE(dispatchMessagesUntil([this] { return !knob.valueLabel.isBeingEdited(); }));
    }

    // Declared first so the parameter reference below binds to a live processor; the window comes
    // last so it wraps a knob already built.
    TalvoreenPluginAudioProcessor processor;
    juce::RangedAudioParameter& parameter = *processor.parameterRegistry.bufferSize;
    Knob knob{"Buffer Size"};
    std::unique_ptr<tvrn::BetterSliderParameterAttachment> attachment;
    HeadlessWindow window{knob};
};
} // namespace

TEST_F(BoundKnob, HoveringTheNameShowsTheValueUntilThePointerLeaves)
{
    EXPECT_TRUE(showsOnly(knob.nameLabel));

    window.moveToCentreOf(knob.nameLabel);
    EXPECT_TRUE(showsOnly(knob.valueLabel));
    // The default of 500 shows with two decimals and its unit.
    EXPECT_EQ(knob.valueLabel.getText(), "500.00ms");

    window.moveToCentreOf(knob.rotarySlider);
    EXPECT_TRUE(showsOnly(knob.nameLabel));
}

TEST_F(BoundKnob, TypedValuesWithOrWithoutTheUnitSetTheParameter)
{
    for (const auto* text : {"250", "250ms", "250 ms"})
    {
        SCOPED_TRACE(text);
        // Every round starts again from the default, 500.
        parameter.setValueNotifyingHost(parameter.getDefaultValue());
        openValueEditor();
        // The highlight covers all eight characters of 500.00ms, so typing replaces the whole
        // text.
        EXPECT_EQ(knob.valueLabel.getCurrentTextEditor()->getHighlightedRegion(),
                  juce::Range<int>(0, 8));

        // The editor stays open while the pointer wanders off.
        window.leave();
        EXPECT_TRUE(knob.valueLabel.isBeingEdited());

        typeIntoValueEditor(text, juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(showsOnly(knob.nameLabel));
        // The typed value reaches the parameter through messages, so the check polls until it
        // lands.
        EXPECT_TRUE(dispatchMessagesUntil([this] { return plainValue() == 250.0f; }));
        EXPECT_EQ(knob.valueLabel.getText(), "250.00ms");
    }
}

TEST_F(BoundKnob, ATypedValueOutsideTheRangeShowsTheNearestLegalValueAtOnce)
{
    openValueEditor();
    typeIntoValueEditor("99999", juce::KeyPress(juce::KeyPress::returnKey));
    // 5000 is the largest legal value; the label shows it before the parameter settles.
    EXPECT_EQ(knob.valueLabel.getText(), "5000.00ms");
    EXPECT_TRUE(dispatchMessagesUntil([this] { return plainValue() == 5000.0f; }));
}

TEST_F(BoundKnob, CancellingAnEditKeepsTheValueAndShowsTheName)
{
    openValueEditor();
    window.leave();
    // Escape drops the typed 250, leaving the parameter at 500.
    typeIntoValueEditor("250", juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(showsOnly(knob.nameLabel));
    EXPECT_EQ(plainValue(), 500.0f);
}

TEST_F(BoundKnob, AutomationUpdatesTheValueTextWithoutShowingIt)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(1000.0f));
    EXPECT_EQ(knob.valueLabel.getText(), "1000.00ms");
    // Automation rewrites the value text but does not reveal it.
    EXPECT_TRUE(showsOnly(knob.nameLabel));
}

TEST_F(BoundKnob, DraggingShowsTheValueAndReleasingTheName)
{
    const auto centre = knob.rotarySlider.getLocalBounds().toFloat().getCentre();
    // Dragging up 40 pixels raises the value.
    window.drag(knob.rotarySlider, centre, centre.translated(0.0f, -40.0f));
    EXPECT_TRUE(showsOnly(knob.valueLabel));
    EXPECT_GT(plainValue(), 500.0f);
    window.release();
    EXPECT_TRUE(showsOnly(knob.nameLabel));
}

TEST_F(BoundKnob, DraggingTheAmountShowsItInAColourBetweenTheTextAndTheSlider)
{
    const juce::Colour kindColour{0xff69f1ff};
    knob.amountSlider.setColour(juce::Slider::rotarySliderFillColourId, kindColour);
    knob.amountSlider.setVisible(true);

    const auto centre = knob.amountSlider.getLocalBounds().toFloat().getCentre();
    window.drag(knob.amountSlider, centre, centre.translated(0.0f, -20.0f));
    EXPECT_TRUE(showsOnly(knob.amountLabel));
    EXPECT_GT(knob.amountSlider.getValue(), 0.0);
    EXPECT_EQ(knob.amountLabel.findColour(juce::Label::textColourId),
              kindColour.interpolatedWith(knob.findColour(juce::Label::textColourId), 0.5f));
    // The amount slider has no attachment here, so dragging it leaves the parameter at 500.
    EXPECT_EQ(plainValue(), 500.0f);

    window.release();
    EXPECT_TRUE(showsOnly(knob.nameLabel));
}

TEST_F(BoundKnob, DoubleClickResetsToTheDefaultInOneGesture)
{
    // Starting away from the default ensures that the reset changes something.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(1234.0f));
    ParameterRecorder recorder(parameter);

    window.doubleClick(knob.rotarySlider);

    EXPECT_EQ(plainValue(), 500.0f);
    EXPECT_TRUE(showsOnly(knob.nameLabel));
    // Each press opens and closes a drag of its own; only the reset carries a value.
    const auto events = recorder.events();
    ASSERT_GE(events.size(), 3u);
    const std::vector<std::string> last(events.end() - 3, events.end());
    // The reset must form one whole gesture, begin, the default value, end, at the very end of the
    // record.
    EXPECT_EQ(last,
              (std::vector<std::string>{"begin", valueEvent(parameter.getDefaultValue()), "end"}));
    // Exactly one value event overall: the clicks before the reset open and close gestures that
    // carry no value.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e != "begin" && e != "end"; }),
              1);
}

TEST_F(BoundKnob, EditNameButtonOpensTheNameForEditing)
{
    knob.editNameButton.setVisible(true);
    window.moveToCentreOf(knob.nameLabel);
    window.click(knob.editNameButton);
    // The button opens the name itself, and the name stays shown even though the pointer hovered
    // it.
    EXPECT_TRUE(knob.nameLabel.isBeingEdited());
    EXPECT_TRUE(knob.nameLabel.isVisible());
    EXPECT_FALSE(knob.valueLabel.isVisible());
    EXPECT_FALSE(knob.amountLabel.isVisible());
}

TEST_F(BoundKnob, BipolarButtonTogglesOnEachClick)
{
    knob.bipolarButton.setVisible(true);
    window.click(knob.bipolarButton);
    EXPECT_TRUE(knob.bipolarButton.getToggleState());
    window.click(knob.bipolarButton);
    EXPECT_FALSE(knob.bipolarButton.getToggleState());
}

TEST_F(BoundKnob, PaintingHandsTheAmountColourToTheModulationArc)
{
    knob.amountSlider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xff70a6ff));
    paintToImage(knob);
    // The colour is handed over only while painting, so nothing would be set without the paint.
    EXPECT_EQ(knob.rotarySlider.modulationColour, juce::Colour(0xff70a6ff));
}
