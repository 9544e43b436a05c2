/*
 * These tests cover the note-quantize keyboard: twelve toggle keys, C to B, laid out as one
 * vertical column. The static computeKeyBounds is checked for exact rectangles at several sizes.
 * The Keyboard fixture then joins a keyboard to stream 2's grain pitch quantize parameter through
 * an attachment. That parameter works as a bit mask in which bit i stands for key i, and the tests
 * check the mask in both directions: clicks write it, and parameter changes light the keys.
 */
#include "NoteQuantizeComponent.h"
#include "EditorTestSupport.h"
#include "HeadlessWindow.h"
#include "MessageLoop.h"
#include "NoteQuantizeComponentParameterAttachment.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

using namespace testing_support;

// In a 60 by 140 area, white keys take the right half and black keys the left. Each white key is
// 140 / 7 = 20 high, stacked from C at the bottom to B at the top. A black key is centred on the
// boundary between its white neighbours: C sharp spans 110 to 130, around the C/D boundary at 120.
TEST(NoteQuantizeLayout, WhiteKeysOnTheRightBlackKeysCentredBetweenThem)
{
    const auto keys = NoteQuantizeComponent::computeKeyBounds(60.0f, 140.0f);
    const std::array<juce::Rectangle<int>, 12> expected{{
        {30, 120, 30, 20}, // C
        {0, 110, 30, 20},  // C sharp
        {30, 100, 30, 20}, // D
        {0, 90, 30, 20},   // D sharp
        {30, 80, 30, 20},  // E
        {30, 60, 30, 20},  // F
        {0, 50, 30, 20},   // F sharp
        {30, 40, 30, 20},  // G
        {0, 30, 30, 20},   // G sharp
        {30, 20, 30, 20},  // A
        {0, 10, 30, 20},   // A sharp
        {30, 0, 30, 20},   // B
    }};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i], expected[i]) << "key " << i;
}

// C spans 8.57 to 10 and grows to 8 to 10. C sharp, centred on 8.57, spans 7.86 to 9.29 and grows
// to 7 to 10. The width split at 4.5 gives white keys 4 to 9 and black keys 0 to 5.
TEST(NoteQuantizeLayout, KeysCoverWholeUnitsWhereBoundariesFallBetween)
{
    // Key height 10 / 7: every key reaches the whole units around its edges.
    const auto keys = NoteQuantizeComponent::computeKeyBounds(9.0f, 10.0f);
    EXPECT_EQ(keys[0], juce::Rectangle<int>(4, 8, 5, 2));
    EXPECT_EQ(keys[11], juce::Rectangle<int>(4, 0, 5, 2));
    EXPECT_EQ(keys[1], juce::Rectangle<int>(0, 7, 5, 3));
}

TEST(NoteQuantizeLayout, AZeroSizeGivesEmptyKeys)
{
    for (const auto& key : NoteQuantizeComponent::computeKeyBounds(0.0f, 0.0f))
        EXPECT_TRUE(key.isEmpty());
}

namespace
{
class Keyboard : public ::testing::Test
{
protected:
    // The attachment is built only after the keyboard has its bounds. The members are destroyed in
    // reverse order, so the window goes first, then the attachment, and the keyboard after them.
    Keyboard()
    {
        keyboard.setBounds(0, 0, 60, 140);
        attachment =
            std::make_unique<NoteQuantizeComponentParameterAttachment>(parameter, keyboard);
    }

    int mask() const { return registry.streams[2].grainPitchQuantize->get(); }

    // Builds a mask from the keys' toggle states with the same bit layout as the parameter, so the
    // two compare directly.
    int keysLit() const
    {
        int lit = 0;
        for (int i = 0; i < 12; ++i)
            lit |= keyboard.buttons[i]->getToggleState() ? 1 << i : 0;
        return lit;
    }

    TalvoreenPluginAudioProcessor processor;
    ParameterRegistry& registry = processor.parameterRegistry;
    juce::RangedAudioParameter& parameter = *registry.streams[2].grainPitchQuantize;
    NoteQuantizeComponent keyboard;
    std::unique_ptr<NoteQuantizeComponentParameterAttachment> attachment;
    HeadlessWindow window{keyboard};
};
} // namespace

TEST_F(Keyboard, KeysStartAsTheMaskAndJoinIntoAColumn)
{
    EXPECT_EQ(keysLit(), 0);
    for (auto* key : keyboard.buttons)
    {
        EXPECT_TRUE(key->isConnectedOnTop());
        EXPECT_TRUE(key->isConnectedOnBottom());
        EXPECT_TRUE(key->getClickingTogglesState());
        EXPECT_TRUE(key->getButtonText().isEmpty());
    }
}

TEST_F(Keyboard, ClickedKeysWriteTheMaskAsOneGestureEach)
{
    struct Case
    {
        std::vector<int> keys;
        int mask;
    };
    // Key 0 gives 1 and key 11 gives 2048. Keys 0, 4 and 7 give 1 + 16 + 128 = 145.
    const Case cases[] = {{{0}, 1}, {{11}, 2048}, {{0, 4, 7}, 145}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        // Each case starts from mask 0, so it checks only its own keys.
        parameter.setValueNotifyingHost(0.0f);
        ParameterRecorder recorder(parameter);
        for (auto key : c.keys)
            window.click(*keyboard.buttons[key]);
        EXPECT_TRUE(dispatchMessagesUntil([&] { return mask() == c.mask; }));
        dispatchPendingMessages();
        // Clicks before the message arrives merge into one update.
        EXPECT_EQ(recorder.events(),
                  (std::vector<std::string>{"begin", valueEvent(parameter.convertTo0to1(c.mask)),
                                            "end"}));
    }
}

TEST_F(Keyboard, ParameterChangesLightTheKeysWithoutWritingBack)
{
    // 4095 has all twelve bits set. Each value lights the keys at once, and the single recorded
    // event is the test's own set, which shows that the keyboard writes nothing back.
    for (int value : {2741, 4095, 0})
    {
        SCOPED_TRACE(value);
        ParameterRecorder recorder(parameter);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(static_cast<float>(value)));
        EXPECT_EQ(keysLit(), value);
        dispatchPendingMessages();
        EXPECT_EQ(recorder.events().size(), 1u);
    }
}

TEST_F(Keyboard, MessagesFromAnotherBroadcasterAreIgnored)
{
    // Key 3 is toggled without notification, so only a callback handled as the attachment's own
    // would carry it into the mask.
    keyboard.buttons[3]->setToggleState(true, juce::dontSendNotification);
    juce::ChangeBroadcaster stranger;
    attachment->changeListenerCallback(&stranger);
    EXPECT_EQ(mask(), 0);
}

TEST_F(Keyboard, KeysPaintInTheButtonColoursOfTheLookAndFeel)
{
    // Mask 1 lights only C. The pixel at (45, 130) falls in C's rectangle and the one at (45, 110)
    // in D's, so they must show the look and feel's on and off button colours.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(1.0f));
    const auto image = paintToImage(keyboard);
    const auto& lookAndFeel = keyboard.getLookAndFeel();
    EXPECT_TRUE(coloursMatch(image.getPixelAt(45, 130),
                             lookAndFeel.findColour(juce::TextButton::buttonOnColourId), 8));
    EXPECT_TRUE(coloursMatch(image.getPixelAt(45, 110),
                             lookAndFeel.findColour(juce::TextButton::buttonColourId), 8));
}
