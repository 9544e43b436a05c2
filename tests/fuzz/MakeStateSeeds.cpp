// Writes the state fuzzer's seed corpus: a few real saved states, each showing the restore a
// different kind of tree. Run it by hand when the state layout changes:
//   talvoreen_state_seeds tests/fuzz/corpus
#include "SavedState.h"
#include "SetPlain.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
using testing_support::encode;
using testing_support::save;
using testing_support::setPlain;

// Every slot in use, flags mixed, names changed, most parameters away from their defaults.
juce::MemoryBlock busyState()
{
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    juce::Random random(11);
    for (auto* parameter : registry.allParameters)
        parameter->setValueNotifyingHost(random.nextFloat());
    for (int j = 0; j < 64; ++j)
    {
        auto& slot = registry.modulationSlots[(size_t)j];
        setPlain(slot.target, float((j * 5) % 321));
        setPlain(slot.kind, float(j % 3));
        setPlain(slot.modulatorIndex, float(j % 4));
        slot.isBipolar->set(j % 3 != 0);
    }
    processor.programProperties.macroNames[0]->setValue("Swell", nullptr);
    processor.programProperties.macroNames[2]->setValue(" spaced ", nullptr);
    return save(processor);
}

// What an older or foreign writer might leave: another root type, a few entries only, a flag of
// the wrong type, a blank name and children nobody knows.
juce::MemoryBlock sparseForeignState()
{
    juce::ValueTree tree("SOMETHING_ELSE");
    tree.setProperty("version_major", 9, nullptr);
    for (const auto* id :
         {"gain_db_dry", "buffer_size", "modulation_3_target", "grain_count_limit"})
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", 3.0, nullptr);
        tree.appendChild(child, nullptr);
    }
    juce::ValueTree flag("NOT_PARAM");
    flag.setProperty("id", "modulation_1_is_bipolar", nullptr);
    flag.setProperty("value", 0.0, nullptr);
    tree.appendChild(flag, nullptr);
    juce::ValueTree names("PROGRAM_PROPERTIES");
    names.setProperty("macro_2", "   ", nullptr);
    names.setProperty("extra", 5, nullptr);
    tree.appendChild(names, nullptr);
    tree.appendChild(juce::ValueTree("FOREIGN").setProperty(
                         "blob", juce::var(juce::MemoryBlock(8, true)), nullptr),
                     nullptr);
    return encode(tree);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: talvoreen_state_seeds DIRECTORY" << std::endl;
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    directory.createDirectory();

    TalvoreenPluginAudioProcessor fresh;
    const std::pair<const char*, juce::MemoryBlock> seeds[] = {
        {"fresh.state", save(fresh)},
        {"busy.state", busyState()},
        {"sparse-foreign.state", sparseForeignState()},
        {"empty-root.state", encode(juce::ValueTree("PARAMETERS"))},
    };
    for (const auto& [name, block] : seeds)
        if (!directory.getChildFile(name).replaceWithData(block.getData(), block.getSize()))
        {
            std::cerr << "talvoreen_state_seeds: cannot write " << name << std::endl;
            return 1;
        }
    return 0;
}
