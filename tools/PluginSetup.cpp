/*
 * Helpers a command runs in order on the message thread. `load` reads any --state-in file before
 * loading the bundle, so a bad state file stops the run before the plug-in exists, and then
 * restores that state. `useStereo` and `applySettings` then shape the instance. `saveState` writes
 * `getStateInformation` to --state-out once the work is done. Each reports failure as false or
 * nullptr, with the reason in `error`.
 */
#include "PluginSetup.h"

#include "BundleLoader.h"
#include "ParameterSetting.h"
#include "StateFile.h"

#include <vector>

namespace PluginSetup
{
using CommandLine::fileArgument;

std::unique_ptr<juce::AudioPluginInstance>
load(const CommandLine::Arguments& parsed, double sampleRate, int blockSize, juce::String& error)
{
    juce::MemoryBlock state;
    if (parsed.has("--state-in") &&
        !StateFile::read(fileArgument(parsed.value("--state-in")), state, error))
        return nullptr;

    auto plugin =
        BundleLoader::load(fileArgument(parsed.positional[0]), error, sampleRate, blockSize);
    // A state file of zero bytes leaves the plug-in at its defaults.
    if (plugin != nullptr && state.getSize() > 0)
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return plugin;
}

bool saveState(juce::AudioPluginInstance& plugin, const CommandLine::Arguments& parsed,
               juce::String& error)
{
    if (!parsed.has("--state-out"))
        return true;
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return StateFile::write(fileArgument(parsed.value("--state-out")), state, error);
}

bool useStereo(juce::AudioPluginInstance& plugin, juce::String& error)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
    {
        error = "the plug-in has no main input and output";
        return false;
    }
    // Only bus 0 on each side is changed; any further buses keep their current sets.
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::stereo();
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::stereo();
    if (!plugin.setBusesLayout(layout))
    {
        error = "the plug-in refuses a stereo input and output";
        return false;
    }
    return true;
}

bool applySettings(juce::AudioPluginInstance& plugin, const CommandLine::Arguments& parsed,
                   juce::String& error)
{
    std::vector<ParameterSetting> settings;
    if (parsed.has("--set"))
    {
        // Every --set is resolved before any is applied, so one bad assignment leaves all
        // parameters untouched; settings of the same parameter are applied in order, so the last
        // one wins.
        for (const auto& assignment : parsed.options.at("--set"))
        {
            const auto setting = ParameterSetting::resolve(plugin, assignment, error);
            if (!setting)
                return false;
            settings.push_back(*setting);
        }
    }
    for (const auto& setting : settings)
        setting.apply();
    return true;
}
} // namespace PluginSetup
