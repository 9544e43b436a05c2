/*
 * Loads a VST3 bundle through JUCE's VST3 hosting, but first runs its own checks in order: the
 * bundle exists, it is a *.vst3 directory, it holds a module for this machine, and that module
 * opens with dlopen and exports GetPluginFactory. The first check that fails ends loading and
 * leaves a one-line reason, prefixed with the bundle's path, in the caller's error string. Only
 * after all of them pass does JUCE scan the module and create its first plug-in description.
 */
#include "BundleLoader.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace
{
// Tells why a module is unusable before JUCE's scanner, which only reports that it found nothing,
// tries it. Empty when the module loads and has a factory entry point.
juce::String moduleProblem(const juce::File& module)
{
    // The module is opened here only to test it, with its symbols kept local, and it is closed
    // again right after the entry point lookup.
    void* handle = dlopen(module.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        return "the module cannot be loaded: " +
               juce::String(reason != nullptr ? reason : "unknown reason");
    }
    const bool hasFactory = dlsym(handle, "GetPluginFactory") != nullptr;
    dlclose(handle);
    return hasFactory ? juce::String() : "the module has no GetPluginFactory entry point";
}
} // namespace

juce::File BundleLoader::moduleFile(const juce::File& bundle)
{
    struct utsname machine
    {
    };
    // When uname fails, the machine name falls back to x86_64; for example, Synth.vst3 on x86_64
    // gives Contents/x86_64-linux/Synth.so.
    const juce::String architecture = uname(&machine) == 0 ? machine.machine : "x86_64";

    return bundle.getChildFile("Contents")
        .getChildFile(architecture + "-linux")
        .getChildFile(bundle.getFileNameWithoutExtension() + ".so");
}

std::unique_ptr<juce::AudioPluginInstance>
BundleLoader::load(const juce::File& bundle, juce::String& error, double sampleRate, int blockSize)
{
    const auto path = bundle.getFullPathName();

    // JUCE's scanner takes anything named *.vst3 and fails quietly; say what is wrong first.
    if (!bundle.exists())
    {
        error = path + ": no such file or directory";
        return nullptr;
    }
    if (!bundle.isDirectory() || !bundle.hasFileExtension(".vst3"))
    {
        error = path + ": not a VST3 bundle (a directory named *.vst3)";
        return nullptr;
    }
    const auto module = moduleFile(bundle);
    if (!module.existsAsFile())
    {
        error = path + ": the bundle has no module for this machine (" +
                module.getRelativePathFrom(bundle) + ")";
        return nullptr;
    }
    if (const auto problem = moduleProblem(module); problem.isNotEmpty())
    {
        error = path + ": " + problem;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // A module that loads and has a factory can still list nothing, so an empty list gets its own
    // message.
    format.findAllTypesForFile(types, path);
    if (types.isEmpty())
    {
        error = path + ": the module's factory offers no plug-in";
        return nullptr;
    }

    juce::String creationError;
    // Only the first description the factory offers is instantiated, at the requested sample rate
    // and block size.
    auto instance =
        format.createInstanceFromDescription(*types[0], sampleRate, blockSize, creationError);
    if (instance == nullptr)
    {
        error = path + ": the plug-in could not be created" +
                (creationError.isEmpty() ? juce::String() : ": " + creationError);
        return nullptr;
    }
    return instance;
}
