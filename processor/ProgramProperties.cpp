#include "ProgramProperties.h"

#include "LockedPropertyValueSource.h"

namespace
{
const juce::Identifier programPropertiesType("PROGRAM_PROPERTIES");
constexpr int numMacros = 4;

bool isBlank(const juce::var& name)
{
    return name.toString().trim().isEmpty();
}
} // namespace

ProgramProperties::ProgramProperties(juce::ValueTree& stateTreeToUse) : stateTree(stateTreeToUse)
{
    stateTree.addListener(this);

    propertiesTree = stateTree.getChildWithName(programPropertiesType);
    if (!propertiesTree.isValid())
    {
        propertiesTree = juce::ValueTree(programPropertiesType);
        stateTree.appendChild(propertiesTree, nullptr);
    }

    for (int n = 1; n <= numMacros; ++n)
    {
        auto name = std::make_unique<juce::ValueTreePropertyWithDefault>(
            propertiesTree, juce::Identifier("macro_" + juce::String(n)), nullptr,
            "Macro " + juce::String(n));
        *name = name->getDefault();
        macroNames.add(name.release());
    }
}

ProgramProperties::~ProgramProperties()
{
    stateTree.removeListener(this);
}

void ProgramProperties::applyDefaults()
{
    // Read the tree itself rather than get(), which would hide an absent name behind its default
    // and leave nothing in the tree for the labels and the saved state.
    for (auto* name : macroNames)
        if (isBlank(propertiesTree[name->getPropertyID()]))
            *name = name->getDefault();
}

juce::Value ProgramProperties::getMacroNameAsValue(int index)
{
    return juce::Value(new LockedPropertyValueSource(propertiesTree,
                                                     macroNames[index]->getPropertyID(), treeLock));
}

void ProgramProperties::valueTreePropertyChanged(juce::ValueTree& tree,
                                                 const juce::Identifier& property)
{
    if (tree == propertiesTree && propertiesTree.hasProperty(property))
        applyDefaults();
}

void ProgramProperties::valueTreeRedirected(juce::ValueTree& newTree)
{
    auto restored = newTree.getChildWithName(programPropertiesType);
    if (!restored.isValid())
    {
        restored = juce::ValueTree(programPropertiesType);
        newTree.appendChild(restored, nullptr);
    }
    newTree.removeChild(restored, nullptr);

    // A further child of this type would come before the live names in the next save, and the
    // restore after it would take its stale names instead.
    for (auto stale = newTree.getChildWithName(programPropertiesType); stale.isValid();
         stale = newTree.getChildWithName(programPropertiesType))
        newTree.removeChild(stale, nullptr);

    propertiesTree.copyPropertiesAndChildrenFrom(restored, nullptr);
    applyDefaults();

    auto previousParent = propertiesTree.getParent();
    if (previousParent.isValid())
        previousParent.removeChild(propertiesTree, nullptr);

    newTree.appendChild(propertiesTree, nullptr);
}
