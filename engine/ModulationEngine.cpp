/*
 * Runs each control tick of modulation. The LFOs advance and the randomizers may regenerate,
 * drawing from Random15 in a fixed order. The matrix then adds each entry's scaled source value to
 * its target's base value and clamps the result to 0..1. update calls these steps after pulling
 * the parameters, so each step sees the current settings. tickCounter is incremented between the
 * randomizer step and the matrix.
 */
#include "ModulationEngine.h"

#include "Random15.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Negative counts give empty vectors, and every randomizer gets valuesPerRandomizer values, all 0,
// starting neutral.
ModulationEngine::ModulationEngine(std::int32_t numLfos, std::int32_t numRandomizers,
                                   std::int32_t numMacros, std::int32_t valuesPerRandomizer)
    : lfos(static_cast<std::size_t>(std::max(numLfos, 0))),
      randomizers(static_cast<std::size_t>(std::max(numRandomizers, 0))),
      macros(static_cast<std::size_t>(std::max(numMacros, 0)), 0.0f), modulations(numModulations),
      baseValues(numValues, 0.0f), modulatedValues(numValues, 0.0f),
      contributionSums(numValues, 0.0f)
{
    for (auto& randomizer : randomizers)
        randomizer.values.assign(static_cast<std::size_t>(std::max(valuesPerRandomizer, 0)), 0.0f);
}

ModulationEngine::~ModulationEngine()
{
    // Each vector is released by swapping it with an empty one, with the modulators last;
    // contributionSums is left to its own destructor.
    std::vector<float>().swap(modulatedValues);
    std::vector<float>().swap(baseValues);
    std::vector<tvrn::Modulation>().swap(modulations);
    destroyModulators();
}

void ModulationEngine::destroyModulators() noexcept
{
    std::vector<float>().swap(macros);
    std::vector<tvrn::ModulatorRandom>().swap(randomizers);
    std::vector<tvrn::ModulatorLfo>().swap(lfos);
}

void ModulationEngine::stepLfos() noexcept
{
    constexpr double twoPi = 6.283185307179586;
    const float ups = updatesPerSecond;

    for (auto& lfo : lfos)
    {
        const float frequency = lfo.parameters.frequency;
        const double shape = static_cast<double>(lfo.parameters.shape);

        // The output comes from the phase before this step, so a fresh LFO starts at 0.5.
        lfo.output = static_cast<float>(std::sin(lfo.phase)) * 0.5f + 0.5f;

        // The increment blends d, the set frequency's phase step in radians, with the walk by
        // shape: shape 0 gives d alone and shape 1 the walk alone. At 1 Hz and 100 updates per
        // second, d is about 0.0628.
        const double d = static_cast<double>(frequency) * twoPi / static_cast<double>(ups);
        lfo.phase = ((static_cast<double>(lfo.walk) - d) * shape + d) + lfo.phase;

        // exp(e) is the walk's one-pole coefficient per tick, with e = -2π·frequency/ups, so the
        // walk moves toward the new draw g by 1 - exp(e) of the gap.
        const float e = -6.2831855f / (ups / frequency);
        const float g = tvrn::Random15::nextNormalised();
        lfo.walk = std::exp(e) * (lfo.walk - g) + g;
    }
}

void ModulationEngine::stepRandomizers() noexcept
{
    const float ups = updatesPerSecond;

    for (auto& randomizer : randomizers)
    {
        // A trigger skips the probability draw and the period test and regenerates at once.
        if (!randomizer.trigger)
        {
            // The draw comes before the frequency and period tests, so every untriggered
            // randomizer uses exactly one draw per update whether or not it regenerates.
            const float draw = tvrn::Random15::nextNormalised();
            if (randomizer.probability < draw)
                continue;
            // Skips frequencies at or near zero, whose period would be huge or infinite.
            if (randomizer.frequency <= 0.0001f)
                continue;
            // At 100 updates per second and 4 Hz the period is 25, so a regeneration is possible
            // only on ticks that are multiples of 25. tickCounter is still 0 on the first update,
            // which passes.
            const auto period = std::max<std::uint64_t>(
                static_cast<std::uint64_t>(std::round(ups / randomizer.frequency)), 1);
            if (tickCounter % period != 0)
                continue;
        }

        randomizer.neutral = false;
        for (auto& value : randomizer.values)
            value = tvrn::Random15::nextNormalised();
    }
}

bool ModulationEngine::sourceValue(std::size_t j, float& value) const noexcept
{
    const auto& modulation = modulations[j];
    const auto index = static_cast<std::size_t>(modulation.modulatorIndex);
    const bool indexValid = modulation.modulatorIndex >= 0;
    value = 0.0f;

    // An unknown kind or an out-of-range index leaves the value at 0 and still returns true, so
    // the entry still counts.
    switch (modulation.kind)
    {
    case 0:
        if (indexValid && index < lfos.size())
            value = lfos[index].output;
        break;
    case 1:
        if (indexValid && index < randomizers.size())
        {
            const auto& randomizer = randomizers[index];
            if (randomizer.neutral)
                return false;
            // Values are indexed by the entry's own position j, not by modulatorIndex; past the
            // end of values the value is 0.
            if (j < randomizer.values.size())
                value = randomizer.values[j];
        }
        break;
    case 2:
        if (indexValid && index < macros.size())
            value = macros[index];
        break;
    default:
        break;
    }
    return true;
}

void ModulationEngine::applyMatrix() noexcept
{
    // Entry by entry instead of searching the matrix for every parameter: each target still sums
    // its entries in matrix order, starting from 0, before its base value is added.
    std::fill(contributionSums.begin(), contributionSums.end(), 0.0f);
    for (std::size_t j = 0; j < numModulations; ++j)
    {
        const auto& modulation = modulations[j];
        if (modulation.target < 0 || static_cast<std::size_t>(modulation.target) >= numValues)
            continue;

        float v;
        if (!sourceValue(j, v))
            continue;
        // A source of 0.25 maps to -0.5, and with amount 0.4 the entry adds -0.2.
        if (modulation.bipolar)
            v = v + v - 1.0f;
        auto& sum = contributionSums[static_cast<std::size_t>(modulation.target)];
        sum = sum + v * modulation.amount;
    }

    for (std::size_t i = 0; i < numValues; ++i)
    {
        const float sum = contributionSums[i] + baseValues[i];
        // Base 0.8 plus contributions of 0.5 gives 1.3, which is stored as 1. A NaN sum fails the
        // < 0 test, and std::min then returns 1.
        modulatedValues[i] = sum < 0.0f ? 0.0f : std::min(1.0f, sum);
    }
}
