#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "MessageLoop.h"
#include "SetPlain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace testing_support;

// A slider given NaN announces a change to itself for ever and the host's window hangs. Neither
// text typed into a knob nor a value sent by the host may bring one there.
namespace
{
class NonFiniteValue : public ::testing::Test, public EditorInWindow
{
protected:
    void SetUp() override { openInWindow(); }

    Knob& bufferSize() const { return knobFor(registry.bufferSize); }
    float plainValue() const { return registry.bufferSize->get(); }

    void typeIntoValueLabel(Knob& knob, const juce::String& text)
    {
        window->moveToCentreOf(knob.nameLabel);
        window->click(knob.valueLabel);
        auto* textEditor = knob.valueLabel.getCurrentTextEditor();
        ASSERT_NE(textEditor, nullptr);
        textEditor->setText(text, false);
        textEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
};
} // namespace

TEST_F(NonFiniteValue, TypedTextThatIsNoFiniteNumberChangesNothing)
{
    setPlain(registry.bufferSize, 250.0f);
    for (const auto* text : {"nan", "NaN ms", "inf", "-inf", "1e999"})
    {
        SCOPED_TRACE(text);
        ParameterRecorder recorder(*registry.bufferSize);
        {
            const HangGuard guard("the message loop after typing into a knob");
            typeIntoValueLabel(bufferSize(), text);
            ASSERT_TRUE(
                dispatchMessagesUntil([&] { return !bufferSize().valueLabel.isBeingEdited(); }));
            dispatchPendingMessages();
        }
        EXPECT_EQ(bufferSize().rotarySlider.getValue(), 250.0);
        EXPECT_EQ(plainValue(), 250.0f);
        EXPECT_EQ(bufferSize().valueLabel.getText(), "250.00ms");
        EXPECT_TRUE(recorder.events().empty()) << "nothing reaches the host";
    }

    // A finite number beyond the range still takes the nearest end.
    typeIntoValueLabel(bufferSize(), "1e30");
    EXPECT_TRUE(dispatchMessagesUntil([this] { return plainValue() == 5000.0f; }));
}

// JUCE's float parameters take an infinity as an end of their range; NaN passes through them.
TEST_F(NonFiniteValue, NaNFromTheHostShowsTheDefault)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    setPlain(registry.bufferSize, 250.0f);
    {
        const HangGuard guard("the message loop after a host sent NaN");
        // As a host's automation does, from a thread of its own.
        std::thread host([&] { registry.bufferSize->setValueNotifyingHost(nan); });
        host.join();
        EXPECT_TRUE(dispatchMessagesUntil(
            [this] { return bufferSize().rotarySlider.getValue() == 500.0; }));
        dispatchPendingMessages();
    }
    EXPECT_EQ(bufferSize().valueLabel.getText(), "500.00ms");

    // Set on the message thread, the slider hears of it at once.
    const HangGuard guard("the message loop after NaN on the message thread");
    setPlain(registry.gainDbDry, -6.0f);
    registry.gainDbDry->setValueNotifyingHost(nan);
    EXPECT_EQ(knobFor(registry.gainDbDry).rotarySlider.getValue(), 0.0);
    dispatchPendingMessages();
    EXPECT_EQ(knobFor(registry.gainDbDry).rotarySlider.getValue(), 0.0);
}
