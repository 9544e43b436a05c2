#pragma once

// Remainders that wrap positions into the loop and the tail.

#include <cstdint>

namespace tvrn
{

// Remainder in 0 .. divisor - 1 whatever the sign of the dividend.
inline std::int64_t positiveRemainder(std::int64_t dividend, std::int64_t divisor)
{
    const auto r = dividend % divisor;
    return r < 0 ? r + divisor : r;
}

// Exact remainders of 32-bit dividends by a fixed divisor through one precomputed reciprocal
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019).
inline std::uint64_t reciprocalOf(std::uint32_t divisor)
{
    return ~std::uint64_t{0} / divisor + 1;
}

inline std::uint32_t remainderBy(std::uint32_t dividend, std::uint64_t reciprocal,
                                 std::uint32_t divisor)
{
    const std::uint64_t fraction = reciprocal * dividend;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
}

// ((position % length) + length) % length, through the length's reciprocal.
inline std::int32_t wrapPosition(std::int32_t position, std::uint64_t reciprocal,
                                 std::int32_t length)
{
    const auto magnitude = position < 0 ? 0u - static_cast<std::uint32_t>(position)
                                        : static_cast<std::uint32_t>(position);
    const auto r = static_cast<std::int32_t>(
        remainderBy(magnitude, reciprocal, static_cast<std::uint32_t>(length)));
    return position < 0 && r != 0 ? length - r : r;
}

} // namespace tvrn
