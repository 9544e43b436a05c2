#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// Blocks in the value-tree stream format whose counts would make JUCE's reader build or reserve
// far more than their size, and their honest twins: the same shape with counts the bytes hold.
namespace testing_support
{

// A compressed int as JUCE's stream writes it, here always in four bytes.
inline void writeCount(juce::MemoryOutputStream& out, std::uint32_t count)
{
    out.writeByte(4);
    out.writeInt(static_cast<int>(count));
}

// Root "R" with one property "a" holding `depth` nested arrays, and zeros after them, each an
// empty value. Crafted: every array declares as many elements as bytes remain after its count,
// so that JUCE reads each array's elements past the end as empty values: `depth` times the block.
// Honest: each array holds the next one, the innermost the zeros, and the root no children.
inline juce::MemoryBlock nestedArraysBlock(std::size_t size, bool crafted, int depth = 31)
{
    constexpr std::size_t rootBytes = 6, arrayBytes = 8;
    const auto zeros = size - rootBytes - arrayBytes * static_cast<std::size_t>(depth);
    juce::MemoryOutputStream out;
    out.write("R\0\1\1a\0", rootBytes);
    for (int level = 0; level < depth; ++level)
    {
        out.write("\1\1\7", 3); // a value of one byte or more, an array
        const auto deeper = arrayBytes * static_cast<std::size_t>(depth - 1 - level);
        const bool innermost = level == depth - 1;
        const auto count = crafted ? deeper + zeros : innermost ? zeros - 1 : 1;
        writeCount(out, static_cast<std::uint32_t>(count));
    }
    for (std::size_t i = 0; i < zeros; ++i)
        out.writeByte(0);
    return out.getMemoryBlock();
}

// Root "R" with children that each declare children and then hold just one without a type, which
// ends their reading. Crafted: each declares as many children as bytes remain after its count,
// and JUCE reserves room for them all before it reads one, once per sibling: memory that grows
// with the square of the block. Honest: each declares the one child it holds.
inline juce::MemoryBlock childReservationsBlock(std::size_t size, bool crafted)
{
    constexpr std::size_t rootBytes = 8, childBytes = 9;
    const auto numChildren = (size - rootBytes) / childBytes;
    juce::MemoryOutputStream out;
    out.write("R\0\0", 3); // no properties
    writeCount(out, static_cast<std::uint32_t>(numChildren));
    for (std::size_t i = 0; i < numChildren; ++i)
    {
        out.write("a\0\0", 3);
        const auto remaining = (numChildren - i) * childBytes - 8;
        writeCount(out, static_cast<std::uint32_t>(crafted ? remaining : 1));
        out.writeByte(0); // a child without a type
    }
    return out.getMemoryBlock();
}

} // namespace testing_support
