#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A desktop window showing a hosted plug-in's own editor at the size the editor asks for, the way
// a DAW's plug-in window does. The window's area is the editor's alone: the title bar, if any, is
// the window manager's.
class EditorWindow : public juce::DocumentWindow
{
public:
    // Takes the editor, which must belong to a plug-in that outlives the window.
    EditorWindow(const juce::String& title, std::unique_ptr<juce::AudioProcessorEditor> editor);
    ~EditorWindow() override;

    // The native window the editor is shown in (an X window id on Linux), or nullptr before the
    // window is on the desktop.
    void* getNativeWindow() const;

    void closeButtonPressed() override {}
};
