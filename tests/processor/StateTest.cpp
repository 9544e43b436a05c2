#include "CraftedStates.h"
#include "ProcessorTestSupport.h"
#include "SavedState.h"
#include "StateBlockCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace testing_support;

namespace
{
juce::ValueTree flagChild(const juce::String& id, const juce::var& value)
{
    juce::ValueTree child("PARAM");
    child.setProperty("id", id, nullptr);
    child.setProperty("value", value, nullptr);
    return child;
}

// A saved state holds every host parameter and every bipolar flag exactly once, with finite
// values, and the four macro names. Foreign children may come along.
void expectCompleteState(const juce::ValueTree& state, const ParameterRegistry& registry)
{
    ASSERT_TRUE(state.isValid());
    std::set<juce::String> ids;
    for (const auto* parameter : registry.allParameters)
        ids.insert(parameter->getParameterID());
    for (const auto* flag : registry.internalParameters)
        ids.insert(flag->paramID);
    std::map<juce::String, int> found;
    for (const auto& child : state)
    {
        const auto id = child["id"].toString();
        ++found[id];
        if (ids.count(id) != 0)
        {
            EXPECT_TRUE(std::isfinite(double(child["value"]))) << id;
        }
    }
    for (const auto& id : ids)
        EXPECT_EQ(found[id], 1) << id;
    const auto names = state.getChildWithName("PROGRAM_PROPERTIES");
    ASSERT_TRUE(names.isValid());
    for (int m = 1; m <= 4; ++m)
        EXPECT_FALSE(names["macro_" + juce::String(m)].toString().trim().isEmpty());
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST(State, FreshSaveLayout)
{
    TalvoreenPluginAudioProcessor processor;
    const auto state = decode(save(processor));
    ASSERT_TRUE(state.hasType("PARAMETERS"));
    EXPECT_TRUE(state["version_major"].isInt());
    EXPECT_EQ(int(state["version_major"]), 0);
    EXPECT_EQ(int(state["version_minor"]), 3);
    EXPECT_EQ(int(state["version_patch"]), 2);

    ASSERT_EQ(state.getNumChildren(), 321 + 1 + 64);
    juce::StringArray saved, expected;
    for (int i = 0; i < 321; ++i)
    {
        EXPECT_TRUE(state.getChild(i).hasType("PARAM"));
        saved.add(state.getChild(i)["id"].toString());
        expected.add(processor.parameterRegistry.allParameters[(size_t)i]->getParameterID());
    }
    saved.sort(false);
    expected.sort(false);
    EXPECT_EQ(saved, expected);
    const auto names = state.getChild(321);
    ASSERT_TRUE(names.hasType("PROGRAM_PROPERTIES"));
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(names["macro_" + juce::String(m)].toString(), "Macro " + juce::String(m));
    for (int n = 1; n <= 64; ++n)
    {
        const auto flag = state.getChild(321 + n);
        EXPECT_EQ(flag["id"].toString(), "modulation_" + juce::String(n) + "_is_bipolar");
        EXPECT_TRUE(flag["value"].isDouble());
        EXPECT_EQ(double(flag["value"]), 1.0);
    }
}

TEST(State, SavingChangesNothingAndRepeatsItself)
{
    TalvoreenPluginAudioProcessor processor;
    const auto liveChildren = processor.valueTreeState.state.getNumChildren();
    const auto first = save(processor);
    EXPECT_EQ(save(processor), first);
    EXPECT_EQ(processor.valueTreeState.state.getNumChildren(), liveChildren);
    EXPECT_FALSE(processor.valueTreeState.state.hasProperty("version_major"));
}

TEST(State, RoundTripKeepsValuesFlagsAndNames)
{
    TalvoreenPluginAudioProcessor source;
    auto& registry = source.parameterRegistry;
    setPlain(registry.streams[2].grainPitch, -7.25f);
    setPlain(registry.bufferSize, 1234.5f);
    setPlain(registry.modulationSlots[9].target, 22.0f);
    registry.modulationSlots[9].isBipolar->set(false);
    source.programProperties.macroNames[1]->setValue(" Swell ", nullptr);
    const auto block = save(source);

    TalvoreenPluginAudioProcessor target;
    restore(target, block);
    EXPECT_FLOAT_EQ(target.parameterRegistry.streams[2].grainPitch->get(), -7.25f);
    EXPECT_FLOAT_EQ(target.parameterRegistry.bufferSize->get(), 1234.5f);
    EXPECT_EQ(target.parameterRegistry.modulationSlots[9].target->get(), 22);
    EXPECT_FALSE(target.parameterRegistry.modulationSlots[9].isBipolar->cachedValue.load());
    EXPECT_EQ(target.programProperties.macroNames[1]->get().toString(), " Swell ");

    // Saved again: the same children, no flag twice, macro names now last.
    const auto again = decode(save(target));
    expectCompleteState(again, target.parameterRegistry);
    EXPECT_EQ(again.getNumChildren(), 321 + 64 + 1);
    EXPECT_TRUE(again.getChild(again.getNumChildren() - 1).hasType("PROGRAM_PROPERTIES"));
}

TEST(State, FlagThresholdsAndMalformedFlagChildren)
{
    TalvoreenPluginAudioProcessor processor;
    juce::ValueTree tree("PARAMETERS");
    tree.appendChild(flagChild("modulation_1_is_bipolar", 0.5), nullptr);
    tree.appendChild(flagChild("modulation_2_is_bipolar", 0.51), nullptr);
    tree.appendChild(flagChild("modulation_3_is_bipolar", std::nan("")), nullptr);
    juce::ValueTree wrongType("OTHER");
    wrongType.copyPropertiesFrom(flagChild("modulation_4_is_bipolar", 0.0), nullptr);
    tree.appendChild(wrongType, nullptr);
    juce::ValueTree noValue("PARAM");
    noValue.setProperty("id", "modulation_5_is_bipolar", nullptr);
    tree.appendChild(noValue, nullptr);

    for (auto& slot : processor.parameterRegistry.modulationSlots)
        slot.isBipolar->set(false);
    restore(processor, encode(tree));

    const auto flag = [&](int n)
    {
        return processor.parameterRegistry.modulationSlots[(size_t)n - 1]
            .isBipolar->cachedValue.load();
    };
    EXPECT_FALSE(flag(1));
    EXPECT_TRUE(flag(2));
    EXPECT_FALSE(flag(3));
    EXPECT_TRUE(flag(4)) << "a child of another type falls back to the default";
    EXPECT_TRUE(flag(5)) << "a child without a value falls back to the default";
    EXPECT_TRUE(flag(6)) << "an absent flag falls back to the default";
}

TEST(State, ForeignRootAndChildrenAreKept)
{
    TalvoreenPluginAudioProcessor processor;
    setPlain(processor.parameterRegistry.gainDbDry, -6.0f);
    juce::ValueTree tree("SOMETHING_ELSE");
    tree.setProperty("note", "kept", nullptr);
    tree.appendChild(juce::ValueTree("FOREIGN"), nullptr);
    restore(processor, encode(tree));

    EXPECT_FLOAT_EQ(processor.parameterRegistry.gainDbDry->get(), -6.0f) << "absent values stay";
    const auto state = decode(save(processor));
    EXPECT_TRUE(state.hasType("SOMETHING_ELSE"));
    EXPECT_EQ(state["note"].toString(), "kept");
    EXPECT_EQ(int(state["version_minor"]), 3);
    EXPECT_TRUE(state.getChildWithName("FOREIGN").isValid());
    expectCompleteState(state, processor.parameterRegistry);
}

TEST(State, RestoreNotifiesAnOpenEditorOnce)
{
    TalvoreenPluginAudioProcessor processor;
    const auto block = save(processor);

    ChangeCounter counter;
    restore(processor, block); // nobody listens: nothing is queued
    processor.stateRestoredBroadcaster.addChangeListener(&counter);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(counter.count, 0);

    restore(processor, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(counter.count, 1);
    processor.stateRestoredBroadcaster.removeChangeListener(&counter);
}

TEST(State, HostileBlocksNeverBreakTheLiveState)
{
    TalvoreenPluginAudioProcessor processor;
    setPlain(processor.parameterRegistry.streams[0].grainPitch, 3.0f);
    const auto good = save(processor);

    std::vector<juce::MemoryBlock> blocks;
    blocks.emplace_back();
    for (size_t length = 1; length < good.getSize(); length += 7)
        blocks.emplace_back(good.getData(), length);
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise((size_t)(random() % 4096));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = char(random());
        blocks.push_back(noise);
        auto flipped = good;
        flipped[random() % flipped.getSize()] = char(random());
        blocks.push_back(flipped);
    }
    // Counts far beyond the block: children, properties, a binary value, deep nesting.
    const unsigned char hugeChildren[] = {'X', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f};
    const unsigned char hugeProperties[] = {'X', 0, 4, 0xff, 0xff, 0xff, 0x7f, 'a', 0};
    const unsigned char hugeBinary[] = {'X', 0, 1, 1, 'a', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8};
    for (const auto& bytes : {juce::MemoryBlock(hugeChildren, sizeof(hugeChildren)),
                              juce::MemoryBlock(hugeProperties, sizeof(hugeProperties)),
                              juce::MemoryBlock(hugeBinary, sizeof(hugeBinary))})
        blocks.push_back(bytes);
    juce::MemoryOutputStream deepStream; // grows geometrically, unlike MemoryBlock::append
    for (int level = 0; level < 100000; ++level)
        deepStream.write("N\0\0\1\1", 5);
    const auto deep = deepStream.getMemoryBlock();
    blocks.push_back(deep);

    for (const auto& block : blocks)
    {
        restore(processor, block);
        expectCompleteState(decode(save(processor)), processor.parameterRegistry);
    }
    EXPECT_FALSE(StateBlockCheck::isSafeToRead(deep.getData(), deep.getSize()));
    EXPECT_TRUE(StateBlockCheck::isSafeToRead(good.getData(), good.getSize()));

    restore(processor, good);
    EXPECT_FLOAT_EQ(processor.parameterRegistry.streams[0].grainPitch->get(), 3.0f);
}

TEST(State, NonFiniteAndOutOfRangeValuesAreTamed)
{
    TalvoreenPluginAudioProcessor processor;
    auto tree = decode(save(processor));
    tree.getChildWithProperty("id", "gain_db_dry").setProperty("value", std::nan(""), nullptr);
    tree.getChildWithProperty("id", "buffer_size").setProperty("value", 1.0e12, nullptr);
    tree.getChildWithProperty("id", "stream_1_grain_pitch")
        .setProperty("value", -std::numeric_limits<double>::infinity(), nullptr);
    restore(processor, encode(tree));

    auto& registry = processor.parameterRegistry;
    EXPECT_EQ(registry.gainDbDry->get(), 0.0f) << "NaN falls back to the default";
    EXPECT_EQ(registry.bufferSize->get(), 5000.0f);
    EXPECT_EQ(registry.streams[0].grainPitch->get(), 0.0f);
    expectCompleteState(decode(save(processor)), processor.parameterRegistry);
}

// JUCE's value-tree state takes a parameter's value from every child carrying its ID, whatever the
// child's type, and the default from one without a value. Whatever such children hold, the
// parameters stay finite and the next save holds a usable value in each of them.
TEST(State, EveryChildCarryingAParameterIdEndsUpWithAUsableValue)
{
    struct Case
    {
        const char* name;
        const char* type;
        juce::var value; // void: no value property at all
        float expected;  // the parameter's plain value afterwards
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no value", "PARAM", {}, 0.0f},
        {"NaN", "PARAM", nan, 0.0f},
        {"foreign type, no value", "OTHER", {}, 0.0f},
        {"foreign type, NaN", "OTHER", nan, 0.0f},
        {"foreign type, infinity", "OTHER", -inf, 0.0f},
        {"foreign type, a number", "OTHER", -6.0, -6.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool startAtDefault : {true, false})
        {
            TalvoreenPluginAudioProcessor processor;
            auto* dry = processor.parameterRegistry.gainDbDry;
            if (!startAtDefault)
                setPlain(dry, -20.0f);
            auto tree = decode(save(processor));
            tree.removeChild(tree.getChildWithProperty("id", "gain_db_dry"), nullptr);
            juce::ValueTree child(c.type);
            child.setProperty("id", "gain_db_dry", nullptr);
            if (!c.value.isVoid())
                child.setProperty("value", c.value, nullptr);
            tree.appendChild(child, nullptr);
            restore(processor, encode(tree));

            EXPECT_EQ(dry->get(), c.expected);
            const auto saved = decode(save(processor));
            for (const auto& savedChild : saved)
                if (savedChild["id"].toString() == "gain_db_dry")
                {
                    EXPECT_TRUE(savedChild.hasProperty("value"));
                    EXPECT_EQ(float(double(savedChild["value"])), c.expected);
                }
        }
    }
}

// JUCE's var equality finds the number 0.0 and the boolean false equal to any text that reads as
// no number, so a child whose "id" is one of them would pass for every parameter and every flag.
// IDs are matched as text only, as JUCE's value-tree state binds them.
TEST(State, IdsMatchAsTextOnly)
{
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    setPlain(registry.gainDbDry, -20.0f);
    registry.modulationSlots[2].isBipolar->set(false);
    auto tree = decode(save(processor));
    tree.removeChild(tree.getChildWithProperty("id", "gain_db_dry"), nullptr);
    for (const auto& id : {juce::var(0.0), juce::var(false)})
    {
        juce::ValueTree numbered("PARAM");
        numbered.setProperty("id", id, nullptr);
        numbered.setProperty("value", 0.0, nullptr);
        tree.addChild(numbered, 0, nullptr);
    }

    restore(processor, encode(tree));
    const auto flags = [](TalvoreenPluginAudioProcessor& p)
    {
        juce::String onOff;
        for (const auto* flag : p.parameterRegistry.internalParameters)
            onOff << (flag->cachedValue.load() ? "1" : "0");
        return onOff;
    };
    const auto expectedFlags = juce::String("110") + juce::String::repeatedString("1", 61);
    EXPECT_EQ(flags(processor), expectedFlags);
    EXPECT_EQ(registry.gainDbDry->get(), -20.0f) << "absent from the state, so kept";

    const auto saved = save(processor);
    for (int i : {0, 1})
        EXPECT_EQ(double(decode(saved).getChild(i)["value"]), 0.0) << "no flag saved into it";
    TalvoreenPluginAudioProcessor fresh;
    restore(fresh, saved);
    EXPECT_EQ(flags(fresh), expectedFlags);
    EXPECT_EQ(fresh.parameterRegistry.gainDbDry->get(), -20.0f);
}

// JUCE's reader takes a boolean's marker byte and nothing more, whatever size the value claims.
// The check must walk the block the same way, or it vouches for a different reading than the one
// JUCE then makes: here, one where the root asks for 2^31 - 1 children.
TEST(State, BlockCheckReadsBooleansAsJuceDoes)
{
    for (const unsigned char marker : std::initializer_list<unsigned char>{2, 3})
    {
        SCOPED_TRACE(int(marker));
        // Type "R", one property "a" whose value claims 9 bytes, then JUCE's child count.
        const unsigned char block[] = {'R', 0,    1,    1,    'a',  0,    1,    9,    marker,
                                       4,   0xff, 0xff, 0xff, 0x7f, 0xee, 0xee, 0xee, 0};
        EXPECT_FALSE(StateBlockCheck::isSafeToRead(block, sizeof(block)));
    }

    // Our own saves, booleans included, still pass.
    juce::ValueTree tree("R");
    tree.setProperty("on", true, nullptr);
    tree.setProperty("off", false, nullptr);
    tree.appendChild(juce::ValueTree("C").setProperty("b", true, nullptr), nullptr);
    const auto good = encode(tree);
    EXPECT_TRUE(StateBlockCheck::isSafeToRead(good.getData(), good.getSize()));
}

// JUCE keeps the bytes of a string but saves as many as their decoded text takes: text that is
// not in its one canonical UTF-8 form would make the next save unreadable, wherever it stands.
TEST(State, BlockCheckRefusesTextThatWouldNotSaveAsItReads)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> text;
        bool safe;
    };
    const Case cases[] = {{"ascii", {'P', 'A'}, true},
                          {"e acute", {0xc3, 0xa9}, true},
                          {"cut short", {'P', 0xc3}, false},
                          {"overlong hyphen", {'P', 0xc0, 0xad, 'M'}, false}};

    TalvoreenPluginAudioProcessor processor;
    for (const auto& c : cases)
        for (const auto* place : {"type", "property name", "string value"})
        {
            SCOPED_TRACE(std::string(c.name) + " as " + place);
            const std::string where(place);
            const std::vector<unsigned char> plain = {'R'};
            const auto& type = where == "type" ? c.text : plain;
            const auto& name = where == "property name" ? c.text : std::vector<unsigned char>{'a'};
            const auto& value = where == "string value" ? c.text : plain;

            // type, one property (name, string value), no children
            std::vector<unsigned char> bytes(type);
            bytes.insert(bytes.end(), {0, 1, 1});
            bytes.insert(bytes.end(), name.begin(), name.end());
            bytes.insert(bytes.end(), {0, 1, static_cast<unsigned char>(value.size() + 2), 5});
            bytes.insert(bytes.end(), value.begin(), value.end());
            bytes.insert(bytes.end(), {0, 0});

            EXPECT_EQ(StateBlockCheck::isSafeToRead(bytes.data(), bytes.size()), c.safe);
            restore(processor, juce::MemoryBlock(bytes.data(), bytes.size()));
            expectCompleteState(decode(save(processor)), processor.parameterRegistry);
        }
}

// JUCE reads text the block ends in, before any terminator, as text all the same. A lone byte
// there that is not UTF-8 would become the type or a property name of the live state, and every
// later save a block no restore takes: such a block is refused, as any read past the end is.
TEST(State, BlockCheckRefusesTextCutOffByTheEnd)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {{"type", {0x9e}}, {"property name", {'R', 0, 1, 1, 0x9e}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StateBlockCheck::isSafeToRead(c.bytes.data(), c.bytes.size()));

        TalvoreenPluginAudioProcessor processor;
        setPlain(processor.parameterRegistry.gainDbDry, -20.0f);
        restore(processor, juce::MemoryBlock(c.bytes.data(), c.bytes.size()));
        const auto saved = save(processor);
        EXPECT_TRUE(StateBlockCheck::isSafeToRead(saved.getData(), saved.getSize()));
        TalvoreenPluginAudioProcessor fresh;
        restore(fresh, saved);
        EXPECT_EQ(fresh.parameterRegistry.gainDbDry->get(), -20.0f);
    }
}

// JUCE's writer names each property of a node once. Its reader compares a repeated property's two
// values, which for two empty binary values is undefined behaviour in JUCE; the check refuses a
// repeated name whatever it holds.
TEST(State, BlockCheckRefusesAPropertyNamedTwice)
{
    // Type "R", two properties, each an empty binary value, then no children.
    const auto block = [](char second)
    {
        const unsigned char bytes[] = {
            'R', 0, 1, 2, 'a', 0, 1, 1, 8, static_cast<unsigned char>(second), 0, 1, 1, 8, 0};
        return juce::MemoryBlock(bytes, sizeof(bytes));
    };
    const auto twice = block('a');
    const auto once = block('b');
    EXPECT_FALSE(StateBlockCheck::isSafeToRead(twice.getData(), twice.getSize()));
    EXPECT_TRUE(StateBlockCheck::isSafeToRead(once.getData(), once.getSize()));

    TalvoreenPluginAudioProcessor processor;
    for (const auto* bytes : {&twice, &once})
    {
        restore(processor, *bytes);
        expectCompleteState(decode(save(processor)), processor.parameterRegistry);
    }
}

// JUCE's reader takes zeros past the end of a block for values, children and array elements, and
// reserves room for every child a node declares before it reads one. The check refuses a block
// that would send the reader past its end, and one whose counts declare more children,
// properties and array elements than its bytes hold: each begins with a byte of its own, and
// children declared and never read count too. A refused block leaves the settings as they were.
TEST(State, BlockCheckRefusesReadsPastTheEndAndCountsTheBytesCannotHold)
{
    using Bytes = std::vector<unsigned char>;
    const auto bytesOf = [](const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const unsigned char*>(block.getData());
        return Bytes(data, data + block.getSize());
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool safe;
    };
    // Root "R"; a property is "a" with its value; a count is a size byte and its bytes.
    const Case cases[] = {
        {"a bare root", {'R', 0, 0, 0}, true},
        {"no count of children", {'R', 0, 0}, false},
        {"a count cut short", {'R', 0, 0, 2, 1}, false},
        {"an int cut short", {'R', 0, 1, 1, 'a', 0, 1, 1, 1, 7, 0}, false},
        {"a child missing", {'R', 0, 0, 1, 2, 'C', 0, 0, 0}, false},
        {"children ended by one without a type", {'R', 0, 0, 1, 2, 0, 0}, true},
        {"a child declaring one child", {'R', 0, 0, 1, 2, 'C', 0, 0, 1, 1, 0, 0}, true},
        {"a child declaring its sibling's byte", {'R', 0, 0, 1, 2, 'C', 0, 0, 1, 2, 0, 0}, false},
        {"an array in an array, one element each",
         {'R', 0, 1, 1, 'a', 0, 1, 1, 7, 1, 2, 1, 1, 7, 1, 1, 0, 0, 0},
         true},
        {"an array declaring the elements after it",
         {'R', 0, 1, 1, 'a', 0, 1, 1, 7, 1, 2, 1, 1, 7, 1, 2, 0, 0, 0},
         false},
        // JUCE counts an array's elements down from its count and negates a count with a minus
        // sign: both overflow on the lowest int.
        {"an array of the lowest int's count",
         {'R', 0, 1, 1, 'a', 0, 1, 1, 7, 4, 0, 0, 0, 0x80, 0},
         false},
        {"a count of minus the lowest int", {'R', 0, 0, 0x84, 0, 0, 0, 0x80}, false},
        {"a negative count of elements", {'R', 0, 1, 1, 'a', 0, 1, 1, 7, 0x81, 1, 0}, true},
        {"crafted nested arrays", bytesOf(nestedArraysBlock(2000, true)), false},
        {"honest nested arrays", bytesOf(nestedArraysBlock(2000, false)), true},
        {"crafted child reservations", bytesOf(childReservationsBlock(2000, true)), false},
        {"honest child reservations", bytesOf(childReservationsBlock(2000, false)), true},
    };

    TalvoreenPluginAudioProcessor processor;
    setPlain(processor.parameterRegistry.gainDbDry, -20.0f);
    restore(processor, save(processor)); // as a restored state saves
    const auto before = save(processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StateBlockCheck::isSafeToRead(c.bytes.data(), c.bytes.size()), c.safe);
        restore(processor, juce::MemoryBlock(c.bytes.data(), c.bytes.size()));
        const auto saved = save(processor);
        if (c.safe)
            EXPECT_EQ(decode(saved).getType().toString(), "R");
        else
            EXPECT_EQ(saved, before);
        expectCompleteState(decode(saved), processor.parameterRegistry);
        EXPECT_EQ(processor.parameterRegistry.gainDbDry->get(), -20.0f);
        restore(processor, before);
    }
}

// JUCE turns a number into text with a cast that is undefined for NaN and infinity; IDs and macro
// names are read as text. Such numbers are dropped there, and the values keep their meaning.
TEST(State, NumbersThatAreNotFiniteAreDroppedWhereTheyWouldBeReadAsText)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    setPlain(registry.gainDbDry, -20.0f);
    auto tree = decode(save(processor));

    juce::ValueTree strange("PARAM");
    strange.setProperty("id", nan, nullptr);
    strange.setProperty("value", 1.0, nullptr);
    juce::ValueTree nested("NESTED");
    nested.setProperty("id", -inf, nullptr);
    strange.appendChild(nested, nullptr);
    tree.addChild(strange, 0, nullptr);
    tree.getChildWithName("PROGRAM_PROPERTIES").setProperty("macro_2", inf, nullptr);
    tree.getChildWithProperty("id", "modulation_3_is_bipolar").setProperty("value", nan, nullptr);

    restore(processor, encode(tree));
    EXPECT_EQ(registry.gainDbDry->get(), -20.0f);
    EXPECT_FALSE(registry.modulationSlots[2].isBipolar->cachedValue.load());
    EXPECT_EQ(processor.programProperties.macroNames[1]->get().toString(), "Macro 2");

    const auto saved = decode(save(processor));
    const auto kept = saved.getChild(0);
    EXPECT_TRUE(kept.hasType("PARAM"));
    EXPECT_FALSE(kept.hasProperty("id"));
    EXPECT_EQ(double(kept["value"]), 1.0);
    EXPECT_FALSE(kept.getChild(0).hasProperty("id"));
    expectCompleteState(saved, registry);
}
