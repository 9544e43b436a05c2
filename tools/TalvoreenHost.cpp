// talvoreen-host: a headless VST3 host for checking the built plug-in bundle without a DAW.

#include "BundleLoader.h"
#include "PluginListing.h"

#include <iostream>

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usage = R"(usage: talvoreen-host COMMAND [ARGUMENTS]

commands:
  list BUNDLE.vst3 [--json]   load the bundle as a DAW would and print the plug-in's description,
                              buses, accepted layouts, programs and parameters (as JSON with --json)
  --help                      print this text

exit status: 0 on success, 1 when the bundle cannot be loaded, 2 on bad arguments
)";

int fail(int status, const juce::String& message)
{
    std::cerr << "talvoreen-host: " << message << std::endl;
    return status;
}

struct Arguments
{
    juce::StringArray positional;
    juce::StringArray flags;
};

// Splits arguments into flags and positional ones; any flag outside `knownFlags` is an error.
bool parse(const juce::StringArray& args, const juce::StringArray& knownFlags, Arguments& parsed,
           juce::String& error)
{
    for (const auto& arg : args)
    {
        if (!arg.startsWith("-"))
            parsed.positional.add(arg);
        else if (knownFlags.contains(arg))
            parsed.flags.addIfNotAlreadyThere(arg);
        else
        {
            error = "unknown option " + arg.quoted();
            return false;
        }
    }
    return true;
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

int list(const juce::StringArray& args)
{
    Arguments parsed;
    juce::String error;
    if (!parse(args, {"--json"}, parsed, error))
        return fail(exitUsage, "list: " + error + " (see --help)");
    if (parsed.positional.size() != 1)
        return fail(exitUsage, "list: expected one bundle path (see --help)");

    auto plugin = BundleLoader::load(fileArgument(parsed.positional[0]), error);
    if (plugin == nullptr)
        return fail(exitFailure, error);

    const auto listing = PluginListing::describe(*plugin);
    if (parsed.flags.contains("--json"))
        std::cout << juce::JSON::toString(listing) << std::endl;
    else
        std::cout << PluginListing::toText(listing);
    return 0;
}

struct Command
{
    const char* name;
    int (*run)(const juce::StringArray& args);
};

constexpr Command commands[] = {
    {"list", list},
};
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.isEmpty())
        return fail(exitUsage, "no command given (see --help)");

    for (const auto& command : commands)
    {
        if (args[0] == command.name)
        {
            // JUCE's hosting needs the message manager; this thread is its message thread.
            juce::ScopedJuceInitialiser_GUI juce;
            args.remove(0);
            return command.run(args);
        }
    }
    return fail(exitUsage, "unknown command " + args[0].quoted() + " (see --help)");
}
