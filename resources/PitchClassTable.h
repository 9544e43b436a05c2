#pragma once

#include <array>

// The twelve pitch classes as semitone offsets within an octave; entry j is selected by bit j of a
// stream's pitch-quantize mask.
using PitchClassTable = std::array<float, 12>;

// The one table of the process, shared by every stream.
const PitchClassTable& pitchClassTable();
