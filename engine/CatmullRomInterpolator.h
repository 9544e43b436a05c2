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
    int process(double speedRatio, const float* input, float* output, int numOutputs) override;

    // process as the spline is defined, one output after another; process itself takes this
    // path only where positions found by multiplication could differ from stepped ones.
    int processStepByStep(double speedRatio, const float* input, float* output, int numOutputs);

    float history[4];
    double subSamplePos;
    // Slot of the next input, which is also the slot of the oldest one.
    std::int32_t historyIndex;
};
