/*
 * Drives the editor in a headless window with simulated clicks, drags and right clicks, and checks
 * what each command leaves in the processor's request flags, the parameter registry and the
 * editor's own maps. Each test builds a fresh processor, registry and editor through
 * EditorInWindow. Setup that the editor must see when it opens comes before openInWindow. The
 * host-menu tests add a fake host context, a look and feel that places pop-ups inside a plain
 * component, and a fake display. Each of those tests detaches the host context again before
 * teardown.
 */
#include "EditorFixture.h"
#include "MessageLoop.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Joins the gtest fixture with the windowed editor, so each test starts from its own processor,
// registry, temporary home folder and editor.
class EditorCommands : public ::testing::Test, public EditorInWindow
{
protected:
    // Reads stream `stream` (0-based) straight from the registry, so a paste is judged by what
    // reached the parameter, not by what a knob shows.
    float pitch(size_t stream) const { return registry.streams[stream].grainPitch->get(); }
};
} // namespace

// The second argument of button() picks the nth button with that label. So "Rnd." 1 must raise
// only randomizer request 1, and "0" 0 only reset request 0.
TEST_F(EditorCommands, ClearAndRandomizerButtonsRaiseTheirRequests)
{
    openInWindow();
    window->click(button("Clear"));
    EXPECT_TRUE(processor.clearRequested.load());
    window->click(button("Rnd.", 1));
    EXPECT_FALSE(processor.randomizerTriggerRequests[0].load());
    EXPECT_TRUE(processor.randomizerTriggerRequests[1].load());
    window->click(button("0", 0));
    EXPECT_TRUE(processor.randomizerResetRequests[0].load());
    EXPECT_FALSE(processor.randomizerResetRequests[1].load());
}

// freq is set to 0 before opening, so the last check can rely on the values changing only on
// request. Three clicks before one block must still give a single randomization.
TEST_F(EditorCommands, PressesBeforeAControlTickTriggerOneRandomization)
{
    *registry.randomizers[1].freq = 0.0f;
    openInWindow();
    processor.prepareToPlay(48000.0, 480);
    // Processes once before any click, so `before` holds the values after start-up rather than
    // before any processing.
    run(processor, 480, 480, silence);
    const auto before = processor.modulationEngine.randomizers[1].values;

    window->click(button("Rnd.", 1));
    window->click(button("Rnd.", 1));
    window->click(button("Rnd.", 1));
    run(processor, 480, 480, silence);
    const auto once = processor.modulationEngine.randomizers[1].values;
    EXPECT_NE(once, before);
    // The flag is cleared once handled, which is how three clicks collapse into one request.
    EXPECT_FALSE(processor.randomizerTriggerRequests[1].load());

    // 4800 more samples with no new request must leave the values exactly as they were after the
    // single randomization.
    run(processor, 4800, 480, silence);
    EXPECT_EQ(processor.modulationEngine.randomizers[1].values, once);
}

TEST_F(EditorCommands, PasteTakesTheCopiedStreamsValuesAtPasteTime)
{
    openInWindow();
    // Nothing copied yet: nothing happens.
    *registry.streams[0].grainPitch = 5.0f;
    window->click(button("Paste", 2));
    // Stream 2 keeps the 0 the test expects of a fresh registry, because Paste with nothing copied
    // does nothing.
    EXPECT_EQ(pitch(2), 0.0f);

    window->click(button("Copy", 0));
    *registry.streams[0].grainPitch = 7.0f;
    window->click(button("Paste", 2));
    // 7, not the 5 stream 0 held when Copy was clicked: Copy records only which stream was copied,
    // and Paste reads its values as they are now.
    EXPECT_EQ(pitch(2), 7.0f);
    // One copy pastes into several streams.
    window->click(button("Paste", 3));
    EXPECT_EQ(pitch(3), 7.0f);

    // Onto itself: nothing.
    *registry.streams[1].grainPitch = -3.0f;
    window->click(button("Copy", 1));
    *registry.streams[0].grainPitch = 1.0f;
    // Pasting stream 1 onto itself keeps its -3 and the copy index at 1. The 1.0 put on stream 0
    // shows that the earlier copy source plays no part.
    window->click(button("Paste", 1));
    EXPECT_EQ(pitch(1), -3.0f);
    EXPECT_EQ(editor->copiedStreamIndex, 1);
}

// Slot 0 modulates stream 1's pan and slot 1 modulates stream 4's length. Paste Mod. onto stream 4
// must drop stream 4's own slot and copy stream 1's slot onto stream 4's pan. The editor's
// modulation map must then reflect the new targets.
TEST_F(EditorCommands, PasteWithModulationMovesTheSlotsAndTheMapFollows)
{
    auto& stream1 = registry.streams[0];
    auto& stream4 = registry.streams[3];
    setSlot(0, stream1.grainPan, 0, 0, 0.4f);
    setSlot(1, stream4.grainLength, 2, 0, 0.6f, false);
    openInWindow();

    window->click(button("Copy", 0));
    window->click(button("Paste", 3));
    // Plain paste leaves the modulation alone.
    EXPECT_EQ(registry.modulationSlots[1].target->get(),
              registry.getParameterIndex(stream4.grainLength));

    window->click(button("Paste Mod.", 3));
    const auto lengthIndex = registry.getParameterIndex(stream4.grainLength);
    for (const auto& slot : registry.modulationSlots)
        EXPECT_NE(slot.target->get(), lengthIndex);
    auto& panKnob = knobFor(stream4.grainPan);
    ASSERT_TRUE(editor->modulationMap.contains(&panKnob.amountSlider));
    const auto slots = editor->modulationMap.getReference(&panKnob.amountSlider).slots;
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0]->kind->get(), 0);
    EXPECT_EQ(slots[0]->modulatorIndex->get(), 0);
    EXPECT_EQ(slots[0]->amount->get(), registry.modulationSlots[0].amount->get());
    // Passes if the length amount slider has no map entry, or has one with no slots; either way
    // the old slot is gone.
    EXPECT_FALSE(editor->modulationMap.contains(&knobFor(stream4.grainLength).amountSlider) &&
                 !editor->modulationMap.getReference(&knobFor(stream4.grainLength).amountSlider)
                      .slots.empty());

    // The highlighting over stream 4's pan knows the new slot at once.
    window->moveToCentreOf(panKnob.rotarySlider);
    // Hovering stream 4's pan must change LFO 1's colour away from the one Macro 1 keeps, so the
    // highlight reads the rebuilt map and not the one from before the paste.
    EXPECT_NE(button("LFO 1").findColour(juce::TextButton::buttonColourId),
              juce::Colour(0xff353535));
    EXPECT_EQ(button("Macro 1").findColour(juce::TextButton::buttonColourId),
              juce::Colour(0xff353535));
}

// With a modulator armed, the pasted slots bind at once: a drag on a pasted amount moves that
// slot instead of taking a second one, and a double click removes it.
TEST_F(EditorCommands, PasteWithModulationWhileArmedBindsThePastedSlots)
{
    auto& stream1 = registry.streams[0];
    auto& stream4 = registry.streams[3];
    setSlot(0, stream1.grainPan, 0, 0, 0.4f);
    openInWindow();
    window->click(button("LFO 1"));
    auto& panKnob = knobFor(stream4.grainPan);
    // With LFO 1 armed, stream 4's pan has no slot yet, so its amount slider is attached to
    // nothing; the paste itself must create the attachment.
    ASSERT_EQ(panKnob.amountAttachment, nullptr);

    window->click(button("Copy", 0));
    window->click(button("Paste Mod.", 3));

    const auto panIndex = registry.getParameterIndex(stream4.grainPan);
    // Scans every slot on each call, so later checks see the effect of the drag and the double
    // click.
    const auto slotsOnPan = [&]
    {
        std::vector<ModulationSlotParameters*> found;
        for (auto& slot : registry.modulationSlots)
            if (slot.target->get() == panIndex)
                found.push_back(&slot);
        return found;
    };
    ASSERT_EQ(slotsOnPan().size(), 1u);
    auto* pasted = slotsOnPan()[0];
    ASSERT_NE(panKnob.amountAttachment, nullptr);
    // The slider is bound to the pasted slot's amount, not the source's, which is why the drag
    // below moves one and leaves the other at 0.4.
    EXPECT_EQ(editor->controlParameters.at(&panKnob.amountSlider), pasted->amount);
    EXPECT_FLOAT_EQ((float)panKnob.amountSlider.getValue(), 0.4f);
    EXPECT_TRUE(panKnob.bipolarButton.isVisible());

    // A 20-pixel upward drag must raise the pasted amount and leave `pasted` as the only slot on
    // the pan, rather than claiming a second slot.
    dragAmount(panKnob);
    EXPECT_EQ(slotsOnPan(), std::vector<ModulationSlotParameters*>{pasted});
    EXPECT_GT(pasted->amount->get(), 0.4f);
    EXPECT_FLOAT_EQ(registry.modulationSlots[0].amount->get(), 0.4f) << "the source keeps its own";

    // A double click on the bound amount slider frees the slot, so no slot targets the pan
    // afterwards.
    window->doubleClick(panKnob.amountSlider);
    EXPECT_TRUE(slotsOnPan().empty());
}

// Freeze dims only input gain and feedback to alpha 128/255; buffer size stays at 1. Unfreezing
// restores full alpha.
TEST_F(EditorCommands, FreezeDimsInputAndFeedbackWhichStillTurn)
{
    openInWindow();
    window->click(button("Freeze"));
    EXPECT_TRUE(registry.freeze->get());
    auto& feedback = knobFor(registry.bufferFeedback);
    EXPECT_FLOAT_EQ(feedback.getAlpha(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(knobFor(registry.gainDbBufferInput).getAlpha(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(knobFor(registry.bufferSize).getAlpha(), 1.0f);

    const auto centre = feedback.rotarySlider.getLocalBounds().toFloat().getCentre();
    // The drag starts 10 px right of centre and goes 30 px up. The dimmed knob must still take it,
    // leaving feedback above 0.5.
    window->drag(feedback.rotarySlider, centre.translated(10.0f, 0.0f),
                 centre.translated(10.0f, -30.0f));
    window->release();
    EXPECT_GT(registry.bufferFeedback->get(), 0.5f);

    window->click(button("Freeze"));
    EXPECT_FLOAT_EQ(feedback.getAlpha(), 1.0f);
}

TEST_F(EditorCommands, StreamDimmingFollowsItsEnableButton)
{
    openInWindow();
    // The cast is needed because controlParameters maps parameters to plain components; the lambda
    // finds the control bound to stream 2's isEnabled.
    auto& enable = *dynamic_cast<juce::Button*>(
        [this]
        {
            for (const auto& [control, parameter] : editor->controlParameters)
                if (parameter == registry.streams[2].isEnabled)
                    return control;
            return static_cast<juce::Component*>(nullptr);
        }());
    window->click(enable);
    EXPECT_TRUE(registry.streams[2].isEnabled->get());
    EXPECT_FLOAT_EQ(knobFor(registry.streams[2].balance).getAlpha(), 1.0f);
    window->click(enable);
    // The second click turns the stream off, which dims its knobs. Its enable button and Paste
    // Mod. stay at full alpha.
    EXPECT_FLOAT_EQ(knobFor(registry.streams[2].balance).getAlpha(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(enable.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(button("Paste Mod.", 2).getAlpha(), 1.0f);
}

namespace
{
// A host that offers a menu for every parameter, or none.
class HostMenus : public juce::AudioProcessorEditorHostContext
{
public:
    // The popup menu always starts with a separator. With 0 items it holds nothing else, and the
    // editor must still treat it as empty.
    class Menu : public juce::HostProvidedContextMenu
    {
    public:
        explicit Menu(int items) : numItems(items) {}
        juce::PopupMenu getEquivalentPopupMenu() const override
        {
            juce::PopupMenu menu;
            menu.addSeparator();
            for (int i = 0; i < numItems; ++i)
                menu.addItem("Automate " + juce::String(i), [] {});
            return menu;
        }
        // Static and never reset, so a zero means no test in the run has called it; the editor is
        // expected to show the equivalent popup menu instead.
        void showNativeMenu(juce::Point<int>) const override { ++nativeMenusShown; }
        int numItems;
        static inline int nativeMenusShown = 0;
    };

    // Records every parameter asked for, even when it answers with no menu. A negative
    // itemsPerMenu yields nullptr, and 0 yields a menu with only a separator.
    std::unique_ptr<juce::HostProvidedContextMenu>
    getContextMenuForParameter(const juce::AudioProcessorParameter* parameter) const override
    {
        asked.push_back(parameter);
        if (itemsPerMenu < 0)
            return nullptr;
        return std::make_unique<Menu>(itemsPerMenu);
    }

    int itemsPerMenu = 2;
    // Mutable because the override that fills it is const.
    mutable std::vector<const juce::AudioProcessorParameter*> asked;
};

// The default look and feel, made to open pop-up menus inside a given component instead of a
// window of their own (there is no display to open one on).
class MenusInside : public juce::LookAndFeel_V4
{
public:
    // Installed as the default look and feel for as long as it exists, so every popup menu the
    // editor opens uses it.
    explicit MenusInside(juce::Component& parentToUse) : parent(parentToUse)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(this);
    }
    ~MenusInside() override
    {
        // Open menus are dismissed before the default is unset, so no menu outlives the look and
        // feel it draws with.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options&) override
    {
        return &parent;
    }

private:
    juce::Component& parent;
};

// A display for the pop-up menu to place itself on; there is none without a display server.
class ScopedDisplay
{
public:
    ScopedDisplay()
    {
        juce::Displays::Display display;
        // One main 1920×1080 display at scale 1 and 96 dpi, giving the menu a screen area to fit
        // itself into.
        display.totalArea = display.userArea = {0, 0, 1920, 1080};
        display.isMain = true;
        display.scale = 1.0;
        display.dpi = 96.0;
        displays().displays.add(display);
    }
    // Clears every display in the list, not just the one this object added.
    ~ScopedDisplay() { displays().displays.clear(); }

private:
    static juce::Displays& displays()
    {
        // getDisplays returns a const reference, so the list can only be edited through a cast.
        return const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    }
};

class HostContextMenu : public EditorCommands
{
protected:
    // Members are built before this body runs, so the display, menu parent, look and feel and host
    // already exist when the editor opens.
    HostContextMenu() { openInWindow(); }

    ScopedDisplay display;
    // True when a right click on the control opened a menu. (The menu opens within the click;
    // it is closed again before its own timer could judge what the mouse does.)
    bool rightClickOpensMenu(juce::Component& control)
    {
        // The right-button modifier makes this a right click. dismissAllActiveMenus reports
        // whether a menu was open, and pending messages are then handled so the dismissal finishes
        // before the next click.
        window->click(control, juce::ModifierKeys::rightButtonModifier);
        const auto opened = juce::PopupMenu::dismissAllActiveMenus();
        dispatchPendingMessages();
        return opened;
    }

    juce::Component menuParent;
    // Declared after menuParent, so it is destroyed first and dismisses its menus while their
    // parent still exists.
    MenusInside lookAndFeel{menuParent};
    HostMenus host;
};
} // namespace

TEST_F(HostContextMenu, ARightClickOnABoundControlShowsTheHostsMenuForItsParameter)
{
    // Gives the menu parent a size to place the popup within.
    menuParent.setBounds(0, 0, 700, 900);
    editor->setHostContext(&host);

    EXPECT_TRUE(rightClickOpensMenu(knobFor(registry.bufferSize).rotarySlider));
    EXPECT_TRUE(rightClickOpensMenu(button("Bypass")));
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[0], registry.bufferSize);
    EXPECT_EQ(host.asked[1], registry.bypass);
    // Both menus went through the equivalent popup, not the native one.
    EXPECT_EQ(HostMenus::Menu::nativeMenusShown, 0);

    // Controls without a parameter ask nothing.
    EXPECT_FALSE(rightClickOpensMenu(button("Copy")));
    // The value label sits on a bound knob but has no parameter of its own, so it asks nothing.
    EXPECT_FALSE(rightClickOpensMenu(knobFor(registry.bufferSize).valueLabel));
    EXPECT_EQ(host.asked.size(), 2u);

    // A left click asks nothing either.
    window->click(knobFor(registry.bufferSize).rotarySlider);
    EXPECT_EQ(host.asked.size(), 2u);
    editor->setHostContext(nullptr);
}

TEST_F(HostContextMenu, ABoundAmountSliderShowsTheMenuForItsSlotsAmount)
{
    menuParent.setBounds(0, 0, 700, 900);
    setSlot(0, registry.bufferFeedback, 0, 0, 0.5f);
    window->click(button("LFO 1"));
    editor->setHostContext(&host);
    // With LFO 1 armed, the amount slider is bound to slot 0, so the host is asked about that
    // slot's amount and not about feedback.
    EXPECT_TRUE(rightClickOpensMenu(knobFor(registry.bufferFeedback).amountSlider));
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0], registry.modulationSlots[0].amount);
    editor->setHostContext(nullptr);
}

TEST_F(HostContextMenu, NoHostMenuOrAnEmptyOneShowsNothing)
{
    menuParent.setBounds(0, 0, 700, 900);
    auto& control = knobFor(registry.bufferSize).rotarySlider;
    EXPECT_FALSE(rightClickOpensMenu(control));

    editor->setHostContext(&host);
    host.itemsPerMenu = -1;
    EXPECT_FALSE(rightClickOpensMenu(control));
    host.itemsPerMenu = 0;
    EXPECT_FALSE(rightClickOpensMenu(control));
    // Two asks: the nullptr answer and the separator-only menu. Without a host context nothing is
    // asked at all.
    EXPECT_EQ(host.asked.size(), 2u);
    editor->setHostContext(nullptr);
}
