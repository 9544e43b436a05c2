// talvoreen-host list: the plug-in as a host sees it.
#include "Commands.h"
#include "PluginListing.h"
#include "PluginSetup.h"

#include <iostream>

using namespace CommandLine;

int listCommand(const juce::StringArray& args)
{
    Arguments parsed;
    juce::String error;
    if (!parseCommand("list", args, {{"--json"}, {"--state-in", "--state-out"}, {}, {}}, parsed,
                      error))
        return fail(exitUsage, error);
    if (!checkOutputs(parsed, {"--state-out"}, error))
        return fail(exitFailure, error);

    // Listing processes no audio, so a fixed 48000 Hz rate and 512-frame block are enough to load
    // the plug-in.
    auto plugin = PluginSetup::load(parsed, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail(exitFailure, error);

    const auto listing = PluginListing::describe(*plugin);
    // The state is saved after describing and before anything is printed, so a failed save prints
    // no listing.
    if (!PluginSetup::saveState(*plugin, parsed, error))
        return fail(exitFailure, error);

    // --json prints the listing as one JSON line; otherwise it prints readable text.
    if (parsed.flags.contains("--json"))
        std::cout << juce::JSON::toString(listing) << std::endl;
    else
        std::cout << PluginListing::toText(listing);
    return 0;
}
