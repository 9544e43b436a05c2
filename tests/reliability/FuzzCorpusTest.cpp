// The fuzz targets' seeds, and inputs kept from their findings, replayed in every build through
// the targets' own checks.
#include "HostileSession.h"
#include "StateReaderCheck.h"
#include "StateRoundTrip.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// check returns an empty string when an input passes and a message otherwise; one checker object
// is reused for every file in the corpus.
void replay(const char* corpus,
            const std::function<std::string(const std::uint8_t*, std::size_t)>& check)
{
    const auto files =
        juce::File(TALVOREEN_FUZZ_CORPUS)
            .getChildFile(corpus)
            .findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    // Fails when the corpus directory is missing or empty, rather than passing with nothing
    // replayed.
    ASSERT_FALSE(files.isEmpty());
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        // A file that cannot be read stops the replay of this corpus.
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // The file name is attached so that a failing input can be found and rerun.
        EXPECT_EQ(check(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}
} // namespace

TEST(FuzzCorpus, EveryStateReadsIntoARepairedTreeThatSavesAsItReads)
{
    StateReaderCheck readerCheck;
    replay("state-reader", [&](auto data, auto size) { return readerCheck.check(data, size); });
}

TEST(FuzzCorpus, EveryStateRestoresProcessesAndSavesACompleteState)
{
    StateRoundTrip roundTrip;
    replay("state", [&](auto data, auto size) { return roundTrip.check(data, size); });
}

TEST(FuzzCorpus, EverySessionKeepsTheAudioPathSafeAndEndsWithARestorableState)
{
    HostileSession session;
    replay("session", [&](auto data, auto size) { return session.run(data, size); });
}
