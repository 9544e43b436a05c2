#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// X errors come from calls on windows that are going away, and from JUCE setting window
// properties named by atoms that only a window manager makes known; the calls report their
// failures by their results. Xlib's own handler would end the process.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

::Window toWindow(void* handle)
{
    return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle));
}

bool isViewable(Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::vector<::Window> childrenOf(Display* display, ::Window window)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return {};
    std::vector<::Window> result(children, children + count);
    if (children != nullptr)
        XFree(children);
    return result;
}

bool hasViewableDescendant(Display* display, ::Window window, int levels)
{
    if (levels == 0)
        return true;
    for (const auto child : childrenOf(display, window))
        if (isViewable(display, child) && hasViewableDescendant(display, child, levels - 1))
            return true;
    return false;
}

// One colour channel of a true-colour pixel, by its mask.
class Channel
{
public:
    explicit Channel(unsigned long channelMask) : mask(channelMask)
    {
        while (mask != 0 && ((mask >> shift) & 1u) == 0)
            ++shift;
        maximum = mask >> shift;
    }

    juce::uint8 of(unsigned long pixel) const
    {
        if (maximum == 0)
            return 0;
        const auto value = (pixel & mask) >> shift;
        return static_cast<juce::uint8>((value * 255u + maximum / 2u) / maximum);
    }

    // The distance between two neighbouring levels of the channel, on the 0..255 scale, rounded
    // up.
    int step() const
    {
        return maximum == 0 ? 256 : static_cast<int>((255u + maximum - 1u) / maximum);
    }

private:
    unsigned long mask;
    int shift = 0;
    unsigned long maximum = 0;
};

juce::Image toImage(XImage& pixels)
{
    const Channel red(pixels.red_mask);
    const Channel green(pixels.green_mask);
    const Channel blue(pixels.blue_mask);

    juce::Image image(juce::Image::RGB, pixels.width, pixels.height, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto pixel = XGetPixel(&pixels, x, y);
            bitmap.setPixelColour(x, y,
                                  juce::Colour(red.of(pixel), green.of(pixel), blue.of(pixel)));
        }
    }
    return image;
}

// The coarsest colour step of the window and the shown windows inside it. Each may draw in a
// visual of its own: the host's window takes 32 bits on a 16-bit screen while the plug-in draws
// at the screen's depth, and the display gives its pixels back through the host's window.
int coarsestColourStep(Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return 1;

    int step = 1;
    const auto* visual = attributes.visual;
    if (visual->c_class == TrueColor || visual->c_class == DirectColor)
        step = std::max({Channel(visual->red_mask).step(), Channel(visual->green_mask).step(),
                         Channel(visual->blue_mask).step()});
    for (const auto child : childrenOf(display, window))
        step = std::max(step, coarsestColourStep(display, child));
    return step;
}
} // namespace

std::unique_ptr<XScreen> XScreen::open(juce::String& error)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        error = "no X display: DISPLAY is not set (run under xvfb-run for a virtual one)";
        return nullptr;
    }
    // What JUCE does only in its own applications: Xlib is used from more than one thread (the
    // plug-in draws through OpenGL on one of its own), and errors are left to the callers.
    static const bool threadsReady = XInitThreads() != 0;
    if (!threadsReady)
    {
        error = "Xlib cannot be used from several threads";
        return nullptr;
    }
    XSetErrorHandler(ignoreError);

    auto* display = XOpenDisplay(name);
    if (display == nullptr)
    {
        error = juce::String("the X display ") + juce::String(name).quoted() + " cannot be opened";
        return nullptr;
    }
    return std::unique_ptr<XScreen>(new XScreen(display));
}

XScreen::~XScreen()
{
    XCloseDisplay(display);
}

bool XScreen::showsEmbeddedWindow(void* window) const
{
    const auto handle = toWindow(window);
    return isViewable(display, handle) && hasViewableDescendant(display, handle, 2);
}

std::optional<XScreen::Picture> XScreen::capture(void* window, juce::String& error) const
{
    const auto handle = toWindow(window);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, handle, &attributes) == 0 ||
        attributes.map_state != IsViewable)
    {
        error = "the window is not shown on the display";
        return std::nullopt;
    }
    const auto visualClass = attributes.visual->c_class;
    if (visualClass != TrueColor && visualClass != DirectColor)
    {
        error = "the display's colours are not true colour";
        return std::nullopt;
    }

    auto* pixels = XGetImage(display, handle, 0, 0, static_cast<unsigned int>(attributes.width),
                             static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr)
    {
        error = "the display does not give the window's pixels (is it partly off the screen?)";
        return std::nullopt;
    }
    auto image = toImage(*pixels);
    XDestroyImage(pixels);
    return Picture{image, coarsestColourStep(display, handle)};
}
