#include "StateReaderCheck.h"

#include "RestoreMemory.h"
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

// JUCE's memory stream over a block, noting whether it is ever asked for bytes past the end.
class EndWatchingStream : public juce::MemoryInputStream
{
public:
    EndWatchingStream(const void* block, std::size_t size)
        : juce::MemoryInputStream(block, size, false)
    {
    }

    int read(void* destination, int count) override
    {
        wentPastTheEnd = wentPastTheEnd || count > getNumBytesRemaining();
        return juce::MemoryInputStream::read(destination, count);
    }

    void skipNextBytes(juce::int64 count) override
    {
        wentPastTheEnd = wentPastTheEnd || count > getNumBytesRemaining();
        juce::MemoryInputStream::skipNextBytes(count);
    }

    bool wentPastTheEnd = false;
};

bool juceReadsPastTheEnd(const std::uint8_t* data, std::size_t size)
{
    EndWatchingStream stream(data, size);
    juce::ValueTree::readFromStream(stream);
    return stream.wentPastTheEnd;
}
} // namespace

StateReaderCheck::StateReaderCheck() : layout(registry.createParameterLayout()), reader(registry)
{
    for (size_t i = 0; i < registry.allParameters.size(); ++i)
        indexById.emplace(registry.allParameters[i]->getParameterID(), (int)i);
    for (const auto* flag : registry.internalParameters)
        indexById.emplace(flag->paramID, -1);
    bareRootPeak = restore_memory::peakOf(
        [&] { reader.read(restore_memory::bareRoot, (int)restore_memory::bareRootSize); });
}

std::string StateReaderCheck::check(const std::uint8_t* data, std::size_t size)
{
    const auto sizeInBytes = (int)std::min<std::size_t>(size, std::numeric_limits<int>::max());
    StateReader::Restored restored;
    const auto peak = restore_memory::peakOf([&] { restored = reader.read(data, sizeInBytes); });
    if (const auto problem = restore_memory::problem(peak, bareRootPeak, size); !problem.empty())
        return problem;
    if (restored.flags.size() != (size_t)registry.internalParameters.size())
        return "not one value per bipolar flag";
    const auto& tree = restored.tree;
    if (!tree.isValid())
        return {};
    // Past the end, JUCE would read zeros as values, children and array elements.
    if (juceReadsPastTheEnd(data, size))
        return "the block check took a block that JUCE reads past its end";

    // The value-tree state takes a value from every child carrying a parameter's ID.
    std::vector<bool> present(registry.allParameters.size());
    for (const auto& child : tree)
    {
        const auto found = indexById.find(child[idProperty].toString());
        if (found == indexById.end() || found->second < 0)
            continue;
        if (!(child.hasProperty(valueProperty) && std::isfinite(double(child[valueProperty]))))
            return "no usable value for " + found->first.toStdString();
        present[(size_t)found->second] = true;
    }
    for (size_t i = 0; i < present.size(); ++i)
        if (!present[i])
            return registry.allParameters[i]->getParameterID().toStdString() + " has no child";

    // What the restore keeps comes out of every later save: it must save as a block the reader
    // takes again and that reads back as the same tree. Children of the plug-in's own making save
    // and read alike whatever they hold, so only the rest goes through the round trip.
    const auto saved = written(withoutPlainChildren(tree));
    if (!StateBlockCheck::isSafeToRead(saved.getData(), saved.getSize()))
        return "the tree saves as a block the reader refuses";
    const auto again = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    if (written(again) != saved)
        return "the tree saves as a block that reads back as another tree";
    return {};
}

bool StateReaderCheck::isPlain(const juce::ValueTree& child) const
{
    return child.hasType(paramType) && child.getNumChildren() == 0 &&
           child.getNumProperties() == 2 && child[idProperty].isString() &&
           indexById.count(child[idProperty].toString()) != 0 && child[valueProperty].isDouble();
}

juce::ValueTree StateReaderCheck::withoutPlainChildren(const juce::ValueTree& tree) const
{
    juce::ValueTree rest(tree.getType());
    rest.copyPropertiesFrom(tree, nullptr);
    for (const auto& child : tree)
        if (!isPlain(child))
            rest.appendChild(child.createCopy(), nullptr);
    return rest;
}
