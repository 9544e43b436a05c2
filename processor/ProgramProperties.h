#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The four macro names, kept as properties of one child of the plug-in's state tree. The child
// stays the same tree object for the processor's whole life: a restored state is copied into it,
// so Values bound to the names (the editor's labels) keep working across restores.
class ProgramProperties : public juce::ValueTree::Listener
{
public:
    explicit ProgramProperties(juce::ValueTree& stateTree);
    ~ProgramProperties() override;

    // Writes its default into every name that is missing or blank.
    void applyDefaults();

    // Macro name `index` (0 to 3) as a Value for the editor's labels. The state calls may run on
    // a thread of the host's own: they hold `treeLock`, as does everything done through this
    // Value, so the two never touch the names at once.
    juce::Value getMacroNameAsValue(int index);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& newTree) override;

    juce::ValueTree propertiesTree;
    juce::OwnedArray<juce::ValueTreePropertyWithDefault> macroNames;
    juce::CriticalSection treeLock;

private:
    // The value-tree state's own tree handle: a restore reassigns it, and only listeners of this
    // very handle hear about that.
    juce::ValueTree& stateTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgramProperties)
};
