#pragma once

// The resampler's outputs found from the read position alone, instead of stepping it output by
// output, so that they can be made many at a time: output i takes the inputs up to
// floor(position + i * speedRatio). Where stepsAreExact holds, that is the position the steps
// reach, and each output must equal CatmullRomInterpolator::processStepByStep's.

#include <cmath>

namespace tvrn::splines
{

// Whether position + i * speedRatio, for every output i, is the value that adding the speed ratio
// output after output reaches: true when both are whole multiples of 2^-31 and the sums stay
// below 2^21, so that every sum and product fits in a double's 53 bits. Float speed ratios from
// 1/16 to 16 always qualify, and so do the positions they lead to.
inline bool stepsAreExact(double speedRatio, double position, int numOutputs) noexcept
{
    constexpr double halfUnitsPerOne = 2147483648.0;
    const auto whole = [](double x) { return x == std::floor(x); };
    return speedRatio > 0.0 && position >= 0.0 &&
           position + static_cast<double>(numOutputs) * speedRatio < 2097152.0 &&
           whole(speedRatio * halfUnitsPerOne) && whole(position * halfUnitsPerOne);
}

// Outputs 0 .. count - 1, whose spline points are the four entries from
// floor(position + i * speedRatio) on in the sequence whose entry j is points[j + offset]; only
// the first numPoints entries of points are read. In vector lanes where the instruction set
// allows.
void splineAt(const float* points, int numPoints, int offset, double position, double speedRatio,
              float* output, int count);

} // namespace tvrn::splines
