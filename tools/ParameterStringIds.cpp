/*
 * Recovers parameter string IDs from the plug-in's saved state. `read` takes the block from
 * `getStateInformation`. `componentState` then decodes the base64 text of its IComponent element
 * from the XML wrapper. `collectIds` walks the ValueTree read from that block and maps `hostIdFor`
 * of every "id" property to the ID itself.
 */
#include "ParameterStringIds.h"

#include "ParameterSetting.h"

namespace
{
// The component's part of a state saved through JUCE's VST3 hosting: the plug-in's own block.
juce::MemoryBlock componentState(const juce::MemoryBlock& state)
{
    juce::MemoryBlock component;
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    // A state that is not such XML, or that lacks the element, leaves the block empty.
    if (const auto* element = xml != nullptr ? xml->getChildByName("IComponent") : nullptr)
        component.fromBase64Encoding(element->getAllSubText());
    return component;
}

void collectIds(const juce::ValueTree& tree, std::map<juce::String, juce::String>& ids)
{
    for (const auto& child : tree)
    {
        if (child.hasProperty("id"))
        {
            const auto id = child["id"].toString();
            // Recursion reaches children at any depth; when two IDs hash to the same host ID, the
            // one visited last keeps the entry.
            ids[ParameterSetting::hostIdFor(id)] = id;
        }
        collectIds(child, ids);
    }
}
} // namespace

std::map<juce::String, juce::String> ParameterStringIds::read(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    const auto component = componentState(state);

    std::map<juce::String, juce::String> ids;
    collectIds(juce::ValueTree::readFromData(component.getData(), component.getSize()), ids);
    return ids;
}
