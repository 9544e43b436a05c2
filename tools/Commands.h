#pragma once

#include <juce_core/juce_core.h>

// The commands of talvoreen-host, each given the arguments after its name and giving back the
// program's exit status. They run on the message thread of an initialised JUCE.
int listCommand(const juce::StringArray& args);
int renderCommand(const juce::StringArray& args);
int editorCommand(const juce::StringArray& args);
