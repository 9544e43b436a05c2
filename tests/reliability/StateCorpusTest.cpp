// The state fuzzer's seeds, and inputs kept from its findings, replayed in every build through the
// fuzzer's own check.
#include "StateRoundTrip.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST(StateCorpus, EveryInputRestoresProcessesAndSavesACompleteState)
{
    const auto files =
        juce::File(TALVOREEN_STATE_CORPUS)
            .findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    ASSERT_FALSE(files.isEmpty());
    StateRoundTrip roundTrip;
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        EXPECT_EQ(
            roundTrip.check(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}
