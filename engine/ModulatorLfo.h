#pragma once

namespace tvrn
{

// One LFO: a sine whose phase increment blends the set frequency with a smoothed random walk.
struct ModulatorLfo
{
    // The settings pulled at every update.
    struct Parameters
    {
        float shape = 0.0f;     // 0..1: how far the phase increment follows the random walk
        float frequency = 0.0f; // Hz
    };

    Parameters parameters;
    double phase = 0.0; // radians, never wrapped
    float walk = 0.0f;  // smoothed random value, 0..1
    float output = 0.0f;
};

} // namespace tvrn
