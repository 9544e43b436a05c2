#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

struct _XDisplay;

// The X display that windows are shown on, read through a connection of the host's own: whether
// there is one, whether a window shows the hosted plug-in's window inside it, and the pixels a
// window shows there.
class XScreen
{
public:
    // Connects to the display named by DISPLAY; nothing with a one-line reason when DISPLAY is
    // not set or the display cannot be opened. Call before JUCE opens windows, so that a missing
    // display is reported instead of JUCE falling back to its default one or none.
    static std::unique_ptr<XScreen> open(juce::String& error);
    ~XScreen();

    // True once `window` is shown and holds a shown window two levels down: the embedding window
    // that JUCE's VST3 hosting makes, and the plug-in's own window inside that.
    bool showsEmbeddedWindow(void* window) const;

    // A window's pixels as the display gives them back. A display of fewer than 8 bits a colour
    // channel keeps a colour only to its nearest step: each channel comes back less than
    // `colourStep` from what was drawn (1 at 24 bits: exactly).
    struct Picture
    {
        juce::Image image;
        int colourStep = 1;
    };

    // What `window` shows on the display, its child windows included (which is where the
    // plug-in draws); nothing with a reason when it cannot be read.
    std::optional<Picture> capture(void* window, juce::String& error) const;

private:
    explicit XScreen(_XDisplay* connection) : display(connection) {}

    _XDisplay* display;

    JUCE_DECLARE_NON_COPYABLE(XScreen)
};
