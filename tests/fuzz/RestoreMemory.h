#pragma once

#include "AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

// How much heap memory a restore of a block may take. A tree takes up to about 40 bytes of
// memory for each byte of its encoding (an empty array element is one byte, and a 16-byte value in
// an array that grows by half), and JUCE's reader reserves 8 bytes for each child a node
// declares, which the block must hold. So: 64 bytes for each byte of the block, on top of twice
// what the same restore of a bare root takes (a restore fills in every parameter).
namespace restore_memory
{

// The most heap memory `restore` took at once, in bytes, beyond what this thread held before.
// JUCE's global string pool keeps every name a tree has used until it collects them, every 30 s,
// and grows its one array by copying it: it is collected first, so that what it takes depends on
// this block alone, and a finding reads the same when it is replayed.
template <typename Restore> long long peakOf(Restore&& restore)
{
    juce::StringPool::getGlobalPool().garbageCollect();
    AllocationCounter::start();
    restore();
    AllocationCounter::stop();
    return AllocationCounter::peakBytes();
}

// A block holding a root of the plug-in's type and nothing else.
inline const char bareRoot[] = "PARAMETERS\0\0";
constexpr std::size_t bareRootSize = sizeof(bareRoot); // the string's own terminator included

inline long long bound(long long bareRootPeak, std::size_t blockSize)
{
    return 2 * bareRootPeak + 64 * static_cast<long long>(blockSize);
}

// What is wrong with a restore that took `peak` bytes, or an empty string.
inline std::string problem(long long peak, long long bareRootPeak, std::size_t blockSize)
{
    if (peak <= bound(bareRootPeak, blockSize))
        return {};
    return "restoring " + std::to_string(blockSize) + " bytes took " + std::to_string(peak) +
           " bytes of memory";
}

} // namespace restore_memory
