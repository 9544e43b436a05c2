/*
 * Tests how the processor keeps its four macro names in one PROGRAM_PROPERTIES child of its
 * value-tree state, and what a restore does to that child. The fixture holds references to the
 * processor's ProgramProperties and its live state. `restoreEdited` copies the state, lets a test
 * edit the copy, then restores it, the way a host saves and loads. Tests check the default names,
 * the fallback for blank names through bound Values, and that a restore fills the same tree object
 * so existing bindings keep working. They also cover missing, duplicate and reordered children,
 * and a restore made on a thread other than the message thread.
 */
#include "ParameterTestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
const juce::Identifier programPropertiesType("PROGRAM_PROPERTIES");

// Ids run "macro_1" to "macro_4" while macroNames is zero-based, so macroProperty(n) pairs with
// macroNames[n - 1].
juce::Identifier macroProperty(int n)
{
    return "macro_" + juce::String(n);
}

class ProgramPropertiesTest : public testing::Test
{
protected:
    ParameterTestProcessor processor;
    ProgramProperties& properties = processor.programProperties;
    // A reference to the member rather than a copy of the handle, so it follows whatever root the
    // member holds after a restore.
    juce::ValueTree& state = processor.valueTreeState.state;

    juce::String storedName(int n) const
    {
        // Reads the raw stored property, not a Value, so an absent property shows here as an empty
        // string.
        return properties.propertiesTree[macroProperty(n)].toString();
    }

    // A saved state whose macro-name child is handed to `edit` before it is restored.
    void restoreEdited(const std::function<void(juce::ValueTree& saved)>& edit)
    {
        // The snapshot must be taken before editing: `edit` changes the copy only, and
        // replaceState then applies it as a host load would.
        auto saved = processor.valueTreeState.copyState();
        edit(saved);
        processor.valueTreeState.replaceState(saved);
    }
};

TEST_F(ProgramPropertiesTest, FreshStateHoldsTheDefaultNames)
{
    const auto child = state.getChildWithName(programPropertiesType);
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(child, properties.propertiesTree);
    // Exactly four properties: the defaults add nothing beyond the four names.
    EXPECT_EQ(child.getNumProperties(), 4);

    ASSERT_EQ(properties.macroNames.size(), 4);
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ(storedName(n), "Macro " + juce::String(n));
        EXPECT_EQ(properties.macroNames[n - 1]->getPropertyID(), macroProperty(n));
        EXPECT_EQ(properties.macroNames[n - 1]->getDefault().toString(),
                  "Macro " + juce::String(n));
    }
}

TEST_F(ProgramPropertiesTest, RenamesKeepTheirTextAndBlankOnesFallBack)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Text containing only whitespace reverts to the default for macro 2, while text with any
    // visible character is stored untouched, surrounding spaces included.
    const Case cases[] = {
        {"Lead", "Lead"},     {"", "Macro 2"}, {"   ", "Macro 2"},
        {" \t\n", "Macro 2"}, {" x ", " x "},  {"Pad", "Pad"},
    };

    // The editor's name label binds to the property this way.
    auto label = properties.getMacroNameAsValue(1);
    for (const auto& c : cases)
    {
        // Assigning to the bound Value writes through to the tree, and reading it back shows the
        // fallback, so the label displays the default at once.
        label = juce::String(c.typed);
        EXPECT_EQ(storedName(2), juce::String(c.stored)) << "typed '" << c.typed << "'";
        EXPECT_EQ(label.getValue().toString(), juce::String(c.stored));
        EXPECT_EQ(storedName(1), "Macro 1");
    }
}

TEST_F(ProgramPropertiesTest, RestoreTakesOverNamesIntoTheSameTreeObject)
{
    // Keeps a handle to the live child: the restore must copy the saved names into this object
    // rather than swap in a new one, or label1 and label3 would stay bound to a detached tree.
    const auto before = properties.propertiesTree;
    auto label1 = properties.getMacroNameAsValue(0);
    auto label3 = properties.getMacroNameAsValue(2);
    label3 = "Old name";

    restoreEdited(
        [](juce::ValueTree& saved)
        {
            auto names = saved.getChildWithName(programPropertiesType);
            names.setProperty(macroProperty(1), "Bass", nullptr);
            names.setProperty(macroProperty(2), "  ", nullptr);
            names.removeProperty(macroProperty(3), nullptr);
            names.setProperty(macroProperty(4), " Pad ", nullptr);
            names.setProperty("colour", "red", nullptr);
            names.appendChild(juce::ValueTree("NOTE"), nullptr);

            // Put the child in front and something foreign behind it.
            saved.moveChild(saved.indexOf(names), 0, nullptr);
            saved.appendChild(juce::ValueTree("FOREIGN"), nullptr);
        });

    EXPECT_EQ(properties.propertiesTree, before);
    EXPECT_EQ(state.getChildWithName(programPropertiesType), before);
    EXPECT_EQ(state.getChild(state.getNumChildren() - 1), before);
    EXPECT_EQ(before.getParent(), state);

    EXPECT_EQ(storedName(1), "Bass");
    EXPECT_EQ(storedName(2), "Macro 2");
    EXPECT_EQ(storedName(3), "Macro 3");
    EXPECT_EQ(storedName(4), " Pad ");
    EXPECT_EQ(label1.getValue().toString(), "Bass");
    EXPECT_EQ(label3.getValue().toString(), "Macro 3");

    // Foreign properties and children of the saved child are carried into the live child.
    EXPECT_EQ(before["colour"].toString(), "red");
    EXPECT_EQ(before.getNumChildren(), 1);
    EXPECT_TRUE(before.getChild(0).hasType("NOTE"));

    int macroChildren = 0;
    for (const auto& child : state)
        macroChildren += child.hasType(programPropertiesType) ? 1 : 0;
    EXPECT_EQ(macroChildren, 1);

    // Later renames still go through the same bindings.
    label1 = "";
    EXPECT_EQ(storedName(1), "Macro 1");
}

TEST_F(ProgramPropertiesTest, RestoreWithoutTheChildGivesDefaultsAndDropsOldContent)
{
    auto label = properties.getMacroNameAsValue(0);
    label = "Bass";
    properties.propertiesTree.setProperty("colour", "red", nullptr);
    const auto before = properties.propertiesTree;

    restoreEdited([](juce::ValueTree& saved)
                  { saved.removeChild(saved.getChildWithName(programPropertiesType), nullptr); });

    EXPECT_EQ(properties.propertiesTree, before);
    EXPECT_EQ(state.getChild(state.getNumChildren() - 1), before);
    EXPECT_EQ(before.getNumProperties(), 4);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(storedName(n), "Macro " + juce::String(n));
}

TEST_F(ProgramPropertiesTest, RestoreTakesTheFirstOfSeveralNameChildrenAndDropsTheOthers)
{
    restoreEdited(
        [](juce::ValueTree& saved)
        {
            saved.getChildWithName(programPropertiesType)
                .setProperty(macroProperty(1), "Bass", nullptr);
            // Appended after the real child, so the first child of the type is the one whose names
            // are taken.
            juce::ValueTree stale(programPropertiesType);
            stale.setProperty(macroProperty(2), "Stale", nullptr);
            saved.appendChild(stale, nullptr);
        });

    EXPECT_EQ(storedName(1), "Bass");
    EXPECT_EQ(storedName(2), "Macro 2");
    int macroChildren = 0;
    for (const auto& child : state)
        macroChildren += child.hasType(programPropertiesType) ? 1 : 0;
    EXPECT_EQ(macroChildren, 1);

    // Had the stale child stayed, it would have come first in the next save and its names would
    // have been restored in place of the live ones.
    properties.macroNames[1]->setValue("Swell", nullptr);
    // An unedited round trip must keep the live names, which shows the stale child was removed
    // rather than saved ahead of the live one.
    restoreEdited([](juce::ValueTree&) {});
    EXPECT_EQ(storedName(1), "Bass");
    EXPECT_EQ(storedName(2), "Swell");
}

TEST_F(ProgramPropertiesTest, HostParametersMissingFromARestoreComeAfterTheNames)
{
    // The restored state lacks the bypass parameter, so that child is added back after the names
    // child.
    restoreEdited([](juce::ValueTree& saved)
                  { saved.removeChild(saved.getChildWithProperty("id", "bypass"), nullptr); });

    const int last = state.getNumChildren() - 1;
    EXPECT_EQ(state.getChild(last - 1), properties.propertiesTree);
    EXPECT_EQ(state.getChild(last)["id"].toString(), "bypass");
}

} // namespace

namespace
{
TEST_F(ProgramPropertiesTest, ARestoreOnTheHostsThreadReachesBoundLabelsOnTheMessageThread)
{
    struct Label : juce::Value::Listener
    {
        void valueChanged(juce::Value& value) override
        {
            shown = value.toString();
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        juce::String shown;
        bool onMessageThread = false;
    } label;
    // Index 3 is macro_4, the name the host thread edits.
    auto name = properties.getMacroNameAsValue(3);
    name.addListener(&label);

    std::thread host(
        [this]
        {
            restoreEdited(
                [](juce::ValueTree& saved)
                {
                    saved.getChildWithName(programPropertiesType)
                        .setProperty(macroProperty(4), "Wobble", nullptr);
                });
        });
    // Joining ensures the restore has finished before messages are dispatched.
    host.join();

    // The label is only expected to update through the message loop, so messages are dispatched
    // until it shows the new name.
    EXPECT_TRUE(dispatchMessagesUntil([&] { return label.shown == "Wobble"; }));
    EXPECT_TRUE(label.onMessageThread);
    // The listener is removed before `label` goes out of scope.
    name.removeListener(&label);
}
} // namespace
