#pragma once

#include "Interpolator.h"

#include <cstdint>

// Cubic Catmull-Rom spline through the four most recent inputs.
class CatmullRomInterpolator : public tvrn::Interpolator
{
public:
    CatmullRomInterpolator() noexcept;

    void reset() override;
    float latency() const override;

    // The resampler as the spline is defined: one output after another, taking an input before
    // each while the position is 1 or more.
    int processStepByStep(double speedRatio, const float* input, float* output, int numOutputs);

    // The same outputs, consumption and state, found from the position alone where its steps are
    // exact (SplineRun.h), many outputs at a time; step by step elsewhere.
    int process(double speedRatio, const float* input, float* output, int numOutputs) override;

    float history[4];
    double subSamplePos;
    // Slot of the next input, which is also the slot of the oldest one.
    std::int32_t historyIndex;
};
