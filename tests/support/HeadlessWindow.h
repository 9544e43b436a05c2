#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace testing_support
{

// A window peer that exists only inside the test program: no display server is asked for
// anything, yet JUCE routes mouse events through it exactly as it does for a real window (hit
// testing, enter and exit, mouse listeners, drags, click counting).
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer(juce::Component& window, int windowStyle)
        : juce::ComponentPeer(window, windowStyle)
    {
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override
    {
        return p + bounds.getPosition().toFloat();
    }
    juce::Point<float> globalToLocal(juce::Point<float> p) override
    {
        return p - bounds.getPosition().toFloat();
    }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override
    {
        return bounds.withZeroOrigin().contains(p);
    }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return true; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>& area) override { repainted.add(area); }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {"Software Renderer"}; }

    // What the window's components asked to have repainted, in the window's coordinates.
    juce::RectangleList<int> repainted;

private:
    juce::Rectangle<int> bounds;
};

// A top-level window on a headless peer holding the component under test at its top-left
// corner, with a mouse that a test moves, presses and drags there.
//
// Without a display the system pointer reads as outside every window, so JUCE's isMouseOver()
// is false outside enter events: a button is "over" from its mouseEnter until its next release.
class HeadlessWindow : public juce::Component
{
public:
    explicit HeadlessWindow(juce::Component& content)
    {
        setBounds(content.getBounds().withZeroOrigin().withSize(std::max(1, content.getRight()),
                                                                std::max(1, content.getBottom())));
        addAndMakeVisible(content);
        setVisible(true);
        addToDesktop(0);
    }

    ~HeadlessWindow() override
    {
        release();
        removeFromDesktop();
    }

    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override
    {
        return new HeadlessPeer(*this, styleFlags);
    }

    // The window always just holds its content, wherever the test puts it.
    void childBoundsChanged(juce::Component*) override { fitContent(); }

    // The mouse, in the coordinates of `component` (any component inside the window).
    void moveTo(juce::Component& component, juce::Point<float> position)
    {
        send(position, component, buttons);
    }
    void moveToCentreOf(juce::Component& component)
    {
        moveTo(component, component.getLocalBounds().toFloat().getCentre());
    }
    void press(juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier,
               int keyModifiers = 0)
    {
        buttons = juce::ModifierKeys(button | keyModifiers);
        sendAtLastPosition();
    }
    void release()
    {
        if (!buttons.isAnyMouseButtonDown())
            return;
        buttons = buttons.withoutMouseButtons();
        sendAtLastPosition();
        buttons = {};
    }
    void click(juce::Component& component,
               juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        moveToCentreOf(component);
        press(button);
        release();
        // Far enough apart that the next click is not taken as the second of a double click.
        time += 1000;
    }
    void doubleClick(juce::Component& component)
    {
        moveToCentreOf(component);
        press();
        release();
        press();
        release();
        time += 1000;
    }
    // Presses at `from` and drags in steps to `to`, both in `component`'s coordinates; the
    // button stays down until release().
    void drag(juce::Component& component, juce::Point<float> from, juce::Point<float> to)
    {
        moveTo(component, from);
        press();
        constexpr int steps = 8;
        for (int step = 1; step <= steps; ++step)
            moveTo(component, from + (to - from) * (static_cast<float>(step) / steps));
    }
    // Whether anything asked for a repaint of part of `component` since forgetRepaints().
    bool repaintedWithin(juce::Component& component) const
    {
        const auto area = getLocalArea(&component, component.getLocalBounds());
        return peer().repainted.intersects(area);
    }
    void forgetRepaints() { peer().repainted.clear(); }

    // Moves the mouse out of the window. (JUCE ignores its own off-screen marker, -10, -10, as a
    // position, so this goes further.)
    void leave() { send({-100.0f, -100.0f}, *this, {}); }

private:
    HeadlessPeer& peer() const { return *static_cast<HeadlessPeer*>(getPeer()); }

    void fitContent()
    {
        int right = 1, bottom = 1;
        for (auto* child : getChildren())
        {
            right = std::max(right, child->getRight());
            bottom = std::max(bottom, child->getBottom());
        }
        setSize(right, bottom);
    }

    void send(juce::Point<float> position, juce::Component& component, juce::ModifierKeys mods)
    {
        lastPosition = getLocalPoint(&component, position);
        sendAtLastPosition(mods);
    }
    void sendAtLastPosition() { sendAtLastPosition(buttons); }
    void sendAtLastPosition(juce::ModifierKeys mods)
    {
        time += 10;
        juce::ModifierKeys::currentModifiers = mods;
        if (auto* peer = getPeer())
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, lastPosition,
                                   mods, juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ModifierKeys buttons;
    juce::Point<float> lastPosition;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace testing_support
