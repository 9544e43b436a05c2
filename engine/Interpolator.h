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
    virtual int process(double speedRatio, const float* input, float* output, int numOutputs) = 0;
};

} // namespace tvrn
