/*
 * Gives the reason a file cannot be written, or an empty string when it can. It checks that the
 * path is not a directory, that its folder exists and is writable, and that an existing file is
 * writable.
 */
#include "OutputFile.h"

juce::String OutputFile::whyNotWritable(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
        return path + ": is a directory";
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        return path + ": no such directory " + folder.getFullPathName().quoted();
    if (!folder.hasWriteAccess())
        return path + ": the folder is not writable";
    // A file that does not exist yet passes once its folder is writable.
    if (file.exists() && !file.hasWriteAccess())
        return path + ": the file is not writable";
    return {};
}
