#pragma once

#include "GrainSettings.h"

#include <cstdint>

// One grain generator: a read head moving through the recording buffer, a spawn counter and
// the template its grains start from. The processor rewrites the settings at every control tick;
// readHead, grainTemplate and counter belong to advance().
struct StreamState
{
    float increment = 0.0f;        // read-head movement per output sample, in buffer frames
    std::int32_t interval = 48000; // output samples between grain starts
    float channelMix = 0.5f;       // buffer channel balance for new grains
    float gain = 1.0f;             // linear gain for new grains
    float signedRate = -1.0f;      // speed ratio for new grains, negative when reversed
    std::int32_t length = 960000;  // window length of new grains, in output samples
    float pan = 0.5f;              // 0 left .. 1 right
    bool enabled = true;           // whether due grains are started
    double readHead = 0.0;         // never wrapped: reads take it modulo the buffer length
    GrainSettings grainTemplate;   // the settings the next grain starts with
    std::int32_t counter = 0;      // output samples since the last grain was due

    // One output sample: refreshes the template from the head before it moves, moves the head and
    // counts. Returns true when a grain is due. A disabled stream keeps moving and counting so that
    // enabling it later keeps its phase.
    bool advance() noexcept;
};
