#pragma once

// Whether the display the editor opens on can give it an OpenGL context. JUCE 7.0.5 attaches one
// all the same on an X server without GLX, and its rendering thread then crashes the host.
bool displayOffersOpenGL();
