/*
 * Fuzzes RefillPlan::planGroup. Each of 400 rounds builds a random group of grains with their
 * due-sample tables, plans the group once with the plain instruction set and once with the set
 * under test, and requires every field of every plan to match. A fixed seed makes every run draw
 * the same cases.
 */
#include "RefillPlan.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Every instruction set plans a group's refills exactly as the plain code does: grains of all
// speeds, with outputs left in their blocks or not, starved ones whose refills come up short,
// grains without length and grains with no samples in the window.
class RefillPlanLanes : public testing_support::AtInstructionSet
{
};

TEST_P(RefillPlanLanes, PlanAsThePlainCode)
{
    std::mt19937 random(7);
    const auto uniform = [&](float low, float high)
    { return std::uniform_real_distribution<float>(low, high)(random); };
    const auto integer = [&](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };

    for (int round = 0; round < 400; ++round)
    {
        // round % maxGroup + 1 walks the sizes 1..maxGroup in turn, so partial groups are covered
        // as well as full ones.
        const int size = 1 + round % RefillPlan::maxGroup;
        const int window = integer(1, 128);
        std::vector<Grain> grains(static_cast<std::size_t>(size));
        std::vector<Grain*> group;
        std::vector<double> positions;
        std::vector<std::int32_t> firstDue;
        std::vector<std::int32_t> counts;
        // dueUpTo holds one row of window entries per grain, and row g starts at g * window.
        // Entries before a grain's first due sample stay 0.
        std::vector<std::int32_t> dueUpTo(static_cast<std::size_t>(size * window), 0);
        for (int g = 0; g < size; ++g)
        {
            auto& grain = grains[static_cast<std::size_t>(g)];
            // About one grain in ten gets length 0.
            grain.settings.length = integer(0, 9) == 0 ? 0 : 1000;
            // Speeds span 2^-4 to 2^4, and half of them are reversed. For example, a uniform draw
            // of 1.0 gives a speed of 2 or -2.
            const float speed = std::exp2(uniform(-4.0f, 4.0f));
            grain.settings.speed = integer(0, 1) == 0 ? speed : -speed;
            grain.outputCount = integer(0, 12);
            grain.outputIndex = integer(0, 14);
            grain.inputCount = integer(0, 6);
            group.push_back(&grain);
            // Positions are multiples of 2^-19 in [0, 2]. Every one of them is exactly
            // representable as a double and as a float.
            positions.push_back(std::ldexp(static_cast<double>(integer(0, 1 << 20)), -19));

            const int from = integer(0, window - 1);
            // The count is at most window - from, so firstDue + count never runs past the end of
            // the grain's row.
            counts.push_back(integer(0, window - from));
            firstDue.push_back(g * window + from);
            std::int32_t sum = 0;
            for (int k = from; k < window; ++k)
            {
                // The running sum never decreases. Each step adds 0 with chance 2/10, otherwise
                // 0..trunc(speed)+2; for example, speed 2.5 adds 0..4.
                sum += integer(0, 9) < 2 ? 0 : integer(0, static_cast<int>(speed) + 2);
                dueUpTo[static_cast<std::size_t>(g * window + k)] = sum;
            }
        }

        const auto planWith = [&](tvrn::InstructionSet set)
        {
            // Each run plans into a fresh vector of default plans, so no field can carry over from
            // the other run.
            std::vector<RefillPlan> plans(static_cast<std::size_t>(size));
            RefillPlan::planGroup(set, group.data(), size, positions.data(), dueUpTo.data(),
                                  firstDue.data(), counts.data(), plans.data());
            return plans;
        };
        const auto expected = planWith(tvrn::InstructionSet::plain);
        const auto plans = planWith(GetParam());
        for (std::size_t g = 0; g < plans.size(); ++g)
        {
            const auto& a = expected[g];
            const auto& b = plans[g];
            // ASSERT ends the test at the first grain whose regular flag differs. Every failure
            // prints its round and grain index.
            ASSERT_EQ(b.regular, a.regular) << round << " " << g;
            EXPECT_EQ(b.produced, a.produced) << round << " " << g;
            EXPECT_EQ(b.consumed, a.consumed) << round << " " << g;
            EXPECT_EQ(b.lastSample, a.lastSample) << round << " " << g;
            EXPECT_EQ(b.lastStart, a.lastStart) << round << " " << g;
            EXPECT_EQ(b.lastWanted, a.lastWanted) << round << " " << g;
            EXPECT_EQ(b.position, a.position) << round << " " << g;
        }
    }
}

// Plain is the reference, so only avx2 and avx512 are instantiated, each named by nameOfSet.
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, RefillPlanLanes,
                         ::testing::Values(tvrn::InstructionSet::avx2,
                                           tvrn::InstructionSet::avx512),
                         testing_support::nameOfSet);
