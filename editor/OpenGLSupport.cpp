// JUCE's own X11 connection and symbols, which its headers declare only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "OpenGLSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool displayOffersOpenGL()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    int opcode = 0, firstEvent = 0, firstError = 0;
    return juce::X11Symbols::getInstance()->xQueryExtension(display, "GLX", &opcode, &firstEvent,
                                                            &firstError) != False;
#else
    return true;
#endif
}
