#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Shows the plug-in's editor at a chosen scale without touching the user's own settings: while it
// lives, HOME names a temporary folder holding a per-user settings file with that scale, which is
// where the plug-in reads its scale from. The environment is the whole process's: make it before
// the plug-in is loaded and starts threads of its own, and end it once the plug-in is gone.
class ScaleOverride
{
public:
    // Nothing with a one-line reason when the folder or the file cannot be made.
    static std::unique_ptr<ScaleOverride> create(int percent, juce::String& error);

    // HOME (and XAUTHORITY) back as they were; the folder is removed.
    ~ScaleOverride();

private:
    ScaleOverride() = default;

    juce::File folder;
    bool homeChanged = false;
    std::optional<juce::String> previousHome;
    bool xauthoritySet = false;

    JUCE_DECLARE_NON_COPYABLE(ScaleOverride)
};
