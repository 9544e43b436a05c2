#pragma once

#include "Modulation.h"
#include "ModulatorLfo.h"
#include "ModulatorRandom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Turns the normalised base value of every parameter into a modulated one, once per control tick.
// It knows no parameter objects: each update pulls modulator settings, macro values, the matrix
// and the base values through five callables, and leaves its result in modulatedValues.
class ModulationEngine
{
public:
    static constexpr std::size_t numModulations = 64;
    static constexpr std::size_t numValues = 1024;

    ModulationEngine(std::int32_t numLfos, std::int32_t numRandomizers, std::int32_t numMacros,
                     std::int32_t valuesPerRandomizer);
    ~ModulationEngine();

    ModulationEngine(const ModulationEngine&) = delete;
    ModulationEngine& operator=(const ModulationEngine&) = delete;

    // One control-rate step. The sources are called as
    //   lfoSource(index, tvrn::ModulatorLfo::Parameters&)   writes shape and frequency
    //   randomizerSource(index, tvrn::ModulatorRandom&)     writes frequency, probability and
    //                                                       trigger, may set neutral, keeps values
    //   macroSource(index, float&)                          writes the macro value
    //   modulationSource(index, tvrn::Modulation&)          writes the whole entry
    //   baseValueSource(index, float&)                      writes the base value, or leaves it
    // Random draws come in a fixed order: one per LFO, then per randomizer one for the probability
    // test unless triggered and one per value when it regenerates.
    template <typename LfoSource, typename RandomizerSource, typename MacroSource,
              typename ModulationSource, typename BaseValueSource>
    void update(LfoSource&& lfoSource, RandomizerSource&& randomizerSource,
                MacroSource&& macroSource, ModulationSource&& modulationSource,
                BaseValueSource&& baseValueSource)
    {
        pullParameters(lfoSource, randomizerSource, macroSource, modulationSource, baseValueSource);
        stepLfos();
        stepRandomizers();
        ++tickCounter;
        applyMatrix();
    }

    template <typename LfoSource, typename RandomizerSource, typename MacroSource,
              typename ModulationSource, typename BaseValueSource>
    void pullParameters(LfoSource&& lfoSource, RandomizerSource&& randomizerSource,
                        MacroSource&& macroSource, ModulationSource&& modulationSource,
                        BaseValueSource&& baseValueSource)
    {
        for (std::size_t i = 0; i < lfos.size(); ++i)
            lfoSource(i, lfos[i].parameters);
        for (std::size_t i = 0; i < randomizers.size(); ++i)
            randomizerSource(i, randomizers[i]);
        for (std::size_t i = 0; i < macros.size(); ++i)
            macroSource(i, macros[i]);
        for (std::size_t i = 0; i < modulations.size(); ++i)
            modulationSource(i, modulations[i]);
        for (std::size_t i = 0; i < baseValues.size(); ++i)
            baseValueSource(i, baseValues[i]);
    }

    std::vector<tvrn::ModulatorLfo> lfos;
    std::vector<tvrn::ModulatorRandom> randomizers;
    std::vector<float> macros;
    float updatesPerSecond = 1.0f; // control-tick rate, set by the processor before every update
    std::uint64_t tickCounter = 0; // completed updates
    std::vector<tvrn::Modulation> modulations;
    std::vector<float> baseValues;
    std::vector<float> modulatedValues;

private:
    void stepLfos() noexcept;
    void stepRandomizers() noexcept;
    void applyMatrix() noexcept;

    // The source value of entry j, before any bipolar mapping; false when the entry contributes
    // nothing at all (a neutral randomizer).
    bool sourceValue(std::size_t j, float& value) const noexcept;

    void destroyModulators() noexcept;

    // Per parameter index, the sum of its matrix entries' contributions during applyMatrix.
    std::vector<float> contributionSums;
};
