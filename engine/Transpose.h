#pragma once

#include <cstdint>

namespace tvrn
{

// A group's values from rows of samples (value k * stride + g of sample k and grain g) to rows of
// count samples per grain (value g * count + k). Eight grains and eight samples at a time where
// the instruction set allows, for which the rows of grains are rounded up to eight: rows beyond
// size are scratch.
template <int stride>
void transposeToGrains(const std::int32_t* bySample, std::int32_t* byGrain, int size, int count);

} // namespace tvrn
