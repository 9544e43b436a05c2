/*
 * Bridges the keyboard and a parameter whose float value carries the pitch-class bitmask.
 * Parameter changes reach setKeys through the ParameterAttachment callback. Key clicks arrive as
 * change messages, are rebuilt into a mask and are sent back.
 */
#include "NoteQuantizeComponentParameterAttachment.h"

NoteQuantizeComponentParameterAttachment::NoteQuantizeComponentParameterAttachment(
    juce::RangedAudioParameter& parameter, NoteQuantizeComponent& componentToUse,
    juce::UndoManager* undoManager)
    : component(componentToUse), attachment(
                                     parameter, [this](float mask) { setKeys(mask); }, undoManager)
{
    component.addChangeListener(this);
    // Called after registering, so the keys start from the parameter's current mask.
    attachment.sendInitialUpdate();
}

NoteQuantizeComponentParameterAttachment::~NoteQuantizeComponentParameterAttachment()
{
    component.removeChangeListener(this);
}

void NoteQuantizeComponentParameterAttachment::setKeys(float mask)
{
    // Rounded because the mask travels as a float; 5.0 turns on C and D.
    const auto bits = juce::roundToInt(mask);
    for (int i = 0; i < NoteQuantizeComponent::numKeys; ++i)
        component.buttons[i]->setToggleState((bits & (1 << i)) != 0, juce::dontSendNotification);
}

void NoteQuantizeComponentParameterAttachment::changeListenerCallback(
    juce::ChangeBroadcaster* source)
{
    if (source != &component)
        return;

    int mask = 0;
    for (int i = 0; i < NoteQuantizeComponent::numKeys; ++i)
        if (component.buttons[i]->getToggleState())
            mask += 1 << i;
    // Each click sends the whole mask as one begin–set–end gesture.
    attachment.setValueAsCompleteGesture(static_cast<float>(mask));
}
