#include "SplineRun.h"

#include "InstructionSet.h"
#include "Spline.h"
#include "SplineKernels.h"

namespace tvrn::splines
{
namespace
{
// Outputs found from the position alone. By output i the inputs taken number
// floor(position + i * speedRatio), and its spline's points are the four starting there in the
// sequence whose entry j is points[j + offset].
void splineRun(const float* points, int offset, double position, double speedRatio, float* output,
               int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double pos = position + static_cast<double>(i) * speedRatio;
        // pos is not negative, so truncation is floor.
        const auto whole = static_cast<int>(pos);
        const auto t = static_cast<float>(pos - static_cast<double>(whole));
        const float* const y = points + whole + offset;
        output[i] = spline(y[0], y[1], y[2], y[3], t);
    }
}

} // namespace

void splineAt(const float* points, int numPoints, int offset, double position, double speedRatio,
              float* output, int count)
{
#if TVRN_VECTOR_KERNELS
    const auto set = instructionSet();
    if (set == InstructionSet::avx512 && speedRatio <= 1.8)
        return splinePickingSixteen(points, numPoints, offset, position, speedRatio, output, count);
    if (set == InstructionSet::avx512 && speedRatio <= 4.0)
        return splinePicking(points, numPoints, offset, position, speedRatio, output, count);
    if (set == InstructionSet::avx2 || set == InstructionSet::avx512)
        return splineEights(points, offset, position, speedRatio, output, count);
#else
    static_cast<void>(numPoints);
#endif
    splineRun(points, offset, position, speedRatio, output, count);
}

} // namespace tvrn::splines
