#include "StateReader.h"

#include "StateBlockCheck.h"

#include <cmath>

StateReader::StateReader(const ParameterRegistry& registryToUse) : registry(registryToUse)
{
    for (const auto* parameter : registry.allParameters)
        parametersById.emplace(parameter->getParameterID(), parameter);
}

StateReader::Restored StateReader::read(const void* data, int sizeInBytes) const
{
    Restored restored{readTree(data, sizeInBytes), {}};
    dropNonFiniteNumbers(restored.tree, 0);
    const auto children = firstChildById(restored.tree);
    restored.flags.reserve(static_cast<size_t>(registry.internalParameters.size()));
    for (const auto* flag : registry.internalParameters)
        restored.flags.push_back(isOn(children, *flag));

    if (restored.tree.isValid())
    {
        giveParameterChildrenUsableValues(restored.tree);
        keepValuesOfAbsentParameters(restored.tree, children);
    }
    return restored;
}

juce::ValueTree StateReader::childWithId(const juce::ValueTree& tree, const juce::String& id) const
{
    // By text: JUCE's var comparison would take 0.0 or false for any ID, and the value-tree state
    // binds its parameters by text too.
    for (const auto& child : tree)
        if (child[idProperty].toString() == id)
            return child;
    return {};
}

juce::ValueTree StateReader::readTree(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0 || !StateBlockCheck::isSafeToRead(data, static_cast<size_t>(sizeInBytes)))
        return {};
    juce::MemoryInputStream stream(data, static_cast<size_t>(sizeInBytes), false);
    return juce::ValueTree::readFromStream(stream);
}

void StateReader::dropNonFiniteNumbers(juce::ValueTree& tree, int depth) const
{
    // JUCE turns a number into text with a cast that is undefined for NaN and infinity, and IDs
    // and macro names are read as text (here, in the value-tree state and by the macro names).
    // Such a number means nothing in a state anyway. The values of the root's children stay:
    // the flags and the parameter repairs below give those their meaning.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName(i);
        const auto& value = tree[name];
        const bool repairedBelow = depth == 1 && name == valueProperty;
        if (value.isDouble() && !std::isfinite(static_cast<double>(value)) && !repairedBelow)
            tree.removeProperty(name, nullptr);
    }
    for (auto child : tree)
        dropNonFiniteNumbers(child, depth + 1);
}

StateReader::ChildrenById StateReader::firstChildById(const juce::ValueTree& tree) const
{
    // By text, as childWithId matches.
    ChildrenById children;
    for (const auto& child : tree)
        children.emplace(child[idProperty].toString(), child);
    return children;
}

bool StateReader::isOn(const ChildrenById& children, const InternalParameterBool& flag) const
{
    auto value = flag.defaultValue ? 1.0f : 0.0f;
    const auto found = children.find(flag.paramID);
    if (found != children.end())
    {
        const auto& child = found->second;
        if (child.hasType(paramType) && child.hasProperty(valueProperty))
            value = static_cast<float>(static_cast<double>(child[valueProperty]));
    }
    return value > 0.5f;
}

void StateReader::giveParameterChildrenUsableValues(juce::ValueTree& tree) const
{
    // The value-tree state takes a parameter's value from every child carrying its ID, whatever
    // the child's type, and its default from a child without a value. A NaN or infinity from a
    // damaged state must never reach a parameter, and the next save should hold a value for
    // every parameter: such children get the parameter's default written in.
    for (auto child : tree)
    {
        if (!child.hasProperty(idProperty))
            continue;
        const auto found = parametersById.find(child[idProperty].toString());
        if (found == parametersById.end())
            continue;
        if (child.hasProperty(valueProperty) &&
            std::isfinite(static_cast<double>(child[valueProperty])))
            continue;
        const auto* parameter = found->second;
        child.setProperty(valueProperty, parameter->convertFrom0to1(parameter->getDefaultValue()),
                          nullptr);
    }
}

void StateReader::keepValuesOfAbsentParameters(juce::ValueTree& tree,
                                               const ChildrenById& children) const
{
    // The value-tree state would give a parameter missing from the tree its default; a state
    // that does not mention a parameter should leave it as it is.
    for (const auto* parameter : registry.allParameters)
    {
        if (children.count(parameter->getParameterID()) != 0)
            continue;
        const auto value = parameter->convertFrom0to1(parameter->getValue());
        tree.appendChild(juce::ValueTree(paramType, {{idProperty, parameter->getParameterID()},
                                                     {valueProperty, value}}),
                         nullptr);
    }
}
