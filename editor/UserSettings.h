#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file, shared by every open editor of the process: it holds the editor
// scale, which belongs to the user rather than to a project.
class UserSettings : public juce::ApplicationProperties
{
public:
    static constexpr const char* editorScaleKey = "editor_scale_percent";
    // What the scale buttons offer; a stored percentage outside is taken to the nearest end.
    static constexpr int smallestScalePercent = 50;
    static constexpr int largestScalePercent = 200;

    UserSettings();

    // The stored scale as a factor (1.0 for 100 %), or 1.0 when no settings file can be had.
    float getEditorScale();

    // The percentage stored for a scale factor.
    static int scalePercent(float factor);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UserSettings)
};
