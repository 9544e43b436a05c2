#include "StateReaderCheck.h"

#include "StateBlockCheck.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
juce::MemoryBlock written(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    return block;
}
} // namespace

StateReaderCheck::StateReaderCheck() : layout(registry.createParameterLayout()), reader(registry)
{
    for (size_t i = 0; i < registry.allParameters.size(); ++i)
        parameterIndex.emplace(registry.allParameters[i]->getParameterID(), i);
}

std::string StateReaderCheck::check(const std::uint8_t* data, std::size_t size)
{
    const auto sizeInBytes = (int)std::min<std::size_t>(size, std::numeric_limits<int>::max());
    const auto restored = reader.read(data, sizeInBytes);
    if (restored.flags.size() != (size_t)registry.internalParameters.size())
        return "not one value per bipolar flag";
    const auto& tree = restored.tree;
    if (!tree.isValid())
        return {};

    // The value-tree state takes a value from every child carrying a parameter's ID.
    const juce::Identifier id("id"), value("value");
    std::vector<bool> present(registry.allParameters.size());
    for (const auto& child : tree)
    {
        const auto found = parameterIndex.find(child[id].toString());
        if (found == parameterIndex.end())
            continue;
        if (!(child.hasProperty(value) && std::isfinite(double(child[value]))))
            return "no usable value for " + found->first.toStdString();
        present[found->second] = true;
    }
    for (size_t i = 0; i < present.size(); ++i)
        if (!present[i])
            return registry.allParameters[i]->getParameterID().toStdString() + " has no child";

    const auto saved = written(tree);
    if (!StateBlockCheck::isSafeToRead(saved.getData(), saved.getSize()))
        return "the tree saves as a block the reader refuses";
    const auto again = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    if (written(again) != saved)
        return "the tree saves as a block that reads back as another tree";
    return {};
}
