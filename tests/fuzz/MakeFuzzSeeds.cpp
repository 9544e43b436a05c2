// Writes the fuzz targets' seed corpora: real saved states, each showing the restore a different
// kind of tree, for the state reader and the state round trip, and sessions that each walk a
// different part of a host's life for the session target. Run it by hand when the state layout
// or the session's steps change:
//   talvoreen_fuzz_seeds tests/fuzz/corpus
#include "CraftedStates.h"
#include "HostileSession.h"
#include "SavedState.h"
#include "SetPlain.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <iostream>
#include <vector>

namespace
{
using testing_support::childReservationsBlock;
using testing_support::decode;
using testing_support::encode;
using testing_support::nestedArraysBlock;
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

// A second name child behind the first, without names of its own: only the first may be restored,
// and the second must not reach the next save.
juce::MemoryBlock twoNameChildrenState()
{
    TalvoreenPluginAudioProcessor processor;
    processor.programProperties.macroNames[0]->setValue("Swell", nullptr);
    auto tree = decode(save(processor));
    tree.appendChild(juce::ValueTree("PROGRAM_PROPERTIES").setProperty("extra", 1, nullptr),
                     nullptr);
    return encode(tree);
}

// A session's bytes, step by step, as HostileSession reads them.
class SessionSeed
{
public:
    using Step = HostileSession::Step;

    explicit SessionSeed(const TalvoreenPluginAudioProcessor& processor)
        : registry(processor.parameterRegistry)
    {
    }

    // Indices into the session's tables of rates and announced block sizes.
    SessionSeed& prepare(int rate, int announced) { return add(Step::prepare, {rate, announced}); }
    SessionSeed& layout(int which) { return add(Step::changeLayout, {which}); }

    // `kinds` and `density` as the session's audio takes them: 0 for plain noise.
    SessionSeed& process(int size, int kinds = 0, int density = 0)
    {
        return add(Step::process, {}).audio(size, kinds, density);
    }
    SessionSeed& processBypassed(int size) { return add(Step::processBypassed, {}).audio(size); }
    SessionSeed& processOtherChannels(bool more, int size)
    {
        return add(Step::processOtherChannels, {more ? 1 : 0}).audio(size);
    }

    SessionSeed& set(const juce::RangedAudioParameter* parameter, float plain)
    {
        add(Step::setParameter, {});
        u16(registry.getParameterIndex(parameter));
        return u16(int(std::lround(parameter->convertTo0to1(plain) * 65535.0f)));
    }

    // A target of -1 leaves the slot unassigned; targets past the parameter list are kept.
    SessionSeed& slot(int j, int target, int kind, int modulatorIndex, float amount, bool bipolar)
    {
        add(Step::setSlot, {j});
        const auto numParameters = (int)registry.allParameters.size();
        if (target < 0)
            add({200});
        else if (target < numParameters)
            add({0}).u16(target);
        else
            add({255}).u16(target - numParameters);
        add({kind, modulatorIndex});
        u16(int(std::lround(amount * 65535.0f)));
        return add({bipolar ? 1 : 0});
    }

    SessionSeed& bypass(bool on) { return add(Step::setBypass, {on ? 1 : 0}); }
    SessionSeed& freeze(bool on) { return add(Step::setFreeze, {on ? 1 : 0}); }
    SessionSeed& request(int bits) { return add(Step::request, {bits}); }
    SessionSeed& resizeBuffer(float normalised)
    {
        add(Step::resizeBuffer, {});
        return u16(int(std::lround(normalised * 65535.0f)));
    }
    // Restores the state just saved (keeping it), or the one kept before, whole or cut short.
    SessionSeed& saveAndRestore(bool earlier, int cut = -1)
    {
        add(Step::saveAndRestore, {(earlier ? 129 : 0) | (cut >= 0 ? 2 : 0)});
        return cut >= 0 ? u16(cut) : *this;
    }
    SessionSeed& release() { return add(Step::release, {}); }

    juce::MemoryBlock block() const { return {bytes.data(), bytes.size()}; }

private:
    SessionSeed& add(Step step, std::initializer_list<int> arguments)
    {
        bytes.push_back(std::uint8_t(step));
        return add(arguments);
    }
    SessionSeed& add(std::initializer_list<int> arguments)
    {
        for (auto a : arguments)
            bytes.push_back(std::uint8_t(a));
        return *this;
    }
    SessionSeed& audio(int size, int kinds = 0, int density = 0)
    {
        add({kinds, density});
        const auto seed = ++seeds * 2654435761u;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(seed >> (8 * i)));
        if (size < 8)
            return add({size});
        add({size < 1024 ? 100 : 255});
        return u16(size);
    }
    SessionSeed& u16(int value) { return add({(value >> 8) & 0xff, value & 0xff}); }
    const ParameterRegistry& registry;
    std::vector<std::uint8_t> bytes;
    std::uint32_t seeds = 0;
};

// Audio kinds: bits for NaN, infinity, minus infinity, denormal, huge and enormous samples.
constexpr int nan = 1, infinity = 2, minusInfinity = 4, denormal = 8, huge = 16, enormous = 32;
// Table indices: 48 kHz, 1 MHz, 1 Hz, 7.5 Hz, refused NaN and 2 MHz; blocks of 512, 64, 1, 0.
constexpr int at48k = 1, at1MHz = 6, at1Hz = 7, at7_5Hz = 8, refusedNaN = 18, refused2MHz = 15;
constexpr int blocksOf512 = 0, blocksOf64 = 1, blocksOf1 = 2, blocksOf0 = 3;

std::vector<std::pair<const char*, juce::MemoryBlock>>
sessionSeeds(const TalvoreenPluginAudioProcessor& processor)
{
    const auto& r = processor.parameterRegistry;
    const auto seed = [&] { return SessionSeed(processor); };

    auto steady = seed();
    steady.prepare(at48k, blocksOf512);
    for (int b = 0; b < 16; ++b)
        steady.process(512);

    auto glitches = seed();
    glitches.prepare(at48k, blocksOf512)
        .set(r.gainDbBuffer, -6.0f)
        .set(r.bufferFeedback, 0.9f)
        .set(r.bufferSize, 100.0f)
        .set(r.streams[1].isEnabled, 1.0f)
        .set(r.streams[1].interOnsetSeconds, 0.002f);
    for (int b = 0; b < 6; ++b)
        glitches.process(512);
    glitches.process(512, nan, 6)
        .process(512, infinity | minusInfinity, 4)
        .process(512, denormal | huge, 1)
        .process(1000, nan | infinity | minusInfinity | denormal | huge, 3);
    for (int b = 0; b < 8; ++b)
        glitches.process(512);
    glitches.set(r.gainDbBufferInput, 12.0f).process(512, enormous, 5).process(512);

    auto everySlot = seed();
    everySlot.prepare(at48k, blocksOf512).set(r.grainCountLimit, 600.0f);
    for (int j = 0; j < 64; ++j)
        everySlot.slot(j, j == 63 ? 1000 : (j * 37) % 321, j % 3, j % 4, (j % 7) / 6.0f,
                       j % 5 != 0);
    for (int b = 0; b < 8; ++b)
        everySlot.process(512);

    auto oddRates = seed();
    oddRates.prepare(at1Hz, blocksOf64)
        .process(100)
        .prepare(refusedNaN, blocksOf64)
        .process(7)
        .prepare(at1MHz, blocksOf512)
        .process(512)
        .release()
        .prepare(at7_5Hz, blocksOf0)
        .process(0)
        .process(5)
        .prepare(refused2MHz, blocksOf1)
        .process(1)
        .process(3000);

    auto layouts = seed();
    layouts.prepare(at48k, blocksOf512)
        .process(512)
        .layout(1)
        .process(256)
        .processOtherChannels(false, 256)
        .prepare(at48k, blocksOf512)
        .process(512)
        .layout(2)
        .processOtherChannels(true, 300)
        .prepare(at48k, blocksOf64)
        .process(64)
        .layout(3)
        .prepare(at48k, blocksOf512)
        .process(512)
        .layout(0)
        .process(512)
        .prepare(at48k, blocksOf512)
        .process(512);

    auto controls = seed();
    controls.prepare(at48k, blocksOf512).process(512).bypass(true);
    for (int b = 0; b < 3; ++b)
        controls.process(512);
    controls.request(1).processBypassed(512).bypass(false);
    controls.freeze(true).process(512).resizeBuffer(0.3f);
    for (int b = 0; b < 4; ++b)
        controls.process(512);
    controls.freeze(false).request(4 | 16 | 2 | 8).process(512).request(1).process(1500);

    auto state = seed();
    state.prepare(at48k, blocksOf512)
        .set(r.streams[2].grainPitch, -7.0f)
        .slot(5, 22, 1, 0, 0.8f, false)
        .process(512)
        .saveAndRestore(false)
        .process(512)
        .set(r.gainDbDry, -20.0f)
        .saveAndRestore(false, 300)
        .process(512)
        .saveAndRestore(true)
        .process(512)
        .saveAndRestore(true, 4000)
        .process(512);

    return {{"steady.session", steady.block()},         {"glitches.session", glitches.block()},
            {"every-slot.session", everySlot.block()},  {"odd-rates.session", oddRates.block()},
            {"layouts.session", layouts.block()},       {"controls.session", controls.block()},
            {"state-mid-stream.session", state.block()}};
}

bool writeAll(const juce::File& directory,
              const std::vector<std::pair<const char*, juce::MemoryBlock>>& seeds)
{
    directory.createDirectory();
    for (const auto& [name, block] : seeds)
        if (!directory.getChildFile(name).replaceWithData(block.getData(), block.getSize()))
        {
            std::cerr << "talvoreen_fuzz_seeds: cannot write " << name << std::endl;
            return false;
        }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: talvoreen_fuzz_seeds DIRECTORY" << std::endl;
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));

    TalvoreenPluginAudioProcessor fresh;
    // Blocks whose counts declare more than their bytes hold, of tens of kilobytes as a host
    // would be handed them, and, for the state reader's shorter inputs, of two.
    constexpr std::size_t tensOfKilobytes = 20000, twoKilobytes = 2000;
    const std::vector<std::pair<const char*, juce::MemoryBlock>> states = {
        {"fresh.state", save(fresh)},
        {"busy.state", busyState()},
        {"sparse-foreign.state", sparseForeignState()},
        {"empty-root.state", encode(juce::ValueTree("PARAMETERS"))},
        {"two-name-children.state", twoNameChildrenState()},
        {"crafted-nested-arrays.state", nestedArraysBlock(tensOfKilobytes, true)},
        {"crafted-child-reservations.state", childReservationsBlock(tensOfKilobytes, true)},
    };
    auto shortStates = states;
    shortStates.insert(
        shortStates.end(),
        {{"crafted-nested-arrays-short.state", nestedArraysBlock(twoKilobytes, true)},
         {"honest-nested-arrays-short.state", nestedArraysBlock(twoKilobytes, false)},
         {"crafted-child-reservations-short.state", childReservationsBlock(twoKilobytes, true)},
         {"honest-child-reservations-short.state", childReservationsBlock(twoKilobytes, false)}});
    const auto ok = writeAll(directory.getChildFile("state"), states) &&
                    writeAll(directory.getChildFile("state-reader"), shortStates) &&
                    writeAll(directory.getChildFile("session"), sessionSeeds(fresh));
    return ok ? 0 : 1;
}
