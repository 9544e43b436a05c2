#include "EditorPicture.h"

#include <cstdint>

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
    explicit Pixels(const juce::Image& image) : bitmap(image, juce::Image::BitmapData::readOnly) {}
    juce::uint32 at(int x, int y) const { return bitmap.getPixelColour(x, y).getARGB(); }

private:
    const juce::Image::BitmapData bitmap;
};

// Every pixel of the rectangle's outline has the background colour.
bool outlineIsBackground(const Pixels& pixels, juce::Rectangle<int> ring)
{
    for (int x = ring.getX(); x < ring.getRight(); ++x)
        if (pixels.at(x, ring.getY()) != background ||
            pixels.at(x, ring.getBottom() - 1) != background)
            return false;
    for (int y = ring.getY(); y < ring.getBottom(); ++y)
        if (pixels.at(ring.getX(), y) != background ||
            pixels.at(ring.getRight() - 1, y) != background)
            return false;
    return true;
}

double controlShare(const Pixels& pixels, juce::Rectangle<int> area)
{
    std::int64_t controls = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = pixels.at(x, y);
            controls += pixel != background && pixel != black ? 1 : 0;
        }
    return static_cast<double>(controls) / static_cast<double>(area.getWidth() * area.getHeight());
}
} // namespace

namespace EditorPicture
{
bool isDrawn(const juce::Image& picture)
{
    // The middle of the border, two design units in from each edge, lies inside the border at
    // every scale.
    const int inset = static_cast<int>(2.0f * static_cast<float>(picture.getWidth()) / designWidth);
    const auto ring = picture.getBounds().reduced(inset);
    if (ring.getWidth() < 3 || ring.getHeight() < 3)
        return false;

    const Pixels pixels(picture);
    return outlineIsBackground(pixels, ring) &&
           controlShare(pixels, ring.reduced(1)) >= leastControlShare;
}
} // namespace EditorPicture
