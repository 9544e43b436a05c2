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
    double pos = subSamplePos;
    int used = 0;

    for (int n = 0; n < numOutputs; ++n)
    {
        while (pos >= 1.0)
        {
            history[historyIndex] = input[used];
            ++used;
            historyIndex = (historyIndex + 1) & 3;
            pos -= 1.0;
        }

        const float y0 = history[historyIndex];
        const float y1 = history[(historyIndex + 1) & 3];
        const float y2 = history[(historyIndex + 2) & 3];
        const float y3 = history[(historyIndex + 3) & 3];
        const auto t = static_cast<float>(pos);

        output[n] = ((((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0)) * t +
                      ((2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3))) *
                         t +
                     (0.5f * y2 - 0.5f * y0)) *
                        t +
                    y1;

        pos += speedRatio;
    }

    subSamplePos = pos;
    return used;
}
