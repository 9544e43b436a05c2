/*
 * Tests CatmullRomInterpolator, which resamples an input stream at a given speed through a
 * four-sample ring. process takes the speed, an input pointer, an output buffer and an output
 * count, fills the outputs and returns how many inputs it consumed. The tests pin the two-sample
 * latency, the consumption rule, the kernel's weights, and exact reproduction of lines and
 * constants. They also check that the state carried between calls (subSamplePos, history,
 * historyIndex) makes split runs and long calls match single runs and step-by-step processing at
 * every instruction set.
 */
#include "CatmullRomInterpolator.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Outputs of one process call, and the number of inputs it reported consuming.
struct Run
{
    std::vector<float> outputs;
    int consumed;
};

// Runs one call into a fresh output buffer of numOutputs samples; the input must hold at least as
// many samples as the call will consume.
Run process(CatmullRomInterpolator& interpolator, double speed, const std::vector<float>& input,
            int numOutputs)
{
    Run run{std::vector<float>(static_cast<std::size_t>(numOutputs)), 0};
    run.consumed = interpolator.process(speed, input.data(), run.outputs.data(), numOutputs);
    return run;
}
} // namespace

// At speed 1 each output consumes one input and the ring starts silent, so the first two outputs
// are zero and the input appears two outputs late.
TEST(CatmullRomInterpolator, DelaysByTwoInputsAtUnitSpeed)
{
    CatmullRomInterpolator interpolator;
    EXPECT_EQ(interpolator.latency(), 2.0f);

    const auto run = process(interpolator, 1.0, {1.0f, 2.0f, 3.0f, 4.0f}, 4);
    EXPECT_EQ(run.outputs, (std::vector<float>{0.0f, 0.0f, 1.0f, 2.0f}));
    EXPECT_EQ(run.consumed, 4);
}

TEST(CatmullRomInterpolator, ConsumesOneInputFirstThenOnePerWholeStep)
{
    struct Case
    {
        double speed;
        int outputs;
        int consumed;
    };
    // Consumed is 1 + floor((outputs - 1) x speed): at 0.25 with 20 outputs that is 1 +
    // floor(4.75) = 5, with 21 it is 1 + 5 = 6, and at 2.0 with 5 outputs it is 1 + 8 = 9.
    const Case cases[] = {
        {1.0, 4, 4}, {0.5, 10, 5}, {0.25, 20, 5}, {0.25, 21, 6},
        {2.0, 5, 9}, {0.3, 10, 3}, {16.0, 3, 33}, {0.0625, 17, 2},
    };
    const std::vector<float> input(64, 0.5f);
    for (const auto& c : cases)
    {
        CatmullRomInterpolator interpolator;
        EXPECT_EQ(process(interpolator, c.speed, input, c.outputs).consumed, c.consumed)
            << c.speed << " " << c.outputs;
    }
}

TEST(CatmullRomInterpolator, TracesTheCatmullRomKernel)
{
    // An impulse at half speed walks through the kernel at half-sample steps, two samples late.
    CatmullRomInterpolator interpolator;
    const auto run = process(interpolator, 0.5, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 10);
    // Halfway between samples the weights are -1/16, 9/16, 9/16 and -1/16; at whole positions the
    // kernel passes the sample through unchanged.
    EXPECT_EQ(run.outputs, (std::vector<float>{0.0f, -0.0625f, 0.0f, 0.5625f, 1.0f, 0.5625f, 0.0f,
                                               -0.0625f, 0.0f, 0.0f}));
    EXPECT_EQ(run.consumed, 5);
}

TEST(CatmullRomInterpolator, QuarterSpeedInterpolatesAStraightLineAtQuarterSteps)
{
    CatmullRomInterpolator interpolator;
    const auto run = process(interpolator, 0.25, {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}, 20);
    ASSERT_EQ(run.consumed, 5);
    // Once the ring holds four inputs of the ramp, each input yields t = 0, 0.25, 0.5, 0.75.
    const std::vector<float> tail(run.outputs.begin() + 12, run.outputs.end());
    // Catmull-Rom reproduces a ramp exactly, so each quarter step adds 2.5.
    EXPECT_EQ(tail, (std::vector<float>{20.0f, 22.5f, 25.0f, 27.5f, 30.0f, 32.5f, 35.0f, 37.5f}));
}

// Once four equal inputs fill the ring, the kernel's weights, which sum to one, must give back
// exactly 1.0 at every speed.
TEST(CatmullRomInterpolator, ReproducesAConstantExactlyOnceTheRingIsFull)
{
    for (double speed : {0.0625, 0.3, 0.77, 1.0, 2.5, 16.0})
    {
        CatmullRomInterpolator interpolator;
        const std::vector<float> ones(200, 1.0f);
        // Enough outputs to use the inputs without running past them: at 0.3 that is 666 outputs,
        // consuming 1 + floor(665 x 0.3) = 200.
        const int numOutputs = static_cast<int>(200 / speed);
        const auto run = process(interpolator, speed, ones, numOutputs);
        // Skip the outputs made before the ring has taken four inputs.
        const auto firstFull = static_cast<std::size_t>(3.0 / speed) + 1;
        for (std::size_t n = firstFull; n < run.outputs.size(); ++n)
            ASSERT_EQ(run.outputs[n], 1.0f) << speed << " " << n;
    }
}

TEST(CatmullRomInterpolator, AskingForNothingChangesNothing)
{
    CatmullRomInterpolator interpolator;
    process(interpolator, 0.7, {1.0f, -2.0f, 3.0f}, 3);
    // A copy of the state, to compare against after the empty call.
    const CatmullRomInterpolator before = interpolator;

    float output = 42.0f;
    const float input = 9.0f;
    // Asking for zero outputs must return zero, leave the output untouched, and move neither the
    // position nor the ring.
    EXPECT_EQ(interpolator.process(0.7, &input, &output, 0), 0);
    EXPECT_EQ(output, 42.0f);
    EXPECT_EQ(interpolator.subSamplePos, before.subSamplePos);
    EXPECT_EQ(interpolator.historyIndex, before.historyIndex);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(interpolator.history[i], before.history[i]);
}

// Feeding the same input in pieces must give the same samples and the same total consumption as
// one call, so no state is lost at call boundaries.
TEST(CatmullRomInterpolator, SplittingARunIntoCallsChangesNoSample)
{
    std::vector<float> input(300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 7919) % 101) / 50.0f - 1.0f;

    for (double speed : {0.0625, 0.37, 1.0, 1.9, 7.3})
    {
        CatmullRomInterpolator whole;
        const int total = static_cast<int>(250 / speed);
        const auto expected = process(whole, speed, input, total);

        CatmullRomInterpolator pieces;
        std::vector<float> outputs;
        std::size_t used = 0;
        int produced = 0;
        for (int piece = 1; produced < total; ++piece)
        {
            // Ask for what the inputs left over cover, as a grain does, but in uneven pieces.
            const auto available = static_cast<int>(input.size() - used);
            // Pieces grow as 3, 6, 9 and so on, limited by what remains of the total and by what
            // the unused input covers at this speed.
            const int n = std::min({piece * 3, total - produced,
                                    static_cast<int>(static_cast<double>(available) / speed)});
            // A piece of zero outputs would keep the loop from making progress.
            ASSERT_GT(n, 0);
            std::vector<float> out(static_cast<std::size_t>(n));
            used +=
                static_cast<std::size_t>(pieces.process(speed, input.data() + used, out.data(), n));
            outputs.insert(outputs.end(), out.begin(), out.end());
            produced += n;
        }
        EXPECT_EQ(outputs, expected.outputs) << speed;
        EXPECT_EQ(static_cast<int>(used), expected.consumed) << speed;
    }
}

// Long calls find each output's points from the position, at every instruction set; they must
// give the same samples, the same consumption and the same state as stepping output by output, as
// long as the positions they step through are exact, and step when they are not.
class CatmullRomInterpolatorLongCalls : public testing_support::AtInstructionSet
{
};

TEST_P(CatmullRomInterpolatorLongCalls, MatchSteppingOutputByOutput)
{
    std::vector<float> input(40000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 7919) % 1009) / 500.0f - 1.0f;

    // Float speeds over the whole range, and doubles whose steps round.
    const double speeds[] = {0.0625, 1.0f / 3.0f, 0.37f, 1.0,  1.9f, 2.0f / 3.0f,
                             7.3f,   15.999f,     16.0,  0.37, 0.1,  1.0 / 3.0};
    // Short and long calls, some shorter than the ring.
    const int pieces[] = {1, 2, 3, 700, 5, 1, 2048, 4, 333, 2000};
    for (double speed : speeds)
    {
        CatmullRomInterpolator interpolator;
        CatmullRomInterpolator stepped;
        std::size_t used = 0;
        for (int piece : pieces)
        {
            const auto available = static_cast<int>(input.size() - used);
            // Caps the call at one output fewer than the remaining input covers at this speed.
            const int n = std::min(piece, static_cast<int>(available / speed) - 1);
            std::vector<float> expected(static_cast<std::size_t>(n));
            std::vector<float> actual(static_cast<std::size_t>(n));
            // processStepByStep is the reference; both interpolators get the same input pointer
            // and output count.
            const int consumed =
                stepped.processStepByStep(speed, input.data() + used, expected.data(), n);
            ASSERT_EQ(interpolator.process(speed, input.data() + used, actual.data(), n), consumed)
                << speed << " " << piece;
            ASSERT_EQ(actual, expected) << speed << " " << piece;
            ASSERT_EQ(interpolator.subSamplePos, stepped.subSamplePos) << speed << " " << piece;
            // The rings are compared oldest to newest from each one's own historyIndex, so they
            // may hold the same samples at different rotations.
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(interpolator.history[(interpolator.historyIndex + i) & 3],
                          stepped.history[(stepped.historyIndex + i) & 3])
                    << speed << " " << piece;
            used += static_cast<std::size_t>(consumed);
        }
    }
}

// Runs the long-call suite once with each entry of everyInstructionSet, each instance named by
// nameOfSet.
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, CatmullRomInterpolatorLongCalls,
                         ::testing::ValuesIn(testing_support::everyInstructionSet),
                         testing_support::nameOfSet);

// After reset the interpolator must give exactly what a new one gives, so no ring sample or
// position from the earlier run leaks in.
TEST(CatmullRomInterpolator, ResetForgetsThePreviousRun)
{
    CatmullRomInterpolator interpolator;
    process(interpolator, 0.7, {5.0f, -3.0f, 8.0f, 1.0f, 2.0f}, 6);
    interpolator.reset();

    CatmullRomInterpolator fresh;
    const std::vector<float> input{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    EXPECT_EQ(process(interpolator, 0.5, input, 9).outputs, process(fresh, 0.5, input, 9).outputs);
}
