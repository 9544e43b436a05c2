/*
 * Fills a rounded strip at a tenth of the window background's brightness, then draws the label
 * normally on top.
 */
#include "LabelWithBackground.h"

juce::Colour LabelWithBackground::stripColour(juce::Colour background)
{
    return background.withMultipliedBrightness(0.1f);
}

void LabelWithBackground::paint(juce::Graphics& g)
{
    g.setColour(stripColour(findColour(juce::ResizableWindow::backgroundColourId, false)));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
    getLookAndFeel().drawLabel(g, *this);
}
