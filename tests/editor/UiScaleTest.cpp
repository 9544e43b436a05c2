/*
 * Tests the editor's window scaling. It checks a pure bounds calculation from scale, work area and
 * pixel density, and the mapping from button factors to stored percentages. It then opens real
 * editors through EditorFixture against a settings file that the fixture's home object writes and
 * reads. The content stays at the 700 x 900 design size and is scaled by a transform, so the
 * window size and the transform's mat00 move together.
 */
#include "EditorFixture.h"
#include "HeadlessWindow.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

TEST(UiScale, WindowBoundsForAScale)
{
    // One bounds query: the scale asked for, the display's work area if there is one, its dpi,
    // whether the host measures in unscaled pixels, and the window expected at the origin.
    struct Case
    {
        const char* name;
        float scale;
        std::optional<juce::Rectangle<int>> workArea;
        double dpi;
        bool unscaledHost;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> roomy{0, 0, 2560, 1600};
    // Worked case: at 200 % the design size 700 x 900 wants 1400 x 1800, and the limit is 90 % of
    // 1920 x 1040, that is 1728 x 936. The height decides, 936 / 1800 = 0.52, and 1400 x 0.52 =
    // 728.
    const Case cases[] = {
        {"design size", 1.0f, roomy, 96.0, false, {0, 0, 700, 900}},
        {"just fits 90 % of 778 x 1000",
         1.0f,
         juce::Rectangle<int>(0, 0, 778, 1000),
         96.0,
         false,
         {0, 0, 700, 900}},
        {"200 % on 1920 x 1040",
         2.0f,
         juce::Rectangle<int>(0, 0, 1920, 1040),
         96.0,
         false,
         {0, 0, 728, 936}},
        {"70 %", 0.7f, roomy, 96.0, false, {0, 0, 490, 630}},
        {"135 %", 1.35f, roomy, 96.0, false, {0, 0, 945, 1215}},
        {"no display, no limit", 2.0f, std::nullopt, 96.0, false, {0, 0, 1400, 1800}},
        {"dpi ignored elsewhere",
         2.0f,
         juce::Rectangle<int>(0, 0, 1920, 1040),
         144.0,
         false,
         {0, 0, 728, 936}},
        // Limit 1728 x 936 shrinks by 96/144 to 1152 x 624: k = 624 / 1800.
        {"host in unscaled pixels at 144 dpi",
         2.0f,
         juce::Rectangle<int>(0, 0, 1920, 1040),
         144.0,
         true,
         {0, 0, 485, 624}},
        {"an offset work area only limits the size",
         1.0f,
         juce::Rectangle<int>(1920, 40, 1920, 1040),
         96.0,
         false,
         {0, 0, 700, 900}},
    };
    for (const auto& c : cases)
    {
        // Each case is labelled with its name, so a failure says which one broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TalvoreenPluginAudioProcessorEditor::computeWindowBounds(c.scale, c.workArea,
                                                                           c.dpi, c.unscaledHost),
                  c.expected);
    }
}

TEST(UiScale, StoredPercentagesForTheButtons)
{
    // Each scale button's factor paired with the whole percentage written to the settings.
    for (const auto& [factor, percent] :
         {std::pair{0.5f, 50}, {0.7f, 70}, {1.0f, 100}, {1.35f, 135}, {1.5f, 150}, {2.0f, 200}})
        EXPECT_EQ(UserSettings::scalePercent(factor), percent);
}

namespace
{
class UiScaleEditor : public ::testing::Test, public EditorFixture
{
protected:
    // Finds a scale button by its label among the editor's owned components. Throwing when none
    // matches makes a missing label fail the test instead of leaving a reference to nothing.
    juce::TextButton& scaleButton(const juce::String& text) const
    {
        for (auto* component : editor->ownedComponents)
            if (auto* button = dynamic_cast<juce::TextButton*>(component))
                if (button->getButtonText() == text)
                    return *button;
        throw std::runtime_error("no button " + text.toStdString());
    }
};
} // namespace

// With no stored scale the editor opens at 100 %: design size, untransformed content and a window
// the user cannot resize.
TEST_F(UiScaleEditor, OpensAtTheDesignSizeWithoutASettingsFile)
{
    open();
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 700, 900));
    EXPECT_TRUE(editor->content.getTransform().isIdentity());
    EXPECT_FALSE(editor->isResizable());
}

TEST_F(UiScaleEditor, OpensAtTheStoredScaleTakenIntoTheButtonsRange)
{
    struct Case
    {
        int stored;
        int width, height;
    };
    // Stored values outside the buttons' range clamp to its ends: 10, 0 and -20 open at 50 % (350
    // x 450), and 5000 opens at 200 % (1400 x 1800).
    for (const auto& c : {Case{70, 490, 630}, Case{135, 945, 1215}, Case{10, 350, 450},
                          Case{0, 350, 450}, Case{-20, 350, 450}, Case{5000, 1400, 1800}})
    {
        SCOPED_TRACE(c.stored);
        home.storeScalePercent(c.stored);
        open();
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        // The content keeps its design bounds and the transform carries the scale, for example 630
        // / 900 = 0.7.
        EXPECT_FLOAT_EQ(editor->content.getTransform().mat00, float(c.height) / 900.0f);
        EXPECT_EQ(editor->content.getBounds(), juce::Rectangle<int>(0, 0, 700, 900));
        // Destroys the editor, so the next case opens a fresh one that reads the newly stored
        // value.
        editor.reset();
    }
}

TEST_F(UiScaleEditor, AButtonScalesTheWindowAndClosingSoonAfterStillSaves)
{
    open();
    // No OpenGL without a display.
    editor->openGLContext.detach();
    HeadlessWindow window(*editor);
    window.click(scaleButton("70%"));
    EXPECT_EQ(editor->getBounds().withZeroOrigin(), juce::Rectangle<int>(0, 0, 490, 630));
    EXPECT_FLOAT_EQ(editor->content.getTransform().mat00, 0.7f);

    window.click(scaleButton("135%"));
    EXPECT_EQ(editor->getHeight(), 1215);
    // Destroying the editor right after the click must still leave 135 in the settings file.
    editor.reset();
    EXPECT_EQ(home.storedScalePercent(), 135);
}

TEST_F(UiScaleEditor, TwoEditorsShareOneSettingsInstance)
{
    open();
    TalvoreenPluginAudioProcessor otherProcessor;
    auto other = std::make_unique<TalvoreenPluginAudioProcessorEditor>(otherProcessor);
    // Both editors hold the same settings object, compared by address.
    EXPECT_EQ(&*editor->userSettings, &*other->userSettings);

    // A value set through one editor must still be seen by the other after the first is gone, and
    // it must reach the file once the last editor is destroyed.
    editor->userSettings->getUserSettings()->setValue(UserSettings::editorScaleKey, 150);
    editor.reset();
    EXPECT_EQ(other->userSettings->getEditorScale(), 1.5f);
    other.reset();
    EXPECT_EQ(home.storedScalePercent(), 150);
}

TEST_F(UiScaleEditor, ARestoredStateReappliesTheStoredScale)
{
    open();
    home.storeScalePercent(50);
    // The file now says 50 % and the shared settings reload it; the state round trip below must
    // then resize the editor to 350 wide.
    editor->userSettings->getUserSettings()->reload();
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), (int)state.getSize());
    // The resize arrives through the message loop, so messages are dispatched until the width
    // shows it.
    EXPECT_TRUE(dispatchMessagesUntil([this] { return editor->getWidth() == 350; }));
}
