#include "CatmullRomInterpolator.h"

CatmullRomInterpolator::CatmullRomInterpolator() noexcept
{
    reset();
}

void CatmullRomInterpolator::reset()
{
    for (auto& sample : history)
        sample = 0.0f;
    // At 1.0 the first output takes an input before it is computed.
    subSamplePos = 1.0;
    historyIndex = 0;
}

float CatmullRomInterpolator::latency() const
{
    return 2.0f;
}

int CatmullRomInterpolator::process(double speedRatio, const float* input, float* output,
                                    int numOutputs)
{
    // The four newest inputs, oldest first, held in locals while the block is worked through and
    // put back into the ring at the end: taking an input then shifts the four instead of indexing
    // the ring in memory, which output stores could alias.
    float y0 = history[historyIndex];
    float y1 = history[(historyIndex + 1) & 3];
    float y2 = history[(historyIndex + 2) & 3];
    float y3 = history[(historyIndex + 3) & 3];
    double pos = subSamplePos;
    int used = 0;

    for (int n = 0; n < numOutputs; ++n)
    {
        while (pos >= 1.0)
        {
            y0 = y1;
            y1 = y2;
            y2 = y3;
            y3 = input[used];
            ++used;
            pos -= 1.0;
        }

        const auto t = static_cast<float>(pos);
        output[n] = ((((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0)) * t +
                      ((2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3))) *
                         t +
                     (0.5f * y2 - 0.5f * y0)) *
                        t +
                    y1;

        pos += speedRatio;
    }

    historyIndex = (historyIndex + used) & 3;
    history[historyIndex] = y0;
    history[(historyIndex + 1) & 3] = y1;
    history[(historyIndex + 2) & 3] = y2;
    history[(historyIndex + 3) & 3] = y3;
    subSamplePos = pos;
    return used;
}
