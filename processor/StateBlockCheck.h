#pragma once

#include <cstddef>

// Tells whether a block in JUCE's value-tree stream format can be handed to
// juce::ValueTree::readFromStream safely. That reader trusts the counts it finds and reads zeros
// past the end of the block: a damaged or hostile block can make it reserve gigabytes, build a
// tree many times its size, loop for billions of entries or recurse until the stack runs out.
// This check walks the block the same way without building anything and refuses any read past
// the end, counts that the block's bytes cannot hold (summed over the whole block), nesting
// deeper than any state we write, text that is not UTF-8, a property named twice in one node,
// and the lowest int as a number, on which JUCE's reader overflows.
class StateBlockCheck
{
public:
    static constexpr int maximumDepth = 32;

    static bool isSafeToRead(const void* data, std::size_t size);
};
