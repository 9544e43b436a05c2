#pragma once

#include <cstdint>

// The settings of one grain: a stream keeps one as its template, and a spawn copies it whole.
struct GrainSettings
{
    std::int64_t position = 0; // next input frame to read; moves by +1 or -1 per input sample
    std::int32_t length = 0;   // window length in output samples
    float speed = 1.0f;        // input samples per output sample; negative reads backwards
    float channelMix = 0.0f;   // 0 = first buffer channel .. 1 = second
    float pan = 0.5f;          // 0 = left .. 1 = right
    float gain = 1.0f;         // linear
};
