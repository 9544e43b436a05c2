/*
 * Makes the editor pick up a chosen scale by pointing HOME at a fresh private folder and writing
 * the scale there through the plug-in's own settings class. create makes the folder, redirects
 * HOME (and XAUTHORITY when it was unset), then stores the scale. Each change is recorded in a
 * member flag so the destructor undoes only what happened. A failed create returns null after HOME
 * may already have moved, so the destructor also runs on that path and restores it.
 */
#include "ScaleOverride.h"

#include "UserSettings.h"

#include <cstdlib>

namespace
{
juce::File makeTemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used. mkdtemp rewrites the six X's in place, so the pattern must
    // be a mutable buffer.
    auto pattern = juce::File(tmp != nullptr && *tmp == '/' ? tmp : "/tmp")
                       .getChildFile("talvoreen-host-home-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // An empty File means failure, which create checks.
    return mkdtemp(pattern.data()) != nullptr ? juce::File(pattern) : juce::File();
}

// The settings file written by the plug-in's own settings class, so that it lies where and looks
// as the plug-in expects.
bool storeScale(int percent)
{
    UserSettings settings;
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return false;
    file->setValue(UserSettings::editorScaleKey, percent);
    return file->saveIfNeeded();
}
} // namespace

std::unique_ptr<ScaleOverride> ScaleOverride::create(int percent, juce::String& error)
{
    std::unique_ptr<ScaleOverride> scale(new ScaleOverride());
    scale->folder = makeTemporaryFolder();
    if (scale->folder == juce::File())
    {
        error = "cannot make a temporary folder for the editor's settings";
        return nullptr;
    }

    if (const char* home = std::getenv("HOME"))
        scale->previousHome = juce::String::fromUTF8(home);
    // Without XAUTHORITY, X libraries look for the display's key in HOME; keep it reachable.
    if (scale->previousHome && std::getenv("XAUTHORITY") == nullptr)
    {
        const auto keys = juce::File(*scale->previousHome).getChildFile(".Xauthority");
        setenv("XAUTHORITY", keys.getFullPathName().toRawUTF8(), 1);
        scale->xauthoritySet = true;
    }
    setenv("HOME", scale->folder.getFullPathName().toRawUTF8(), 1);
    scale->homeChanged = true;

    if (!storeScale(percent))
    {
        error = "cannot write the editor's settings into " + scale->folder.getFullPathName();
        return nullptr;
    }
    return scale;
}

ScaleOverride::~ScaleOverride()
{
    // If HOME was unset before create, it is unset again rather than set to an empty value.
    if (homeChanged && previousHome)
        setenv("HOME", previousHome->toRawUTF8(), 1);
    else if (homeChanged)
        unsetenv("HOME");
    // XAUTHORITY is removed only when create set it, so a value the caller already had stays.
    if (xauthoritySet)
        unsetenv("XAUTHORITY");
    if (folder != juce::File())
        folder.deleteRecursively();
}
