#pragma once

#include <juce_core/juce_core.h>

// The bundle this build tree produced: .../Talvoreen.vst3, three levels above its module
// (.../Talvoreen.vst3/Contents/<machine>-linux/Talvoreen.so).
inline juce::File builtBundle()
{
    return juce::File(TALVOREEN_VST3_MODULE)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory();
}
