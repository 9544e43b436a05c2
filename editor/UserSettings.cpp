/*
 * Tells the settings base class where and how to store the per-user file, then reads the editor
 * scale from it as a factor, held to the scale buttons' percentage range.
 */
#include "UserSettings.h"

UserSettings::UserSettings()
{
    juce::PropertiesFile::Options settings;
    settings.applicationName = "Talvoreen";
    settings.filenameSuffix = "config";
    settings.folderName = settings.applicationName.toLowerCase();
    settings.osxLibrarySubFolder = "Application Support";
    settings.storageFormat = juce::PropertiesFile::storeAsXML;
    // Changes are saved after a 3-second delay rather than on every set.
    settings.millisecondsBeforeSaving = 3000;
    settings.commonToAllUsers = false;
    settings.ignoreCaseOfKeyNames = false;
    settings.doNotSave = false;
    settings.processLock = nullptr;
    setStorageParameters(settings);
}

float UserSettings::getEditorScale()
{
    auto* file = getUserSettings();
    if (file == nullptr)
        return 1.0f;

    // An edited file must never give an empty or a giant window.
    const auto percent = juce::jlimit(smallestScalePercent, largestScalePercent,
                                      file->getIntValue(editorScaleKey, 100));
    return static_cast<float>(percent) / 100.0f;
}

int UserSettings::scalePercent(float factor)
{
    // Rounding rather than truncating keeps float error from losing a percent: 0.29f * 100 is just
    // under 29, so it is stored as 29, not 28.
    return juce::roundToIntAccurate(factor * 100.0f);
}
