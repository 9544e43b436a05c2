// The audio path's real-time rules: processBlock allocates nothing, whatever it is doing, and
// never waits for a display reader or for an editor being built. The program counts every
// allocation made while a block is being processed.
#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
class RealTimeSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(48000.0, 512);
        editor.reset(processor.createEditorIfNeeded());
    }

    void TearDown() override { closeEditor(); }

    // As a plug-in wrapper closes the editor: the processor forgets it before it goes.
    void closeEditor()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    ParameterRegistry& registry() { return processor.parameterRegistry; }

    // Processes `count` blocks of noise and returns the allocations made inside processBlock.
    long processCounting(int count, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        long counted = 0;
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample(c, n, random.nextFloat() * 2.0f - 1.0f);
            AllocationCounter::start();
            processor.processBlock(buffer, midi);
            counted += AllocationCounter::stop();
            mostGrains = std::max(mostGrains, processor.grainPool.lastActive + 1);
        }
        return counted;
    }

    // Every slot assigned: all kinds, valid and out-of-range modulator indices and targets.
    void assignEveryModulationSlot()
    {
        const auto numParameters = (int)registry().allParameters.size();
        for (int j = 0; j < 64; ++j)
        {
            auto& slot = registry().modulationSlots[(size_t)j];
            *slot.kind = j % 3;
            *slot.modulatorIndex = j % 4;
            *slot.amount = (j % 2 == 0 ? 0.3f : -0.4f);
            slot.isBipolar->set(j % 5 != 0);
            *slot.target = j == 63 ? 1000 : (j * 37) % numParameters;
        }
    }

    // Every stream starting long grains as often as it can, up to the pool's 600.
    void fillTheGrainPool()
    {
        setPlain(registry().grainCountLimit, 600.0f);
        for (auto& stream : registry().streams)
        {
            setPlain(stream.isEnabled, 1.0f);
            setPlain(stream.interOnsetSeconds, 0.0001f);
            setPlain(stream.grainLength, 1.0f);
            setPlain(stream.reverseProbability, 0.5f);
        }
    }

    TalvoreenPluginAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Random random{42};
    int mostGrains = 0;
};
} // namespace

TEST_F(RealTimeSafety, NoBlockAllocatesWhateverTheProcessorIsDoing)
{
    struct Phase
    {
        const char* name;
        std::function<void()> change;
        int blocks;
    };
    const Phase phases[] = {
        {"first blocks: tick, fade down, resize, fade up", [] {}, 8},
        {"resize fade", [&] { setPlain(registry().bufferSize, 1234.0f); }, 8},
        {"clear fade", [&] { processor.clearRequested = true; }, 8},
        {"bypass ramp down", [&] { setPlain(registry().bypass, 1.0f); }, 4},
        {"clear requested while bypassed", [&] { processor.clearRequested = true; }, 2},
        {"bypass ramp up", [&] { setPlain(registry().bypass, 0.0f); }, 4},
        {"full grain pool", [&] { fillTheGrainPool(); }, 40},
        {"all 64 slots assigned", [&] { assignEveryModulationSlot(); }, 8},
        {"randomizer requests",
         [&]
         {
             processor.randomizerTriggerRequests[0] = true;
             processor.randomizerResetRequests[1] = true;
         },
         4},
        {"freeze", [&] { setPlain(registry().freeze, 1.0f); }, 4},
        {"editor closed", [&] { closeEditor(); }, 4},
    };

    for (const auto& phase : phases)
    {
        SCOPED_TRACE(phase.name);
        phase.change();
        EXPECT_EQ(processCounting(phase.blocks), 0);
    }
    EXPECT_EQ(mostGrains, 600) << "the pool must have run full";
}

TEST_F(RealTimeSafety, NoBlockSizeFromZeroTo8192Allocates)
{
    fillTheGrainPool();
    for (int blockSize : {0, 1, 7, 4096, 8192})
    {
        SCOPED_TRACE(blockSize);
        EXPECT_EQ(processCounting(3, blockSize), 0);
    }
}

// displayLock is the only lock of ours; the audio thread only ever tries it once per block. A
// block processed while a reader holds it must finish all the same (it would never return if it
// waited), and must leave the reader's record where it is.
TEST_F(RealTimeSafety, ABlockNeverWaitsForADisplayReader)
{
    fillTheGrainPool();
    processCounting(2);

    processor.displayLock.enter();
    const auto* front = processor.frontSnapshot;
    auto done = std::async(std::launch::async, [&] { return processCounting(4); });
    const auto finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_EQ(processor.frontSnapshot, front);
    processor.displayLock.exit();

    EXPECT_TRUE(finished) << "processBlock waited for the display lock";
    EXPECT_EQ(done.get(), 0);
}

namespace
{
using Clock = std::chrono::steady_clock;

// The editor's per-user settings file made slow: a named pipe in a HOME of its own, each opening
// answered with an empty file, the first only after `delay`. An editor built meanwhile takes that
// long, as one does when its fonts and settings are first loaded.
class SlowSettingsFile
{
public:
    explicit SlowSettingsFile(std::chrono::milliseconds delay)
    {
        if (const char* home = std::getenv("HOME"))
            previousHome = home;
        const auto settings = folder.getChildFile("talvoreen");
        fifo = settings.getChildFile("Talvoreen.config").getFullPathName().toStdString();
        made = settings.createDirectory().wasOk() && mkfifo(fifo.c_str(), 0600) == 0;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        answering = std::thread([this, delay] { answer(delay); });
    }

    ~SlowSettingsFile()
    {
        stopping = true;
        answering.join();
        if (previousHome)
            setenv("HOME", previousHome->c_str(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }

    bool isMade() const { return made; }

    // When the first opening came and when it was answered; set once `answered` holds.
    Clock::time_point heldFrom, heldUntil;
    std::atomic<bool> answered{false};

private:
    void answer(std::chrono::milliseconds delay)
    {
        while (!stopping)
        {
            // Succeeds only while a reader has the pipe open (or is opening it).
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (!answered)
            {
                heldFrom = Clock::now();
                std::this_thread::sleep_for(delay);
                heldUntil = Clock::now();
                answered = true;
            }
            close(fd);
        }
    }

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("talvoreen-slow-settings", "");
    std::optional<std::string> previousHome;
    std::string fifo;
    bool made = false;
    std::atomic<bool> stopping{false};
    std::thread answering;
};

struct BlockTime
{
    Clock::time_point start, end;
};
} // namespace

// JUCE holds the processor's active-editor lock while it builds an editor. Blocks processed
// meanwhile must not wait for it: none takes more than a few milliseconds, while the editor takes
// 200.
TEST(RealTimeSafetyWhileTheEditorIsBuilt, NoBlockWaitsForTheEditor)
{
    SlowSettingsFile settings(std::chrono::milliseconds(200));
    ASSERT_TRUE(settings.isMade());
    TalvoreenPluginAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    std::atomic<bool> built{false};
    std::vector<BlockTime> blocks;
    blocks.reserve(1000000);
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            juce::Random noise(1);
            while (!built && blocks.size() < blocks.capacity())
            {
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                        buffer.setSample(c, n, noise.nextFloat() - 0.5f);
                const auto start = Clock::now();
                processor.processBlock(buffer, midi);
                blocks.push_back({start, Clock::now()});
            }
        });

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    built = true;
    audio.join();
    ASSERT_TRUE(settings.answered) << "the editor never read its settings";

    // Every block that overlaps the time the editor waited for its settings.
    int blocksMeanwhile = 0;
    std::chrono::duration<double, std::milli> longest{0};
    for (const auto& block : blocks)
        if (block.end > settings.heldFrom && block.start < settings.heldUntil)
        {
            ++blocksMeanwhile;
            longest = std::max<decltype(longest)>(longest, block.end - block.start);
        }
    EXPECT_GT(blocksMeanwhile, 0);
    EXPECT_LT(longest.count(), 50.0) << "over " << blocksMeanwhile << " blocks";
    RecordProperty("blocks_while_built", blocksMeanwhile);
    RecordProperty("longest_block_us", (int)(longest.count() * 1000.0));

    processor.editorBeingDeleted(editor.get());
    editor.reset();
}
