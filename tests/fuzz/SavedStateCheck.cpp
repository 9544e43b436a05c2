#include "SavedStateCheck.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace juce
{
// JUCE's own message-queue step; its plug-in client declares it the same way.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct Values
{
    std::map<juce::String, float> parameters;
    std::map<juce::String, bool> flags;
};

Values liveValues(const TalvoreenPluginAudioProcessor& processor)
{
    Values values;
    for (const auto* parameter : processor.parameterRegistry.allParameters)
        values.parameters[parameter->getParameterID()] =
            parameter->convertFrom0to1(parameter->getValue());
    for (const auto* flag : processor.parameterRegistry.internalParameters)
        values.flags[flag->paramID] = flag->cachedValue.load();
    return values;
}

std::string checkSavedState(const juce::ValueTree& state,
                            const TalvoreenPluginAudioProcessor& processor)
{
    if (!state.isValid())
        return "the saved state does not read back as a tree";

    // A restore reads a parameter's value from any child carrying its ID, so each of them must
    // hold a usable one.
    const juce::Identifier id("id"), value("value");
    std::map<juce::String, std::vector<juce::ValueTree>> childrenById;
    for (const auto& child : state)
        childrenById[child[id].toString()].push_back(child);

    for (const auto* parameter : processor.parameterRegistry.allParameters)
    {
        const auto& parameterId = parameter->getParameterID();
        const auto live = parameter->convertFrom0to1(parameter->getValue());
        const auto& range = parameter->getNormalisableRange();
        if (!(live >= range.start && live <= range.end))
            return parameterId.toStdString() + " is outside its range";
        const auto found = childrenById.find(parameterId);
        if (found == childrenById.end())
            return parameterId.toStdString() + " missing from the saved state";
        for (const auto& child : found->second)
            if (!child.hasProperty(value) || !std::isfinite(double(child[value])))
                return "no usable value saved for " + parameterId.toStdString();
    }

    // A flag is saved into the first child carrying its ID, whatever that child's type, and must
    // read back as it is. (JUCE keeps a double within 2^-52 of the one written, so the value is
    // not always exactly 0 or 1.)
    for (const auto* flag : processor.parameterRegistry.internalParameters)
    {
        const auto found = childrenById.find(flag->paramID);
        if (found == childrenById.end() || !found->second.front().hasProperty(value) ||
            (float(double(found->second.front()[value])) > 0.5f) != flag->cachedValue.load())
            return "flag " + flag->paramID.toStdString() + " not saved as it is";
    }

    const auto names = state.getChildWithName("PROGRAM_PROPERTIES");
    for (int m = 1; m <= 4; ++m)
        if (names[juce::Identifier("macro_" + juce::String(m))].toString().trim().isEmpty())
            return "macro name " + std::to_string(m) + " missing from the saved state";
    return {};
}
} // namespace

void deliverPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

std::string SavedStateCheck::check(TalvoreenPluginAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    if (const auto problem = checkSavedState(
            juce::ValueTree::readFromData(saved.getData(), saved.getSize()), processor);
        !problem.empty())
        return problem;

    elsewhere.setStateInformation(saved.getData(), (int)saved.getSize());
    const auto expected = liveValues(processor);
    const auto restored = liveValues(elsewhere);
    for (const auto& [id, value] : expected.parameters)
        if (restored.parameters.at(id) != value)
            return "the saved state restores another value for " + id.toStdString();
    if (restored.flags != expected.flags)
        return "the saved state restores other bipolar flags";
    return {};
}
