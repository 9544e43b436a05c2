/*
 * Checks what a BetterSliderParameterAttachment gives a slider bound to one of the processor's
 * host parameters: its text with the parameter's unit, text read back through the parameter and
 * held to its range, a proportion equal to the normalised value, and a default on double-click. It
 * also checks the traffic the other way. Only real changes reach the host, framed by a gesture
 * during drags. Automation from another thread lands on the message thread and is not echoed back.
 * An attachment built off the message thread leaves the parameter alone.
 */
#include "BetterSliderParameterAttachment.h"
#include "EditorTestSupport.h"
#include "MessageLoop.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
// Each test gets a fresh processor, so every parameter starts at its default.
class SliderAttachment : public ::testing::Test
{
protected:
    TalvoreenPluginAudioProcessor processor;
    ParameterRegistry& registry = processor.parameterRegistry;
    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
};
} // namespace

TEST_F(SliderAttachment, TextsAreTheParametersWithItsUnit)
{
    struct Case
    {
        juce::RangedAudioParameter* parameter;
        const char* text;
    };
    // Expected texts at each parameter's default, with the unit appended as the slider's suffix.
    const Case cases[] = {
        {registry.bufferSize, "500.00ms"},
        {registry.gainDbDry, "0.00dB"},
        {registry.streams[0].interOnsetSeconds, "0.1000s"},
        {registry.streams[0].balance, "0.5000"},
        {registry.grainCountLimit, "60"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameter->getParameterID());
        // A slider of its own per case, so no case inherits another's text functions or range.
        juce::Slider s;
        tvrn::BetterSliderParameterAttachment attachment(*c.parameter, s);
        EXPECT_EQ(s.getTextFromValue(s.getValue()), c.text);
        EXPECT_EQ(s.getTextValueSuffix(), c.parameter->getLabel());
    }
}

TEST_F(SliderAttachment, TextIsReadThroughTheParameterAndLimitedToItsRange)
{
    tvrn::BetterSliderParameterAttachment attachment(*registry.bufferSize, slider);
    EXPECT_EQ(slider.getValueFromText("250"), 250.0);
    EXPECT_EQ(slider.getValueFromText("250ms"), 250.0);
    EXPECT_EQ(slider.getValueFromText("250 ms"), 250.0);
    // Out-of-range text is clamped: 99999 to the 5000 maximum and -7 to the 10 minimum.
    EXPECT_EQ(slider.getValueFromText("99999"), 5000.0);
    EXPECT_EQ(slider.getValueFromText("-7"), 10.0);
    // The result is the float the parameter's conversion yields, rounded to two decimals, then
    // widened to double.
    EXPECT_EQ(slider.getValueFromText("12.3456"), static_cast<double>(12.35f));
}

TEST_F(SliderAttachment, SliderProportionIsTheParametersNormalisedValue)
{
    // Mixed kinds of parameter (time, integer count, gain, frequency), so skewed and stepped
    // ranges are both covered.
    for (auto* parameter : {(juce::RangedAudioParameter*)registry.bufferSize,
                            (juce::RangedAudioParameter*)registry.grainCountLimit,
                            (juce::RangedAudioParameter*)registry.streams[1].increment,
                            (juce::RangedAudioParameter*)registry.streams[1].interOnsetSeconds,
                            (juce::RangedAudioParameter*)registry.gainDbGranulator,
                            (juce::RangedAudioParameter*)registry.randomizers[0].freq})
    {
        SCOPED_TRACE(parameter->getParameterID());
        juce::Slider s;
        tvrn::BetterSliderParameterAttachment attachment(*parameter, s);
        for (auto normalised : {0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f})
        {
            parameter->setValueNotifyingHost(normalised);
            // The proportion matches only within 1e-6 because it is recomputed in double from the
            // slider's range.
            EXPECT_NEAR(s.valueToProportionOfLength(s.getValue()), parameter->getValue(), 1e-6);
            // The plain value itself must match exactly once narrowed to float.
            EXPECT_EQ(static_cast<float>(s.getValue()),
                      parameter->convertFrom0to1(parameter->getValue()));
        }
    }
}

TEST_F(SliderAttachment, SliderLandsOnlyOnLegalValues)
{
    tvrn::BetterSliderParameterAttachment attachment(*registry.grainCountLimit, slider);
    // Proportions that fall between legal integers must still land on a whole grain count.
    for (auto proportion : {0.0, 0.0123, 0.5, 0.777, 0.999})
    {
        slider.setValue(slider.proportionOfLengthToValue(proportion), juce::sendNotificationSync);
        EXPECT_EQ(slider.getValue(), std::round(slider.getValue())) << proportion;
        EXPECT_EQ(registry.grainCountLimit->get(), static_cast<int>(slider.getValue()));
    }
}

TEST_F(SliderAttachment, DoubleClickValueIsTheDefault)
{
    // Moved away from the default first, so the check proves the return value is the default (500
    // ms), not the current value.
    registry.bufferSize->setValueNotifyingHost(0.9f);
    tvrn::BetterSliderParameterAttachment attachment(*registry.bufferSize, slider);
    EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
    EXPECT_EQ(slider.getDoubleClickReturnValue(), 500.0);
}

TEST_F(SliderAttachment, DragsAreGesturesAndOnlyChangesReachTheHost)
{
    auto& parameter = *registry.streams[0].grainPitch;
    tvrn::BetterSliderParameterAttachment attachment(parameter, slider);
    ParameterRecorder recorder(parameter);

    // Setting the slider to the value it already has must not notify the host.
    slider.setValue(slider.getValue(), juce::sendNotificationSync);
    EXPECT_TRUE(recorder.events().empty());

    {
        const juce::Slider::ScopedDragNotification drag(slider);
        // The repeated value yields one value event inside the begin/end gesture, not two.
        slider.setValue(7.0, juce::sendNotificationSync);
        slider.setValue(7.0, juce::sendNotificationSync);
    }
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{
                                     "begin", valueEvent(parameter.convertTo0to1(7.0f)), "end"}));
}

TEST_F(SliderAttachment, AutomationFromAnotherThreadMovesTheSliderOnTheMessageThread)
{
    auto& parameter = *registry.bufferFeedback;
    tvrn::BetterSliderParameterAttachment attachment(parameter, slider);
    ParameterRecorder recorder(parameter);
    // Kept separately so the listener can be removed through the same pointer it was added with.
    juce::Slider::Listener* observer = nullptr;
    struct ThreadCheck : juce::Slider::Listener
    {
        void sliderValueChanged(juce::Slider*) override
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        bool onMessageThread = false;
    } check;
    slider.addListener(&check);
    observer = &check;

    // The host thread is joined before any message is dispatched, so the slider can only move
    // through a posted message.
    std::thread host([&parameter] { parameter.setValueNotifyingHost(0.25f); });
    host.join();

    EXPECT_TRUE(dispatchMessagesUntil([this] { return slider.getValue() == 0.25; }));
    EXPECT_TRUE(check.onMessageThread);
    // The parameter is not written back.
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{valueEvent(0.25f)}));
    slider.removeListener(observer);
}

TEST_F(SliderAttachment, SliderKeepsWhatTheAttachmentGaveItAfterwards)
{
    {
        // The attachment ends with this scope.
        tvrn::BetterSliderParameterAttachment attachment(*registry.bufferSize, slider);
    }
    // The text function and range it installed outlive it.
    EXPECT_EQ(slider.getTextFromValue(250.0), "250.00ms");
    EXPECT_EQ(slider.getMaximum(), 5000.0);
    registry.bufferSize->setValueNotifyingHost(1.0f);
    dispatchPendingMessages();
    // The slider no longer follows the parameter, so it stays at the 500 ms default.
    EXPECT_EQ(slider.getValue(), 500.0);
}

// A VST3 host on Linux has the editor built on its own thread while the plug-in's message thread
// runs on: the attachment's first update then arrives later, on the message thread, behind the
// change the knob gave its slider before the attachment existed. That change is not the user's.
TEST_F(SliderAttachment, MadeOffTheMessageThreadItLeavesTheParameterAlone)
{
    juce::RangedAudioParameter& parameter = *registry.bufferSize;
    ParameterRecorder recorder(parameter);
    std::unique_ptr<tvrn::BetterSliderParameterAttachment> attachment;
    std::thread host(
        [&]
        {
            slider.setValue(parameter.getDefaultValue() + 1.0, juce::sendNotificationAsync);
            attachment = std::make_unique<tvrn::BetterSliderParameterAttachment>(parameter, slider);
        });
    host.join();

    // The attachment's first update, dispatched later, must win over the queued change made before
    // it existed.
    EXPECT_TRUE(dispatchMessagesUntil([this] { return slider.getValue() == 500.0; }));
    dispatchPendingMessages();
    EXPECT_EQ(parameter.getValue(), 0.5f);
    EXPECT_TRUE(recorder.events().empty());

    // Once settled, a user's change does reach the parameter.
    slider.setValue(250.0, juce::sendNotificationSync);
    EXPECT_EQ(parameter.convertFrom0to1(parameter.getValue()), 250.0f);
}
