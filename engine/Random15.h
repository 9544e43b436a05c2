#pragma once

#include <cstdint>

namespace tvrn
{

// The engine's 15-bit random generator: a linear congruential step with one state per thread,
// starting at 1 and never reseeded, so a fresh thread always draws the same sequence.
class Random15
{
public:
    static constexpr int maximum = 32767;

    // The next integer in 0..32767.
    static int next() noexcept;

    // The next draw divided by 32767 in 32-bit float: a value in 0..1.
    static float nextNormalised() noexcept { return static_cast<float>(next()) / 32767.0f; }

private:
    static thread_local std::uint32_t state;
};

} // namespace tvrn
