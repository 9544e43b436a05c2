/*
 * Splines eight outputs per pass with AVX2: each output's four points are loaded separately and
 * then transposed into lanes.
 */
#include "SplineKernels.h"

#include <algorithm>

#if TVRN_VECTOR_KERNELS
namespace tvrn::splines
{

__attribute__((target(TVRN_AVX2))) void splineEights(const float* points, int offset,
                                                     double position, double speedRatio,
                                                     float* output, int count)
{
    auto steps = startSteps(position, speedRatio);
    for (int i = 0; i < count; i += 8)
    {
        const auto at = nextEight(steps);
        __m256 y[4];
        // A short last pass repeats the last real output's points in the spare lanes and stores
        // only the real ones.
        const int lanes = std::min(count - i, 8);
        loadPoints(points, _mm256_add_epi32(at.whole, _mm256_set1_epi32(offset)), lanes, y);
        storeSplines(y, at.t, output + i, lanes);
    }
}

} // namespace tvrn::splines
#endif
