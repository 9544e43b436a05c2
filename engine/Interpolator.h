#pragma once

namespace tvrn
{

// Turns a run of input samples into output samples at a fractional step.
class Interpolator
{
public:
    virtual ~Interpolator() = default;

    // Forgets every input seen so far.
    virtual void reset() = 0;

    // Delay of the output behind the input, in input samples.
    virtual float latency() const = 0;

    // Writes exactly numOutputs samples, advancing speedRatio inputs per output, and returns the
    // number of inputs consumed from the front of input. The caller provides enough input for
    // that: int(available inputs / speedRatio) outputs are always safe.
    // Inputs are consumed by a read position that is 1.0 after reset and moves on by speedRatio
    // after each output: before each output, one input is taken and 1.0 subtracted while the
    // position is 1.0 or more. A grain relies on this to plan its refills from the counts alone.
    virtual int process(double speedRatio, const float* input, float* output, int numOutputs) = 0;
};

} // namespace tvrn
