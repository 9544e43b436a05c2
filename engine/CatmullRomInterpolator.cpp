#include "CatmullRomInterpolator.h"

#include "Spline.h"
#include "SplineRun.h"

#include <algorithm>
#include <cstdint>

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

int CatmullRomInterpolator::processStepByStep(double speedRatio, const float* input, float* output,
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
        output[n] = spline(y0, y1, y2, y3, static_cast<float>(pos));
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

int CatmullRomInterpolator::process(double speedRatio, const float* input, float* output,
                                    int numOutputs)
{
    if (numOutputs < 1)
        return 0;
    // Where the steps could round, only stepping gives them.
    if (!tvrn::splines::stepsAreExact(speedRatio, subSamplePos, numOutputs))
        return processStepByStep(speedRatio, input, output, numOutputs);

    // The ring, oldest first, and then the inputs, as one sequence: output i's points are its
    // entries from floor(pos + i * speedRatio) on. While they reach back into the ring they come
    // from a copy of its four and the first inputs; after that straight from the inputs.
    const double pos = subSamplePos;
    const auto used = static_cast<int>(pos + static_cast<double>(numOutputs - 1) * speedRatio);
    float lead[8] = {};
    for (int j = 0; j < 4; ++j)
    {
        lead[j] = history[(historyIndex + j) & 3];
        lead[4 + j] = j < used ? input[j] : 0.0f;
    }

    int fromLead = 0;
    while (fromLead < numOutputs && pos + static_cast<double>(fromLead) * speedRatio < 4.0)
        ++fromLead;
    tvrn::splines::splineAt(lead, 8, 0, pos, speedRatio, output, fromLead);
    tvrn::splines::splineAt(input, used, -4, pos + static_cast<double>(fromLead) * speedRatio,
                            speedRatio, output + fromLead, numOutputs - fromLead);

    const float* const newest = used >= 4 ? input + used - 4 : lead + used;
    historyIndex = (historyIndex + used) & 3;
    for (int j = 0; j < 4; ++j)
        history[(historyIndex + j) & 3] = newest[j];
    subSamplePos = pos + static_cast<double>(numOutputs) * speedRatio - static_cast<double>(used);
    return used;
}
