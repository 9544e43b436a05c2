/*
 * Loads and saves the host's plug-in state blocks. read accepts a file only if its bytes decode,
 * through JUCE's binary XML format, into the VST3 state element the host writes. write first
 * checks the destination with OutputFile, then replaces it through a hidden temporary file beside
 * it.
 */
#include "StateFile.h"

#include "OutputFile.h"

namespace
{
// JUCE's VST3 hosting saves an XML element of this name, with the component's state in a child
// "IComponent", through AudioProcessor::copyXmlToBinary.
bool isHostedVst3State(const juce::MemoryBlock& state)
{
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    return xml != nullptr && xml->hasTagName("VST3PluginState") &&
           xml->getChildByName("IComponent") != nullptr;
}
} // namespace

bool StateFile::read(const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (!file.exists())
    {
        error = path + ": no such file";
        return false;
    }
    // A directory is reported as unreadable, not as missing.
    if (file.isDirectory() || !file.loadFileAsData(state))
    {
        error = path + ": cannot be read";
        return false;
    }
    if (!isHostedVst3State(state))
    {
        error = path + ": not a plug-in state saved by talvoreen-host";
        return false;
    }
    return true;
}

bool StateFile::write(const juce::File& file, const juce::MemoryBlock& state, juce::String& error)
{
    if (const auto problem = OutputFile::whyNotWritable(file); problem.isNotEmpty())
    {
        error = problem;
        return false;
    }

    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    // On either failure the temporary copy is deleted when `temporary` goes out of scope, so no
    // stray hidden file remains.
    if (!temporary.getFile().replaceWithData(state.getData(), state.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
    {
        error = file.getFullPathName() + ": cannot be written";
        return false;
    }
    return true;
}
