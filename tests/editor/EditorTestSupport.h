/*
 * Helpers for editor tests that observe rather than drive. A listener logs a parameter's
 * notifications as strings, a function paints a component into an image, and geometry and colour
 * helpers check single pixels. valueEvent formats a value the same way the recorder does, so
 * expected event lists compare equal as strings. pointAt and pixelAt find a point on a dial and
 * read the pixel under it, and coloursMatch compares that pixel with a tolerance.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support
{

// What a parameter tells its listeners, in order: "begin", "end", or the new normalised value.
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers for the whole of its lifetime, so the watched parameter must outlive the recorder.
    explicit ParameterRecorder(juce::AudioProcessorParameter& parameterToWatch)
        : parameter(parameterToWatch)
    {
        parameter.addListener(this);
    }
    ~ParameterRecorder() override { parameter.removeListener(this); }

    std::vector<std::string> events() const
    {
        // Locked because a parameter notifies on whichever thread changes it, while the test reads
        // on its own.
        const std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        recorded.clear();
    }

private:
    void parameterValueChanged(int, float newValue) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Uses juce::String's float formatting, the same as valueEvent, so the strings match
        // exactly.
        recorded.push_back(juce::String(newValue).toStdString());
    }
    void parameterGestureChanged(int, bool starting) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(starting ? "begin" : "end");
    }

    juce::AudioProcessorParameter& parameter;
    mutable std::mutex mutex;
    std::vector<std::string> recorded;
};

inline std::string valueEvent(float normalisedValue)
{
    return juce::String(normalisedValue).toStdString();
}

// The component and its children as the software renderer draws them.
inline juce::Image paintToImage(juce::Component& component)
{
    // Sizes are clamped to 1 so a component with zero width or height still yields an image.
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()),
                      std::max(1, component.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

// The point at `radius` from `centre` in the direction `angle`: radians clockwise from 12 o'clock.
inline juce::Point<float> pointAt(juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downward. So angle 0 gives (cx, cy − r), straight up, and π/2 gives (cx + r,
    // cy), to the right.
    return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

inline juce::Colour pixelAt(const juce::Image& image, juce::Point<float> point)
{
    // Uses floor, not truncation, so −0.5 reads pixel −1 rather than 0.
    return image.getPixelAt(static_cast<int>(std::floor(point.x)),
                            static_cast<int>(std::floor(point.y)));
}

// Channel by channel within `tolerance`: blending may round a step differently from Colour.
inline ::testing::AssertionResult coloursMatch(juce::Colour actual, juce::Colour expected,
                                               int tolerance = 2)
{
    // With the default tolerance of 2, channels 128 and 130 match but 128 and 131 do not.
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.getAlpha(), expected.getAlpha()) && near(actual.getRed(), expected.getRed()) &&
        near(actual.getGreen(), expected.getGreen()) && near(actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "colour " << actual.toString() << ", expected " << expected.toString();
}

} // namespace testing_support
