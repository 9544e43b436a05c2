#include "EditorPicture.h"

#include <cstdint>
#include <cstdlib>

namespace
{
constexpr float designWidth = 700.0f;
constexpr juce::uint32 background = 0xff111111;
constexpr juce::uint32 black = 0xff000000;
// The share of the inside that shows neither the background nor black in a drawn window is well
// above this: knobs, buttons, labels and text.
constexpr double leastControlShare = 0.05;

class Pixels
{
public:
    Pixels(const juce::Image& image, int colourStep)
        : bitmap(image, juce::Image::BitmapData::readOnly), step(colourStep)
    {
    }

    // Whether the pixel shows the colour, as closely as the display keeps colours.
    bool shows(int x, int y, juce::uint32 colour) const
    {
        return EditorPicture::shows(bitmap.getPixelColour(x, y), juce::Colour(colour), step);
    }

private:
    const juce::Image::BitmapData bitmap;
    const int step;
};

// Every pixel of the rectangle's outline has the background colour.
bool outlineIsBackground(const Pixels& pixels, juce::Rectangle<int> ring)
{
    for (int x = ring.getX(); x < ring.getRight(); ++x)
        if (!pixels.shows(x, ring.getY(), background) ||
            !pixels.shows(x, ring.getBottom() - 1, background))
            return false;
    for (int y = ring.getY(); y < ring.getBottom(); ++y)
        if (!pixels.shows(ring.getX(), y, background) ||
            !pixels.shows(ring.getRight() - 1, y, background))
            return false;
    return true;
}

double controlShare(const Pixels& pixels, juce::Rectangle<int> area)
{
    std::int64_t controls = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            controls += !pixels.shows(x, y, background) && !pixels.shows(x, y, black) ? 1 : 0;
    return static_cast<double>(controls) / static_cast<double>(area.getWidth() * area.getHeight());
}
} // namespace

namespace EditorPicture
{
bool shows(juce::Colour pixel, juce::Colour colour, int colourStep)
{
    const auto near = [colourStep](juce::uint8 a, juce::uint8 b)
    { return std::abs(a - b) < colourStep; };
    return near(pixel.getRed(), colour.getRed()) && near(pixel.getGreen(), colour.getGreen()) &&
           near(pixel.getBlue(), colour.getBlue());
}

bool isDrawn(const juce::Image& picture, int colourStep)
{
    // The middle of the border, two design units in from each edge, lies inside the border at
    // every scale.
    const int inset = static_cast<int>(2.0f * static_cast<float>(picture.getWidth()) / designWidth);
    const auto ring = picture.getBounds().reduced(inset);
    if (ring.getWidth() < 3 || ring.getHeight() < 3)
        return false;

    const Pixels pixels(picture, colourStep);
    return outlineIsBackground(pixels, ring) &&
           controlShare(pixels, ring.reduced(1)) >= leastControlShare;
}
} // namespace EditorPicture
