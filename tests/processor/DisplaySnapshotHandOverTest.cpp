/*
 * Tests how the processor hands the display its state through two snapshot records. Each processed
 * block fills the back record with loop audio, heads, grains and modulated values, then swaps it
 * with the front one under displayLock. The fixture prepares at 48 kHz with 128-frame blocks.
 * Without an editor, blocks neither copy nor swap. A reader holding the lock makes the block skip
 * the swap, so the next block fills the same back record again, and clears, new lengths,
 * re-preparing and editor changes must never leave stale audio in a filled record.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace testing_support;

namespace
{
// Input that is rarely zero: channel c at frame n gives (c + 1) * 0.001 * (n % 500), e.g. channel
// 1 at frame 750 gives 2 * 0.001 * 250 = 0.5; it is zero only where n is a multiple of 500.
float ramp(int channel, std::int64_t n)
{
    return float(channel + 1) * 0.001f * float(n % 500);
}

class DisplaySnapshotHandOver : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay(48000.0, 128); }

    void openEditor() { editor.reset(processor.createEditorIfNeeded()); }

    void TearDown() override { editor.reset(); }

    TalvoreenPluginAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F(DisplaySnapshotHandOver, WithoutAnEditorNothingIsCopiedOrSwapped)
{
    auto* front = processor.frontSnapshot;
    run(processor, 2048, 128, ramp);
    EXPECT_EQ(processor.frontSnapshot, front);
    for (const auto& snapshot : processor.displaySnapshots)
    {
        EXPECT_EQ(snapshot.bufferLength, 0);
        EXPECT_EQ(snapshot.grainCount, 0);
    }
}

TEST_F(DisplaySnapshotHandOver, EveryBlockPublishesTheLoopHeadsAndValues)
{
    openEditor();
    run(processor, 48000, 128, ramp);

    const auto& recording = *processor.recordingBuffer;
    const auto& front = *processor.frontSnapshot;
    // The write position is the frames written modulo the loop length, and every 97th sample of
    // both channels must match the recording.
    EXPECT_EQ(front.bufferLength, recording.length);
    EXPECT_EQ(front.writePosition,
              std::int64_t(recording.framesWritten % std::uint64_t(recording.length)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < recording.length; i += 97)
            ASSERT_EQ(front.audio.getSample(c, i), recording.channelSamples[(size_t)c][(size_t)i]);
    EXPECT_FALSE(front.audio.hasBeenCleared());

    // Only grains up to the pool's highest active index are published, so the count is that index
    // plus one.
    EXPECT_EQ(front.grainCount, processor.grainPool.lastActive + 1);
    EXPECT_GT(front.grainCount, 0);
    for (int j = 0; j < front.grainCount; ++j)
    {
        const auto& grain = processor.grainPool.grains[(size_t)j];
        EXPECT_EQ(front.grainPositions[(size_t)j], float(grain.settings.position));
        EXPECT_EQ(front.grainPans[(size_t)j], grain.settings.pan);
        EXPECT_EQ(front.grainStreams[(size_t)j], processor.grainPool.grainStream[(size_t)j]);
    }
    EXPECT_EQ(front.grainCountLimit, 60);
    EXPECT_EQ(front.modulatedValues, processor.modulationEngine.modulatedValues);
}

TEST_F(DisplaySnapshotHandOver, ReadHeadsArePublishedTruncatedTowardZero)
{
    openEditor();
    // Truncation toward zero maps -0.5 to 0, 1000.9 to 1000 and -1.5 to -1; 3e9 lies beyond a
    // 32-bit int, so heads must be published as 64-bit values.
    const double heads[] = {-0.5, 1000.9, -1.5, 3.0e9};
    const std::int64_t expected[] = {0, 1000, -1, 3000000000};
    for (size_t s = 0; s < 4; ++s)
        processor.streamStates[s].readHead = heads[s];
    processor.publishDisplaySnapshot(60, 128);
    for (size_t s = 0; s < 4; ++s)
        EXPECT_EQ(processor.frontSnapshot->readHeads[s], expected[s]);
}

TEST_F(DisplaySnapshotHandOver, ABusyLockSkipsTheSwapAndTheNextFillReusesTheBackRecord)
{
    openEditor();
    auto* front = processor.frontSnapshot;
    auto* back = processor.backSnapshot;
    {
        // Holding displayLock as a reader would: blocks still fill the back record, making its
        // length non-zero, but leave both pointers in place.
        const juce::SpinLock::ScopedLockType reader(processor.displayLock);
        run(processor, 256, 128, ramp);
        EXPECT_EQ(processor.frontSnapshot, front);
        EXPECT_EQ(processor.backSnapshot, back);
        EXPECT_GT(back->bufferLength, 0);
    }
    // With the lock free, the next block swaps and the two records trade places.
    run(processor, 128, 128, ramp);
    EXPECT_EQ(processor.frontSnapshot, back);
    EXPECT_EQ(processor.backSnapshot, front);
}

TEST_F(DisplaySnapshotHandOver, AnEmptyBlockStillPublishes)
{
    openEditor();
    const auto ticks = processor.modulationEngine.tickCounter;
    auto* front = processor.frontSnapshot;
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    // A zero-length block still swaps in a new front record, yet the modulation engine does not
    // tick.
    processor.processBlock(empty, midi);
    EXPECT_NE(processor.frontSnapshot, front);
    EXPECT_EQ(processor.modulationEngine.tickCounter, ticks);
}

TEST_F(DisplaySnapshotHandOver, WritePositionFollowsAShrunkBuffer)
{
    openEditor();
    auto& recording = *processor.recordingBuffer;
    // Shrunk without a clear, so the write position must be taken modulo the new length of 10.
    recording.length = 10;
    processor.publishDisplaySnapshot(60, 128);
    EXPECT_EQ(processor.frontSnapshot->writePosition, std::int64_t(recording.framesWritten % 10));
    EXPECT_EQ(processor.frontSnapshot->bufferLength, 10);
}

TEST_F(DisplaySnapshotHandOver, APrepareAtANewRateZeroFillsBothCopies)
{
    openEditor();
    run(processor, 4096, 128, ramp);
    // Re-preparing at 44100 Hz resizes both copies to 220500 frames, five seconds at that rate,
    // and both must be silent although ramp audio was copied before.
    processor.prepareToPlay(44100.0, 128);
    for (const auto& snapshot : processor.displaySnapshots)
    {
        ASSERT_EQ(snapshot.audio.getNumSamples(), 220500);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(snapshot.audio.getMagnitude(c, 0, 220500), 0.0f);
    }
}

// A clear silences only what the loop reads at its length. A loop full of loud material, cleared
// at 5 s, shrunk to 10 ms and grown back, must never let that material come back: not through
// the buffer signal or the grains while silence comes in, nor in the window's display.
TEST_F(DisplaySnapshotHandOver, NoStaleAudioComesBackAfterClearsAtAnyLength)
{
    openEditor();
    auto& registry = processor.parameterRegistry;
    setPlain(registry.bufferSize, 5000.0f);
    // With dry at -100 dB and the buffer at 0 dB, any stale loop material would show in the
    // output.
    setPlain(registry.gainDbDry, -100.0f);
    setPlain(registry.gainDbBuffer, 0.0f);
    // Loud input is at least 0.5 everywhere, so any leftover of it stands out from silence.
    const auto loud = [](int channel, std::int64_t n) { return 0.5f + ramp(channel, n); };
    std::int64_t position = 0;
    const auto play = [&](int frames, const std::function<float(int, std::int64_t)>& input)
    {
        // The running position is passed on so the input continues across calls.
        auto out = run(processor, frames, 128, input, position);
        position += frames;
        return out;
    };
    // Six seconds of loud input fill the whole five-second loop and start grains reading it.
    play(6 * 48000, loud);
    ASSERT_GE(processor.grainPool.lastActive, 0) << "grains read the loop";

    // From the block after the clear on, silence comes in and silence goes out.
    const auto clearsThenStaysSilent = [&](const char* what, int passFrames)
    {
        SCOPED_TRACE(what);
        const auto clears = processor.recordingBuffer->clearCount;
        // Silent 128-frame blocks are played until clearCount changes, failing after 100 blocks.
        for (int block = 0; processor.recordingBuffer->clearCount == clears; ++block)
        {
            ASSERT_LT(block, 100) << "no clear";
            play(128, silence);
        }
        const auto out = play(passFrames, silence);
        for (const auto& channel : out)
            for (size_t n = 0; n < channel.size(); ++n)
                ASSERT_EQ(channel[n], 0.0f) << n;

        const auto& recording = *processor.recordingBuffer;
        float loop[2] = {};
        for (int i = 0; i < recording.length; ++i)
        {
            processor.recordingBuffer->readFrame(loop, 2, i);
            ASSERT_TRUE(loop[0] == 0.0f && loop[1] == 0.0f) << "loop slot " << i;
        }
        for (const auto* snapshot : {processor.frontSnapshot, processor.backSnapshot})
        {
            ASSERT_EQ(snapshot->bufferLength, recording.length);
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(snapshot->audio.getMagnitude(c, 0, recording.length), 0.0f)
                    << "display, channel " << c;
        }
    };

    processor.clearRequested = true;
    clearsThenStaysSilent("cleared at 5 s", 48000);
    play(6 * 48000, loud);
    // A new buffer size must bring a clear too; the helper fails with "no clear" otherwise.
    setPlain(registry.bufferSize, 10.0f);
    clearsThenStaysSilent("shrunk to 10 ms", 4800);
    play(48000, loud);
    setPlain(registry.bufferSize, 5000.0f);
    // The silent pass spans a whole five-second loop plus 4800 frames, so grains anywhere in the
    // grown loop must read silence.
    clearsThenStaysSilent("grown to 5 s", 5 * 48000 + 4800);
}

TEST_F(DisplaySnapshotHandOver, WatchdogIsResetOnlyWhileNotBypassed)
{
    processor.displayWatchdog = 5;
    run(processor, 480, 128, ramp);
    // Unbypassed blocks reset the watchdog even with no editor open; bypassed ones leave it at 5.
    EXPECT_EQ(processor.displayWatchdog.load(), 0);

    setPlain(processor.parameterRegistry.bypass, 1.0f);
    processor.displayWatchdog = 5;
    run(processor, 4800, 128, ramp);
    EXPECT_EQ(processor.displayWatchdog.load(), 5);
}

// Fills copy only what the recording wrote since the record's own last fill; whatever happens
// between blocks (clears, new buffer sizes, freezing, reader-held locks that skip the swap, new
// set-ups, the editor closing and opening), the record a block fills holds the whole current loop.
TEST(DisplaySnapshotSession, EveryFillHoldsTheCurrentLoop)
{
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    // A low rate keeps the loops short enough to compare after every block.
    processor.prepareToPlay(8000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());

    std::mt19937 random(3);
    // draw(n) gives 0 .. n - 1 from a fixed seed, so every run replays the same sequence.
    const auto draw = [&random](int n) { return (int)(random() % (unsigned)n); };
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    juce::AudioBuffer<float> block(2, 1024);
    juce::MidiBuffer midi;
    int fills = 0, skippedSwaps = 0;

    for (int b = 0; b < 1500; ++b)
    {
        // One block in 30 each clears, sets a buffer size of 10 .. 4999, toggles freeze,
        // re-prepares, or opens or closes the editor.
        switch (draw(30))
        {
        case 0:
            processor.clearRequested = true;
            break;
        case 1:
            setPlain(registry.bufferSize, float(10 + draw(4990)));
            break;
        case 2:
            setPlain(registry.freeze, float(draw(2)));
            break;
        case 3:
            processor.prepareToPlay(draw(2) == 0 ? 8000.0 : 6000.0, 256 + draw(2));
            break;
        case 4:
            // As a plug-in wrapper closes the editor, or opens it again.
            if (editor != nullptr)
            {
                processor.editorBeingDeleted(editor.get());
                editor.reset();
            }
            else
            {
                editor.reset(processor.createEditorIfNeeded());
            }
            break;
        default:
            break;
        }

        // Lengths are 0 .. 1023 one time in eight, else 0 .. 299, so empty blocks occur too.
        const auto length = draw(8) == 0 ? draw(1024) : draw(300);
        block.setSize(2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < length; ++n)
                block.setSample(c, n, noise(random));

        // Captured before processing, because a swap would make backSnapshot point at the old
        // front.
        auto* filled = processor.backSnapshot;
        const auto* front = processor.frontSnapshot;
        const bool readerHoldsTheLock = draw(4) == 0;
        if (readerHoldsTheLock)
            processor.displayLock.enter();
        processor.processBlock(block, midi);
        if (readerHoldsTheLock)
            processor.displayLock.exit();

        if (editor == nullptr)
        {
            EXPECT_EQ(processor.frontSnapshot, front);
            continue;
        }
        ++fills;
        skippedSwaps += processor.frontSnapshot == front ? 1 : 0;
        const auto& recording = *processor.recordingBuffer;
        // Swapped in or not, the record just filled must equal the whole current loop.
        ASSERT_EQ(filled->bufferLength, recording.length);
        for (size_t c = 0; c < 2; ++c)
        {
            const float* loop = recording.channelSamples[c].data();
            ASSERT_TRUE(
                std::equal(loop, loop + recording.length, filled->audio.getReadPointer((int)c)))
                << "block " << b << ", channel " << c;
        }
    }
    // These floors make sure fills and skipped swaps both happened often.
    EXPECT_GT(fills, 600);
    EXPECT_GT(skippedSwaps, 100);
}
