/*
 * Keeps a map from registered controls to their help texts and swaps the label's text and opacity
 * as the mouse enters and leaves them. setHelpText hooks this in as both a mouse and a component
 * listener on the control. componentBeingDeleted and the destructor both unhook it, so the map
 * keeps no pointer to a control that is gone.
 */
#include "HelpComponent.h"

namespace tvrn
{

HelpComponent::HelpComponent()
{
    addAndMakeVisible(label);
}

HelpComponent::~HelpComponent()
{
    // The window deletes its controls before the help line; a control that outlives it must not
    // keep calling into it.
    for (juce::HashMap<juce::Component*, juce::String>::Iterator entry(helpTexts); entry.next();)
    {
        entry.getKey()->removeMouseListener(this);
        entry.getKey()->removeComponentListener(this);
    }
}

void HelpComponent::setDefaultText(const juce::String& text)
{
    defaultText = text;
    showDefaultText();
}

void HelpComponent::setHelpText(juce::Component* component, const juce::String& text)
{
    if (component == nullptr)
        return;

    helpTexts.set(component, text);
    component->addComponentListener(this);
    // With nested events off, the control's own enter and exit arrive here, so `originalComponent`
    // is the registered pointer itself.
    component->addMouseListener(this, false);
}

void HelpComponent::showDefaultText()
{
    label.setAlpha(defaultTextAlpha);
    label.setText(defaultText, juce::dontSendNotification);
}

void HelpComponent::mouseEnter(const juce::MouseEvent& event)
{
    // This is also called for the help line's own mouseEnter, whose component is never in the map,
    // so hovering the line itself shows the default text.
    if (!helpTexts.contains(event.originalComponent))
    {
        showDefaultText();
        return;
    }
    label.setAlpha(helpTextAlpha);
    label.setText(helpTexts[event.originalComponent], juce::dontSendNotification);
}

void HelpComponent::mouseExit(const juce::MouseEvent&)
{
    showDefaultText();
}

void HelpComponent::resized()
{
    label.setBounds(0, 0, getWidth(), getHeight());
}

void HelpComponent::componentBeingDeleted(juce::Component& component)
{
    component.removeMouseListener(this);
    component.removeComponentListener(this);
    // Dropped from the map as well, so the destructor's loop never reaches a deleted control.
    helpTexts.remove(&component);
}

} // namespace tvrn
