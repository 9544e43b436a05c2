#include "EditorWindow.h"

EditorWindow::EditorWindow(const juce::String& title,
                           std::unique_ptr<juce::AudioProcessorEditor> editor)
    : juce::DocumentWindow(title, juce::Colours::black, 0, false)
{
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    setContentOwned(editor.release(), true);
    setTopLeftPosition(0, 0);
    addToDesktop();
    setVisible(true);
    toFront(false);
}

EditorWindow::~EditorWindow()
{
    // The editor goes first, while the window it is embedded in still exists.
    clearContentComponent();
}

void* EditorWindow::getNativeWindow() const
{
    auto* peer = getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}
