#pragma once

#include <juce_graphics/juce_graphics.h>

// Whether a picture of the plug-in's window, as the display shows it, shows the window drawn. The
// plug-in draws through OpenGL on a thread of its own, so for a while after its window appears the
// display may show nothing there (black), a frame of another size, or, while a frame is being
// put on the display, its upper part above what was there before.
namespace EditorPicture
{
// True when the picture shows the editor drawn whole at the picture's own size: the editor's
// background colour all round its edge, where the border of its design (700 units wide, a 5-unit
// border) falls at the scale the picture's width gives, and inside it the controls, which are
// more than that background and black. A colour counts as shown when each of its channels lies
// less than `colourStep` from it, as a display of fewer bits a channel gives colours back.
bool isDrawn(const juce::Image& picture, int colourStep = 1);

// Whether a pixel shows the colour: each channel less than `colourStep` from the colour's.
bool shows(juce::Colour pixel, juce::Colour colour, int colourStep);
} // namespace EditorPicture
