#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The identifying colours of the four streams and of the three modulator kinds (LFO, randomizer,
// macro), shared by the editor and its display. Filled during static initialisation and never
// written again.
extern const std::array<juce::Colour, 4> streamColours;
extern const std::array<juce::Colour, 3> modulatorKindColours;
