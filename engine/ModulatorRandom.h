#pragma once

#include <vector>

namespace tvrn
{

// One randomizer: a random value per matrix entry, regenerated at its own rate with a probability,
// or at once on a trigger. While neutral it contributes nothing; its values stay as they are.
struct ModulatorRandom
{
    float frequency = 0.0f;    // Hz: how often a regeneration is attempted
    float probability = 0.0f;  // 0..1: chance that an attempt regenerates
    bool trigger = false;      // regenerate at this update regardless of frequency and probability
    bool neutral = true;       // contribute nothing until the next regeneration
    std::vector<float> values; // entry j serves matrix entry j
};

} // namespace tvrn
