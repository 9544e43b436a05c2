/*
 * Steps a per-thread 32-bit state and returns its bits 16 to 30.
 */
#include "Random15.h"

namespace tvrn
{

thread_local std::uint32_t Random15::state = 1;

int Random15::next() noexcept
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fffu);
}

} // namespace tvrn
