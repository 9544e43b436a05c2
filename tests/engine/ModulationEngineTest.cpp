/*
 * Tests ModulationEngine through gtest. A Rig copies plain vectors into the engine's five pull
 * callbacks on each update, and each test then reads back LFO state, randomizer values, the tick
 * counter or the modulated values. Tests whose expectations depend on random draws run on a fresh
 * thread and replay the generator with DrawModel. They advance the model in the order the engine
 * consumes draws: one per LFO, then the draws taken for each randomizer in turn. The matrix tests
 * pin the mixing rule: each slot adds value*amount (unipolar) or (2*value-1)*amount (bipolar) to
 * its target's base, and the sum is clamped to [0,1] only at the end.
 */
#include "ModulationEngine.h"
#include "Random15.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// The engine's generator starts at state 1 on every thread; tests that depend on its draws run on
// a fresh thread and predict the draws with this copy of the same step.
class DrawModel
{
public:
    // Advances a 32-bit linear congruential state, with wraparound on overflow, and returns bits
    // 16..30, so each result lies in 0..32767.
    int next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }
    // Divides by 32767, so a draw of 0 maps to 0.0 and a draw of 32767 maps to exactly 1.0;
    // expectations compare these floats with EXPECT_EQ, so the engine must normalise the same way.
    float nextNormalised() { return static_cast<float>(next()) / 32767.0f; }

private:
    // Starts at 1 to match the engine's per-thread generator, so a new DrawModel only predicts
    // draws on a thread where the engine has not drawn yet.
    std::uint32_t state = 1;
};

// Joins before returning, so the test's locals may be captured by reference and every expectation
// inside has run before the test ends.
template <typename Body> void runOnFreshThread(Body body)
{
    std::thread(body).join();
}

struct RandomizerSettings
{
    float frequency = 0.0f;
    float probability = 0.0f;
    bool trigger = false; // one-shot requests, consumed by the next update
    bool reset = false;
};

// Feeds the engine from plain lists, the way the processor feeds it from its parameters.
struct Rig
{
    // Slots are sized 64 and base values 1024 whatever the arguments; with the default arguments
    // these are the counts the engine pulls.
    explicit Rig(int numLfos = 4, int numRandomizers = 2, int numMacros = 4, int valuesPer = 64)
        : engine(numLfos, numRandomizers, numMacros, valuesPer),
          lfoSettings(static_cast<std::size_t>(numLfos)),
          randomizerSettings(static_cast<std::size_t>(numRandomizers)),
          macros(static_cast<std::size_t>(numMacros), 0.0f), slots(64), base(1024, 0.0f)
    {
    }

    // Copies ups into the engine before each update, so changing rig.ups takes effect on the next
    // call.
    void update()
    {
        engine.updatesPerSecond = ups;
        engine.update([this](std::size_t i, tvrn::ModulatorLfo::Parameters& p)
                      { p = lfoSettings[i]; },
                      [this](std::size_t i, tvrn::ModulatorRandom& r)
                      {
                          auto& s = randomizerSettings[i];
                          r.frequency = s.frequency;
                          r.probability = s.probability;
                          // std::exchange hands the flag over and clears it, so a trigger fires on
                          // exactly one update.
                          r.trigger = std::exchange(s.trigger, false);
                          // Reset can only set neutral, never clear it; the engine clears neutral
                          // itself when it regenerates the randomizer.
                          r.neutral = r.neutral || std::exchange(s.reset, false);
                      },
                      [this](std::size_t i, float& value) { value = macros[i]; },
                      [this](std::size_t j, tvrn::Modulation& m) { m = slots[j]; },
                      [this](std::size_t i, float& value) { value = base[i]; });
    }

    // Kind 0 reads an LFO, 1 a randomizer and 2 a macro, as the tests below use them; the slot
    // only takes effect on the next update().
    void assign(std::size_t slot, int kind, int modulatorIndex, int target, float amount,
                bool bipolar)
    {
        slots[slot] = {kind, modulatorIndex, target, amount, bipolar};
    }

    float modulated(std::size_t i) const { return engine.modulatedValues[i]; }

    ModulationEngine engine;
    float ups = 100.0f;
    std::vector<tvrn::ModulatorLfo::Parameters> lfoSettings;
    std::vector<RandomizerSettings> randomizerSettings;
    std::vector<float> macros;
    std::vector<tvrn::Modulation> slots;
    std::vector<float> base;
};

// Runs `updates` updates with a reset requested before each, so that a randomizer is non-neutral
// afterwards exactly when that update regenerated it; returns the regenerating update numbers.
std::vector<int> regeneratingUpdates(Rig& rig, int updates, const std::vector<bool>& triggers = {})
{
    std::vector<int> regenerated;
    for (int u = 0; u < updates; ++u)
    {
        // Forcing neutral before each update means neutral is false afterwards only if that update
        // regenerated.
        rig.randomizerSettings[0].reset = true;
        rig.randomizerSettings[0].trigger = u < static_cast<int>(triggers.size()) && triggers[u];
        rig.update();
        if (!rig.engine.randomizers[0].neutral)
            regenerated.push_back(u);
    }
    return regenerated;
}
} // namespace

// With arguments 4, 2, 4, 64 the engine asks for 4 LFO settings, 2 randomizers, 4 macros, 64 slots
// and 1024 base values, each source fully and in that order.
TEST(ModulationEngine, PullsEverySourceInOrderWithEachIndex)
{
    ModulationEngine engine(4, 2, 4, 64);
    std::vector<std::pair<char, std::size_t>> calls;
    engine.update([&](std::size_t i, tvrn::ModulatorLfo::Parameters&)
                  { calls.emplace_back('L', i); },
                  [&](std::size_t i, tvrn::ModulatorRandom&) { calls.emplace_back('R', i); },
                  [&](std::size_t i, float&) { calls.emplace_back('M', i); },
                  [&](std::size_t i, tvrn::Modulation&) { calls.emplace_back('S', i); },
                  [&](std::size_t i, float&) { calls.emplace_back('B', i); });

    std::vector<std::pair<char, std::size_t>> expected;
    for (auto [source, count] :
         {std::pair<char, std::size_t>{'L', 4}, {'R', 2}, {'M', 4}, {'S', 64}, {'B', 1024}})
        for (std::size_t i = 0; i < count; ++i)
            expected.emplace_back(source, i);
    EXPECT_EQ(calls, expected);
}

// Callbacks write into storage the engine keeps, so an update whose base callback leaves a value
// untouched still mixes the last value supplied.
TEST(ModulationEngine, BaseValuesLeftAloneKeepTheirPreviousValue)
{
    Rig rig;
    rig.base[10] = 0.25f;
    rig.update();
    rig.engine.update([](std::size_t, tvrn::ModulatorLfo::Parameters&) {},
                      [](std::size_t, tvrn::ModulatorRandom&) {}, [](std::size_t, float&) {},
                      [](std::size_t, tvrn::Modulation&) {}, [](std::size_t, float&) {});
    // 0.25 set by the first update survives the second update, which supplies nothing.
    EXPECT_EQ(rig.engine.baseValues[10], 0.25f);
    EXPECT_EQ(rig.modulated(10), 0.25f);
    EXPECT_EQ(rig.modulated(11), 0.0f);
}

// LFOs ---------------------------------------------------------------------------------------

TEST(ModulationEngineLfo, FirstOutputIsOneHalfWhateverTheSettings)
{
    // The output is taken from the phase before the update's step, and the phase starts at 0, so
    // shape, frequency and even a negative frequency all give 0.5 first.
    const tvrn::ModulatorLfo::Parameters cases[] = {
        {0.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 1000.0f}, {1.0f, 20.0f}, {1.0f, -3.0f}};
    for (const auto& settings : cases)
    {
        Rig rig(1, 0, 0, 0);
        rig.lfoSettings[0] = settings;
        rig.update();
        EXPECT_EQ(rig.engine.lfos[0].output, 0.5f)
            << "shape " << settings.shape << " frequency " << settings.frequency;
    }
}

TEST(ModulationEngineLfo, ShapeZeroIsASineAtTheSetFrequency)
{
    struct Case
    {
        float ups;
        float frequency;
        int period; // updates per cycle
    };
    for (const Case& c : {Case{100.0f, 1.0f, 100}, Case{100.0f, 5.0f, 20}, Case{40.0f, 1.0f, 40},
                          Case{200.0f, 2.0f, 100}})
    {
        SCOPED_TRACE(testing::Message() << "ups " << c.ups << " frequency " << c.frequency);
        Rig rig(1, 0, 0, 0);
        rig.ups = c.ups;
        rig.lfoSettings[0] = {0.0f, c.frequency};
        // The phase step is 2*pi*frequency/ups; for example 5 Hz at 100 updates/s gives 2*pi/20,
        // one cycle in 20 updates.
        const double step = 2.0 * M_PI / c.period;
        const auto& lfo = rig.engine.lfos[0];

        // Each output comes from the phase before that update's step.
        for (int u = 1; u <= c.period + 1; ++u)
        {
            rig.update();
            EXPECT_NEAR(lfo.phase, u * step, 1e-9) << "update " << u;
            // At update period/4+1 the pre-step phase is pi/2, and 0.5+0.5*sin(pi/2) = 1; at
            // 3*period/4+1 it is 3*pi/2, giving 0.
            if (u == c.period / 4 + 1)
                EXPECT_NEAR(lfo.output, 1.0f, 1e-6f);
            if (u == 3 * c.period / 4 + 1)
                EXPECT_NEAR(lfo.output, 0.0f, 1e-6f);
        }
        // After period+1 updates the pre-step phase is 2*pi, so the sine output is back at 0.5.
        EXPECT_NEAR(lfo.output, 0.5f, 1e-6f);
    }
}

TEST(ModulationEngineLfo, RandomWalkSmoothsOneDrawPerLfoAndDrivesThePhaseByShape)
{
    runOnFreshThread(
        []
        {
            // LFO 0: so fast that the walk jumps to each draw; shape 1, the phase follows the walk.
            // LFO 1: as fast; shape 0.5 blends walk and frequency step.
            // LFO 2: 10 Hz at 100 updates/s: coefficient exp(-2 pi / 10).
            // LFO 3: 0 Hz: coefficient 1, the walk stays at 0 although draws are taken.
            Rig rig(4, 0, 0, 0);
            // Each entry is {shape, frequency}.
            rig.lfoSettings = {{1.0f, 1.0e6f}, {0.5f, 1.0e6f}, {0.0f, 10.0f}, {1.0f, 0.0f}};
            const double fastStep = 1.0e6 * 2.0 * M_PI / 100.0;
            // The walk smooths toward each draw g as walk = c*(walk-g)+g with c =
            // exp(-2*pi*frequency/ups); at 1e6 Hz c is effectively 0, so the walk equals the draw.
            const double coefficient = std::exp(-2.0 * M_PI * 10.0 / 100.0);

            DrawModel draws;
            double phase0 = 0.0;
            double phase1 = 0.0;
            float walk0 = 0.0f;
            float walk1 = 0.0f;
            double walk2 = 0.0;
            for (int u = 0; u < 5; ++u)
            {
                rig.update();
                // The phase moves with the walk from before this update.
                phase0 += walk0;
                // The phase advances by shape*walk+(1-shape)*frequency step, using the walk from
                // before this update's draw.
                phase1 += 0.5 * walk1 + 0.5 * fastStep;
                walk0 = draws.nextNormalised();
                walk1 = draws.nextNormalised();
                const double g2 = draws.nextNormalised();
                walk2 = coefficient * (walk2 - g2) + g2;
                // LFO 3 still consumes its draw, even though its 0 Hz coefficient of 1 keeps its
                // walk at 0.
                draws.next();

                const auto& lfos = rig.engine.lfos;
                SCOPED_TRACE(u);
                EXPECT_EQ(lfos[0].walk, walk0);
                EXPECT_EQ(lfos[1].walk, walk1);
                EXPECT_NEAR(lfos[2].walk, walk2, 1e-6);
                EXPECT_EQ(lfos[3].walk, 0.0f);
                EXPECT_NEAR(lfos[0].phase, phase0, 1e-8);
                EXPECT_NEAR(lfos[1].phase, phase1, 1e-8);
                EXPECT_EQ(lfos[3].phase, 0.0);
            }
        });
}

// Randomizers --------------------------------------------------------------------------------

TEST(ModulationEngineRandomizer, DrawsFollowLfosThenEachRandomizerInOrder)
{
    runOnFreshThread(
        []
        {
            Rig rig(2, 2, 0, 64);
            rig.lfoSettings = {{1.0f, 1.0e6f}, {1.0f, 1.0e6f}}; // each walk equals its draw
            // Each entry is {frequency, probability, trigger}.
            rig.randomizerSettings[0] = {100.0f, 1.0f};     // attempts every update, always passes
            // A trigger skips the probability draw; the regeneration then takes one draw per
            // value.
            rig.randomizerSettings[1] = {0.0f, 0.0f, true}; // triggered: no probability draw

            DrawModel draws;
            rig.update();
            EXPECT_EQ(rig.engine.lfos[0].walk, draws.nextNormalised());
            EXPECT_EQ(rig.engine.lfos[1].walk, draws.nextNormalised());
            // An attempted, untriggered randomizer takes one probability draw before its value
            // draws.
            draws.next(); // randomizer 0's probability test
            for (float value : rig.engine.randomizers[0].values)
                ASSERT_EQ(value, draws.nextNormalised());
            for (float value : rig.engine.randomizers[1].values)
                ASSERT_EQ(value, draws.nextNormalised());

            // A failed probability test and a frequency of 0 each take one draw and regenerate
            // nothing.
            const auto values0 = rig.engine.randomizers[0].values;
            const auto values1 = rig.engine.randomizers[1].values;
            // Probability 0 fails on any nonzero draw; randomizer 1, at 0 Hz and untriggered,
            // still consumes one draw.
            rig.randomizerSettings[0].probability = 0.0f;
            rig.randomizerSettings[1].probability = 1.0f;
            rig.update();
            // These two draws are the two LFOs' walk draws for this update.
            draws.next();
            draws.next();
            // Checked so the expectation below cannot pass by a draw of 0, which probability 0
            // accepts.
            ASSERT_NE(draws.next(), 0) << "a zero draw would pass probability 0";
            draws.next();
            EXPECT_EQ(rig.engine.randomizers[0].values, values0);
            EXPECT_EQ(rig.engine.randomizers[1].values, values1);

            // The third update's LFO draws land where the model predicts only if update two
            // consumed exactly four draws.
            rig.update();
            EXPECT_EQ(rig.engine.lfos[0].walk, draws.nextNormalised());
            EXPECT_EQ(rig.engine.lfos[1].walk, draws.nextNormalised());
        });
}

// The attempt period is ups/frequency rounded half away from zero, with 0 treated as 1; attempts
// fall on updates whose count is a multiple of the period, starting at update 0.
TEST(ModulationEngineRandomizer, AttemptsEveryRoundedPeriodFromTheFirstUpdate)
{
    struct Case
    {
        float frequency; // at 100 updates per second, probability 1
        std::vector<int> regenerating;
    };
    const Case cases[] = {
        {50.0f, {0, 2, 4, 6}},               // period 2
        {40.0f, {0, 3, 6}},                  // 2.5 rounds away from zero to 3
        {60.0f, {0, 2, 4, 6}},               // 1.67 rounds to 2
        {30.0f, {0, 3, 6}},                  // 3.33 rounds to 3
        {200.0f, {0, 1, 2, 3, 4, 5, 6, 7}},  // 0.5 rounds to 1
        {1000.0f, {0, 1, 2, 3, 4, 5, 6, 7}}, // 0.1 rounds to 0, which counts as 1
        {0.0002f, {0}},                      // period 500000
        {0.0001f, {}},                       // at or below 0.0001 Hz: never
        {0.0f, {}},
        {-5.0f, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        Rig rig(0, 1, 0, 64);
        rig.randomizerSettings[0] = {c.frequency, 1.0f};
        // With probability 1, every attempt regenerates, so the regenerating updates are exactly
        // the attempts.
        EXPECT_EQ(regeneratingUpdates(rig, 8), c.regenerating);
        // The tick counter counts every update, including those with no attempt.
        EXPECT_EQ(rig.engine.tickCounter, 8u);
    }
}

// A draw of d passes probability p unless p < d/32767.
TEST(ModulationEngineRandomizer, ProbabilityPassesUnlessBelowTheDraw)
{
    // Where in the sequence the first zero draw sits.
    std::uint64_t drawsBeforeZero = 0;
    // Counts model steps until the first draw of 0, so the zero case can advance the engine to
    // that point.
    for (DrawModel model; model.next() != 0;)
        ++drawsBeforeZero;
    // Equals the first normalised draw of a fresh model, since the first step from state 1 yields
    // 41.
    const float firstDraw = 41.0f / 32767.0f;

    struct Case
    {
        std::uint64_t skippedDraws;
        float probability;
        bool regenerates;
    };
    // Each case is {skipped draws, probability, regenerates}.
    const Case cases[] = {
        {drawsBeforeZero, 0.0f, true}, // 0 is not below 0 / 32767
        {0, 0.0f, false},
        {0, firstDraw, true},
        {0, std::nextafter(firstDraw, 0.0f), false},
        {0, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "skip " << c.skippedDraws << " p " << c.probability);
        runOnFreshThread(
            [&]
            {
                Rig rig(0, 1, 0, 64);
                rig.randomizerSettings[0] = {100.0f, c.probability};
                DrawModel draws;
                for (std::uint64_t k = 0; k < c.skippedDraws; ++k)
                {
                    // Advances the engine's generator on this thread in step with the model, so
                    // the update's probability draw is the next model draw.
                    tvrn::Random15::next();
                    draws.next();
                }
                rig.update();
                const auto& randomizer = rig.engine.randomizers[0];
                EXPECT_EQ(!randomizer.neutral, c.regenerates);
                if (c.regenerates)
                {
                    // Discards the probability draw; the first value is the draw after it.
                    draws.next();
                    EXPECT_EQ(randomizer.values.front(), draws.nextNormalised());
                }
            });
    }
}

// At 0 Hz nothing is scheduled, so only the triggered updates 2 and 4 regenerate, even with
// probability 0.
TEST(ModulationEngineRandomizer, TriggerRegeneratesRegardlessOfFrequencyAndProbability)
{
    const std::vector<bool> triggers = {false, false, true, false, true, false};
    for (float probability : {0.0f, 1.0f})
    {
        SCOPED_TRACE(probability);
        Rig rig(0, 1, 0, 64);
        rig.randomizerSettings[0] = {0.0f, probability};
        EXPECT_EQ(regeneratingUpdates(rig, 6, triggers), (std::vector<int>{2, 4}));
    }
}

// A neutral randomizer adds nothing, not even the -amount a bipolar slot would add for a value of
// 0.
TEST(ModulationEngineRandomizer, NeutralContributesNothingAndResetKeepsTheValues)
{
    Rig rig(0, 2, 0, 64);
    rig.assign(0, 1, 0, 0, 0.5f, false);
    rig.assign(1, 1, 0, 1, 0.5f, true);
    rig.assign(2, 1, 1, 2, 1.0f, true); // randomizer 1 is never regenerated
    rig.base[0] = rig.base[1] = rig.base[2] = 0.5f;
    const auto expectNeutral = [&]
    {
        EXPECT_EQ(rig.modulated(0), 0.5f);
        EXPECT_EQ(rig.modulated(1), 0.5f);
        EXPECT_EQ(rig.modulated(2), 0.5f);
    };

    rig.update();
    EXPECT_TRUE(rig.engine.randomizers[0].neutral);
    expectNeutral();

    rig.randomizerSettings[0].trigger = true;
    rig.update();
    const auto values = rig.engine.randomizers[0].values;
    EXPECT_EQ(rig.modulated(0), 0.5f + values[0] * 0.5f);
    // Bipolar maps the value v to 2v-1 before scaling, so v = 0.5 would leave the base unchanged.
    EXPECT_EQ(rig.modulated(1), 0.5f + (values[1] + values[1] - 1.0f) * 0.5f);
    EXPECT_EQ(rig.modulated(2), 0.5f);

    // Reset makes the randomizer neutral again but keeps its stored values for later.
    rig.randomizerSettings[0].reset = true;
    rig.update();
    expectNeutral();
    EXPECT_EQ(rig.engine.randomizers[0].values, values);

    // Trigger and reset on the same update: the regeneration clears the reset.
    rig.randomizerSettings[0].reset = true;
    rig.randomizerSettings[0].trigger = true;
    // The Rig sets neutral before the engine runs, and the trigger's regeneration then clears it
    // again.
    rig.update();
    EXPECT_FALSE(rig.engine.randomizers[0].neutral);
    EXPECT_NE(rig.engine.randomizers[0].values, values);
    EXPECT_EQ(rig.modulated(0), 0.5f + rig.engine.randomizers[0].values[0] * 0.5f);
}

// A randomizer entry reads the value at its own slot index, so slots 3 and 10 see draws 3 and 10.
TEST(ModulationEngineRandomizer, EntriesSharingARandomizerReadTheirOwnValue)
{
    runOnFreshThread(
        []
        {
            Rig rig(0, 1, 0, 64);
            rig.randomizerSettings[0].trigger = true; // no probability draw: values are draws 0..63
            rig.assign(3, 1, 0, 7, 1.0f, false);
            rig.assign(10, 1, 0, 8, 1.0f, false);
            rig.update();

            std::vector<float> draws;
            DrawModel model;
            for (int k = 0; k < 64; ++k)
                draws.push_back(model.nextNormalised());
            // No LFOs are configured, so the first 64 draws are exactly the randomizer's values.
            EXPECT_EQ(rig.modulated(7), draws[3]);
            EXPECT_EQ(rig.modulated(8), draws[10]);
            EXPECT_NE(rig.modulated(7), rig.modulated(8));
        });
}

// Matrix -------------------------------------------------------------------------------------

TEST(ModulationEngineMatrix, MacroContributionsUnipolarAndBipolar)
{
    // Each case is {macro, bipolar, amount, base, expected}; for example macro 0.75 bipolar with
    // amount -0.5 gives (1.5-1)*-0.5 = -0.25 on top of the base 0.5, so 0.25.
    struct Case
    {
        float macro;
        bool bipolar;
        float amount;
        float base;
        float expected;
    };
    const Case cases[] = {
        {1.0f, false, 0.5f, 0.25f, 0.75f},  {1.0f, true, 0.5f, 0.25f, 0.75f},
        {0.0f, false, 0.5f, 0.25f, 0.25f},  {0.0f, true, 0.5f, 0.75f, 0.25f},
        {0.75f, true, -0.5f, 0.5f, 0.25f},  {0.5f, true, 1.0f, 0.3f, 0.3f},
        {0.25f, false, -1.0f, 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "macro " << c.macro << " bipolar " << c.bipolar << " amount " << c.amount);
        Rig rig;
        rig.macros[2] = c.macro;
        rig.assign(9, 2, 2, 5, c.amount, c.bipolar);
        rig.base[5] = c.base;
        // Index 6 is not a target, so its base must pass through unchanged.
        rig.base[6] = 0.125f;
        rig.update();
        EXPECT_EQ(rig.modulated(5), c.expected);
        EXPECT_EQ(rig.modulated(6), 0.125f);
    }
}

// Clamping after each slot would give other results: 0.9+0.3 would clamp to 1 and then fall to
// 0.9, instead of 1.1 clamping to 1.0.
TEST(ModulationEngineMatrix, ClampsOnlyAfterAllContributionsAndTheBase)
{
    struct Case
    {
        float base;
        std::vector<float> amounts; // each from a macro at 1.0, in slot order
        float expected;
    };
    const Case cases[] = {
        {0.9f, {0.3f, -0.1f}, 1.0f},           {0.1f, {-0.5f}, 0.0f},
        {0.5f, {0.75f, -0.75f}, 0.5f},         {0.5f, {-0.75f, 0.75f}, 0.5f},
        {0.0f, {0.75f, 0.75f, -0.75f}, 0.75f}, {1.0f, {}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        Rig rig;
        rig.macros[0] = 1.0f;
        for (std::size_t k = 0; k < c.amounts.size(); ++k)
            rig.assign(20 + 5 * k, 2, 0, 300, c.amounts[k], false);
        rig.base[300] = c.base;
        rig.update();
        EXPECT_EQ(rig.modulated(300), c.expected);
    }
}

// An out-of-range kind or index reads 0, so a bipolar slot adds -0.25 and a unipolar slot adds
// nothing to the base 0.5.
TEST(ModulationEngineMatrix, OutOfRangeModulatorsReadZero)
{
    struct Case
    {
        int kind;
        int index;
        bool bipolar;
        float expected; // base 0.5, amount 0.25
    };
    // Each case is {kind, index, bipolar, expected}; two randomizers make index 2 and 3 out of
    // range, and four LFOs or macros make index 4 out of range.
    const Case cases[] = {
        {1, 3, true, 0.25f},  {1, 2, false, 0.5f}, {0, 4, true, 0.25f}, {2, 4, true, 0.25f},
        {2, -1, true, 0.25f}, {5, 0, true, 0.25f}, {5, 0, false, 0.5f}, {-1, 0, true, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
        Rig rig;
        rig.macros = {1.0f, 1.0f, 1.0f, 1.0f};
        rig.lfoSettings[0] = {0.0f, 1.0f};
        rig.assign(0, c.kind, c.index, 4, 0.25f, c.bipolar);
        rig.base[4] = 0.5f;
        rig.update();
        EXPECT_EQ(rig.modulated(4), c.expected);
    }
}

TEST(ModulationEngineMatrix, OnlyTargetsInsideTheValueListAreModulated)
{
    Rig rig;
    rig.macros[1] = 1.0f;
    for (int target : {-1, -7, 1024, 5000})
        rig.assign(static_cast<std::size_t>(target & 63), 2, 1, target, 0.5f, false);
    // 1023 is the last valid index of the 1024-entry value list.
    rig.assign(40, 2, 1, 1023, 0.5f, false);
    rig.assign(41, 2, 1, 0, 0.25f, false);
    rig.update();

    std::vector<float> expected(1024, 0.0f);
    expected[1023] = 0.5f;
    expected[0] = 0.25f;
    // Negative and too-large targets are skipped, so apart from the two valid targets every
    // modulated value stays at its base of 0.
    EXPECT_EQ(rig.engine.modulatedValues, expected);
}

// The matrix mixes each LFO's output after that update has advanced it, not the previous update's
// output.
TEST(ModulationEngineMatrix, LfoEntriesReadTheOutputOfTheSameUpdate)
{
    Rig rig;
    rig.lfoSettings[1] = {0.0f, 3.0f};
    rig.assign(0, 0, 1, 12, 1.0f, false);
    rig.assign(1, 0, 1, 13, 1.0f, true);
    rig.base[13] = 0.5f;
    for (int u = 0; u < 5; ++u)
    {
        rig.update();
        const float output = rig.engine.lfos[1].output;
        EXPECT_EQ(rig.modulated(12), output);
        // Only the upper clamp is applied here because over five updates at 3 Hz the pre-step
        // phase stays below pi, so the output is at least 0.5.
        EXPECT_EQ(rig.modulated(13), std::min(1.0f, (output + output - 1.0f) + 0.5f));
    }
    // Confirms the output moved from its starting 0.5, so the loop compared more than the first
    // value.
    EXPECT_NE(rig.engine.lfos[1].output, 0.5f);
}
