/*
 * Pins down StreamState::advance: the counter that decides when a grain falls due, the read head
 * it moves, and the grain template it refreshes. Each test sets public fields, calls advance some
 * number of times, and compares the return values with what advance left in counter, readHead and
 * grainTemplate.
 */
#include "StreamState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Which of the first `count` advances report a grain due (1-based advance numbers).
std::vector<int> dueAdvances(StreamState& stream, int count)
{
    std::vector<int> due;
    for (int n = 1; n <= count; ++n)
        if (stream.advance())
            due.push_back(n);
    return due;
}
} // namespace

TEST(StreamState, GrainsFallDueEveryIntervalOnlyWhenEnabled)
{
    struct Case
    {
        bool enabled;
        std::vector<int> expectedDue;
    };
    // With interval 3 the counter runs 1, 2, 0, and a grain is due each time it wraps to 0, which
    // here is at advances 3, 6 and 9.
    for (const Case& c : {Case{true, {3, 6, 9}}, Case{false, {}}})
    {
        SCOPED_TRACE(c.enabled);
        StreamState stream;
        stream.interval = 3;
        stream.enabled = c.enabled;

        std::vector<int> counters;
        std::vector<int> due;
        for (int n = 1; n <= 9; ++n)
        {
            if (stream.advance())
                due.push_back(n);
            counters.push_back(stream.counter);
        }
        EXPECT_EQ(due, c.expectedDue);
        // A disabled stream keeps counting, so enabling it later keeps its phase.
        EXPECT_EQ(counters, (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 2, 0}));
    }
}

TEST(StreamState, EnablingKeepsTheCountingPhase)
{
    StreamState stream;
    stream.interval = 4;
    stream.enabled = false;
    // Six disabled advances with interval 4 leave the counter at 6 mod 4 = 2.
    EXPECT_EQ(dueAdvances(stream, 6), std::vector<int>{});
    stream.enabled = true;
    // The interval begun at advance 5, while disabled, completes at advance 8.
    EXPECT_EQ(dueAdvances(stream, 6), (std::vector<int>{2, 6}));
}

TEST(StreamState, ShorterIntervalBelowTheCounterIsDueAtOnce)
{
    StreamState stream;
    stream.interval = 100;
    EXPECT_EQ(dueAdvances(stream, 50), std::vector<int>{});
    ASSERT_EQ(stream.counter, 50);

    // The counter is already at 50, past the new interval of 10. The next advance reports a grain
    // due and resets the counter to 0, and from then on grains fall due every 10 advances.
    stream.interval = 10;
    EXPECT_TRUE(stream.advance());
    EXPECT_EQ(stream.counter, 0);
    EXPECT_EQ(dueAdvances(stream, 10), std::vector<int>{10});
}

TEST(StreamState, TemplatePositionIsTheHeadBeforeItMovesTruncatedTowardZero)
{
    struct Case
    {
        double head;
        float increment;
        std::vector<std::int64_t> expectedPositions;
    };
    // Each position is read before the head moves, so the first one is the starting head
    // truncated. With a head of 0 and an increment of 0.5, the heads 0, 0.5, 1, 1.5 give 0, 0, 1,
    // 1.
    const Case cases[] = {
        {-0.5, 0.0f, {0, 0, 0, 0}},
        {-1.5, 0.0f, {-1, -1, -1, -1}},
        {2.7, 0.0f, {2, 2, 2, 2}},
        {10.0, -1.0f, {10, 9, 8, 7}},
        {0.0, 0.5f, {0, 0, 1, 1}},
        {1.0, -0.75f, {1, 0, 0, -1}}, // heads 1, 0.25, -0.5, -1.25
        {-1.0, -0.25f, {-1, -1, -1, -1}},
        {0.0, 2.0f, {0, 2, 4, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "head " << c.head << " increment " << c.increment);
        StreamState stream;
        stream.readHead = c.head;
        stream.increment = c.increment;

        std::vector<std::int64_t> positions;
        for (std::size_t n = 0; n < c.expectedPositions.size(); ++n)
        {
            stream.advance();
            positions.push_back(stream.grainTemplate.position);
        }
        EXPECT_EQ(positions, c.expectedPositions);
    }
}

TEST(StreamState, HeadAddsTheWidenedIncrementInDoublePrecision)
{
    // Far from zero a float sum would lose the fraction; the head must not.
    StreamState stream;
    // At 1.0e8, adjacent floats lie 8 apart, so a float sum would drop the 0.1 entirely.
    stream.readHead = 1.0e8;
    stream.increment = 0.1f;
    stream.advance();
    EXPECT_EQ(stream.readHead, 1.0e8 + static_cast<double>(0.1f));

    stream.readHead = 0.0;
    for (int n = 0; n < 1000; ++n)
        stream.advance();
    // The expected value is built the same way, by adding 0.1f widened to double 1000 times, so
    // the comparison can demand exact equality.
    double expected = 0.0;
    for (int n = 0; n < 1000; ++n)
        expected += static_cast<double>(0.1f);
    EXPECT_EQ(stream.readHead, expected);
}

TEST(StreamState, TemplateTakesTheCurrentSettingsAtEveryAdvance)
{
    StreamState stream;
    stream.interval = 1000; // no grain due: the template is refreshed regardless
    stream.length = 123;
    stream.signedRate = -2.5f;
    stream.channelMix = 0.25f;
    stream.pan = 0.75f;
    stream.gain = 0.5f;
    EXPECT_FALSE(stream.advance());

    // t is a reference to grainTemplate, so the second round of checks shows that the template is
    // updated in place.
    const GrainSettings& t = stream.grainTemplate;
    EXPECT_EQ(t.length, 123);
    EXPECT_EQ(t.speed, -2.5f);
    EXPECT_EQ(t.channelMix, 0.25f);
    EXPECT_EQ(t.pan, 0.75f);
    EXPECT_EQ(t.gain, 0.5f);

    stream.length = 7;
    stream.signedRate = 1.5f;
    stream.gain = 0.0f;
    // A second advance with the new settings; fields left unchanged, such as pan, keep their
    // values.
    stream.advance();
    EXPECT_EQ(t.length, 7);
    EXPECT_EQ(t.speed, 1.5f);
    EXPECT_EQ(t.gain, 0.0f);
}
