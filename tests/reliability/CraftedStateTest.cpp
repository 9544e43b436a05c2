// Blocks whose counts declare far more than their bytes hold, generated at tens of kilobytes: a
// restore refuses them, keeping the settings and the next save as they were, and takes memory
// in proportion to the block; their honest twins are restored, in proportion too.
#include "CraftedStates.h"
#include "ProcessorTestSupport.h"
#include "RestoreMemory.h"
#include "SavedState.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(CraftedState, RestoresTakeMemoryInProportionToTheBlockAndLeaveTheNextSaveSmall)
{
    TalvoreenPluginAudioProcessor processor;
    setPlain(processor.parameterRegistry.gainDbDry, -20.0f);
    restore(processor, save(processor)); // as a restored state saves
    const auto before = save(processor);
    const auto peakOfRestore = [&](const void* data, std::size_t size)
    {
        restore(processor, before);
        return restore_memory::peakOf([&] { processor.setStateInformation(data, (int)size); });
    };
    const auto bareRootPeak = peakOfRestore(restore_memory::bareRoot, restore_memory::bareRootSize);

    using Make = juce::MemoryBlock (*)(std::size_t, bool);
    const std::pair<const char*, Make> shapes[] = {{"nested arrays",
                                                    [](std::size_t size, bool crafted)
                                                    { return nestedArraysBlock(size, crafted); }},
                                                   {"child reservations", childReservationsBlock}};
    for (const auto& [name, make] : shapes)
        for (const std::size_t size : {20000u, 90000u})
            for (const bool crafted : {true, false})
            {
                SCOPED_TRACE(std::string(crafted ? "crafted " : "honest ") + name + ", " +
                             std::to_string(size) + " bytes");
                const auto block = make(size, crafted);
                const auto peak = peakOfRestore(block.getData(), block.getSize());
                EXPECT_EQ(restore_memory::problem(peak, bareRootPeak, block.getSize()), "");

                const auto saved = save(processor);
                if (crafted)
                {
                    EXPECT_EQ(saved, before) << "refused, so nothing changed";
                }
                else
                {
                    EXPECT_EQ(decode(saved).getType().toString(), "R") << "restored";
                    EXPECT_LE(saved.getSize(), before.getSize() + block.getSize());
                }
                EXPECT_EQ(processor.parameterRegistry.gainDbDry->get(), -20.0f);
            }
}
