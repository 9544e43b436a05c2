#pragma once

#include <cstdint>

namespace tvrn
{

// One matrix entry: adds the scaled output of one modulator to one target parameter.
struct Modulation
{
    std::int32_t kind = 0;           // 0 LFO, 1 randomizer, 2 macro
    std::int32_t modulatorIndex = 0; // index within the modulators of that kind
    std::int32_t target = -1;        // parameter index; -1 = unassigned
    float amount = 0.0f;             // -1..1
    bool bipolar = false;            // map the source value v to 2v - 1 before scaling
};

} // namespace tvrn
