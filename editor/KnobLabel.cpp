/*
 * Sets the label to be centred, borderless and edited on a single click. Its text editor gets the
 * same centring, no border, small indents and full-text selection on focus.
 */
#include "KnobLabel.h"

KnobLabel::KnobLabel()
{
    setJustificationType(juce::Justification::centred);
    setBorderSize(juce::BorderSize<int>(0));
    setEditable(true, false, false);
}

juce::TextEditor* KnobLabel::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setIndents(2, 2);
    textEditor->setBorder(juce::BorderSize<int>(0));
    textEditor->setJustification(getJustificationType());
    textEditor->setSelectAllWhenFocused(true);
    return textEditor;
}
