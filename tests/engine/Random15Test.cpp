/*
 * Checks that tvrn::Random15::next keeps its state per thread: every fresh thread starts from the
 * same state, so it yields the same sequence, and every value lies in 0..32767.
 */
#include "Random15.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
std::vector<int> drawOnFreshThread(int count)
{
    std::vector<int> draws;
    std::thread(
        [&]
        {
            for (int i = 0; i < count; ++i)
                draws.push_back(tvrn::Random15::next());
        })
        .join();
    return draws;
}
} // namespace

TEST(Random15, FreshThreadStartsFromStateOne)
{
    // state = 1 * 214013 + 2531011 = 2745024, bits 16..30 = 41; the next steps follow likewise.
    EXPECT_EQ(drawOnFreshThread(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(Random15, EveryThreadHasItsOwnSequence)
{
    const auto first = drawOnFreshThread(1000);
    // If the state were shared, the second thread would continue where the first stopped, and its
    // 1000 draws would differ from the first thread's.
    EXPECT_EQ(drawOnFreshThread(1000), first);
    for (int v : first)
    {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
}
