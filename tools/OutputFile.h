#pragma once

#include <juce_core/juce_core.h>

// Checks made before any work starts, so that a run that cannot save its result fails at once.
class OutputFile
{
public:
    // Empty when `file` can be created or replaced; otherwise a one-line reason.
    static juce::String whyNotWritable(const juce::File& file);
};
