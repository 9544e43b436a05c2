/*
 * Tests of the help line, which shows a registered control's text at 0.7 opacity while the pointer
 * is over it and a default text at 0.35 otherwise. The fixture lays out three controls, a parent
 * holding a child, and the help line on one surface inside a HeadlessWindow, registers four texts,
 * and moves the pointer through the window. The tests cover replacing, empty and null
 * registrations, a new default text, and forgetting a control once it is deleted.
 */
#include "HelpComponent.h"
#include "HeadlessWindow.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace
{
// Counts the mouse entries the help line receives, to see each arrive once.
class CountingHelp : public tvrn::HelpComponent
{
public:
    // Counts each entry and then forwards it, so the help line behaves exactly as its base class
    // does.
    void mouseEnter(const juce::MouseEvent& event) override
    {
        ++entries;
        tvrn::HelpComponent::mouseEnter(event);
    }
    int entries = 0;
};

// A strip of controls above a help line.
class HelpLine : public ::testing::Test
{
protected:
    // first, second and unregistered share the top strip, the parent and its child sit below it,
    // and the help line sits at the bottom; unregistered never gets a text.
    HelpLine()
    {
        surface.setBounds(0, 0, 300, 120);
        for (auto* control : {&first, &second, &unregistered})
            surface.addAndMakeVisible(control);
        surface.addAndMakeVisible(help);
        first.setBounds(0, 0, 100, 40);
        second.setBounds(100, 0, 100, 40);
        unregistered.setBounds(200, 0, 100, 40);
        parent.setBounds(0, 50, 300, 40);
        surface.addAndMakeVisible(parent);
        parent.addAndMakeVisible(child);
        child.setBounds(150, 0, 100, 40);
        help.setBounds(0, 100, 300, 20);

        help.setHelpText(&first, "First control");
        help.setHelpText(&second, "Second control");
        help.setHelpText(&parent, "Parent");
        help.setHelpText(&child, "Child");
        help.setDefaultText("Talvoreen v0.3.2");
    }

    ::testing::AssertionResult shows(const juce::String& text, float alpha) const
    {
        // Compares the stored byte form of the opacity, since the stored float seldom equals the
        // requested one.
        if (help.label.getText() == text && help.label.getAlpha() == alphaAsStored(alpha))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "shows \"" << help.label.getText() << "\" at " << help.label.getAlpha();
    }

    // A component keeps its opacity as a byte.
    static float alphaAsStored(float alpha)
    {
        // 0.7 gives 178 and 0.35 gives 89, the same bytes the first test checks directly.
        return float(juce::roundToInt(alpha * 255.0)) / 255.0f;
    }

    juce::Component surface, first, second, unregistered, parent, child;
    CountingHelp help;
    // Declared last so it is built after the components it wraps and destroyed before them.
    HeadlessWindow window{surface};
};
} // namespace

TEST_F(HelpLine, ShowsTheHoveredControlsTextElseTheDimmedDefault)
{
    EXPECT_TRUE(shows("Talvoreen v0.3.2", 0.35f));
    EXPECT_EQ(juce::roundToInt(help.label.getAlpha() * 255.0f), 89);

    window.moveToCentreOf(first);
    EXPECT_TRUE(shows("First control", 0.7f));
    EXPECT_EQ(juce::roundToInt(help.label.getAlpha() * 255.0f), 178);

    window.moveToCentreOf(second);
    EXPECT_TRUE(shows("Second control", 0.7f));

    window.moveToCentreOf(unregistered);
    // An unregistered control shows the default, as does the help line itself.
    EXPECT_TRUE(shows("Talvoreen v0.3.2", 0.35f));

    window.moveToCentreOf(help);
    EXPECT_TRUE(shows("Talvoreen v0.3.2", 0.35f));

    window.moveToCentreOf(first);
    // Leaving the window restores the default even from a registered control.
    window.leave();
    EXPECT_TRUE(shows("Talvoreen v0.3.2", 0.35f));
}

TEST_F(HelpLine, MovingIntoARegisteredChildShowsTheChildsText)
{
    window.moveTo(parent, {20.0f, 20.0f});
    EXPECT_TRUE(shows("Parent", 0.7f));
    // The child's own text wins over its registered parent's, and moving back restores the
    // parent's.
    window.moveToCentreOf(child);
    EXPECT_TRUE(shows("Child", 0.7f));
    window.moveTo(parent, {20.0f, 20.0f});
    EXPECT_TRUE(shows("Parent", 0.7f));
}

TEST_F(HelpLine, RegisteringAgainReplacesTheTextAndListensOnce)
{
    help.setHelpText(&first, "First, again");
    // Re-registering replaces the entry; the map still holds four.
    EXPECT_EQ(help.helpTexts.size(), 4);

    window.moveToCentreOf(first);
    EXPECT_TRUE(shows("First, again", 0.7f));
    // A single entry proves re-registering did not attach a second mouse listener.
    EXPECT_EQ(help.entries, 1);
}

TEST_F(HelpLine, AnEmptyTextShowsAnEmptyLine)
{
    help.setHelpText(&unregistered, "");
    window.moveToCentreOf(unregistered);
    // An empty text is shown as it is at full help opacity; it does not fall back to the default.
    EXPECT_TRUE(shows("", 0.7f));
}

TEST_F(HelpLine, NewDefaultTextShowsAtOnceEvenOverAControl)
{
    window.moveToCentreOf(first);
    // The new default replaces the hovered control's text at once, even though the pointer never
    // moves.
    help.setDefaultText("Something else");
    EXPECT_TRUE(shows("Something else", 0.35f));
}

TEST_F(HelpLine, ANullControlIsIgnored)
{
    help.setHelpText(nullptr, "Nothing");
    // A null control adds no entry.
    EXPECT_EQ(help.helpTexts.size(), 4);
}

TEST_F(HelpLine, ADeletedControlIsForgotten)
{
    auto doomed = std::make_unique<juce::Component>();
    surface.addAndMakeVisible(*doomed);
    doomed->setBounds(200, 0, 100, 40);
    help.setHelpText(doomed.get(), "Doomed");
    window.moveToCentreOf(*doomed);
    EXPECT_TRUE(shows("Doomed", 0.7f));

    // Kept only to look the address up after the deletion; it is never dereferenced.
    const auto* address = doomed.get();
    doomed.reset();
    EXPECT_FALSE(help.helpTexts.contains(const_cast<juce::Component*>(address)));
    EXPECT_EQ(help.helpTexts.size(), 4);

    // Whatever comes to live at that address later is a stranger to the help line.
    juce::Component stranger;
    surface.addAndMakeVisible(stranger);
    stranger.setBounds(200, 0, 100, 40);
    // Moving away first makes the next move a fresh entry into stranger.
    window.moveToCentreOf(first);
    window.moveToCentreOf(stranger);
    EXPECT_TRUE(shows("Talvoreen v0.3.2", 0.35f));
}

TEST_F(HelpLine, LabelFillsTheLine)
{
    // The label takes the help line's whole local area.
    EXPECT_EQ(help.label.getBounds(), juce::Rectangle<int>(0, 0, 300, 20));
}
