#pragma once

#include "NoteQuantizeComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Keeps a keyboard's keys and a stream's pitch-class mask parameter in step. Each update from the
// keys is one complete gesture; updates from the parameter set the keys without a click.
class NoteQuantizeComponentParameterAttachment : public juce::ChangeListener
{
public:
    NoteQuantizeComponentParameterAttachment(juce::RangedAudioParameter& parameter,
                                             NoteQuantizeComponent& component,
                                             juce::UndoManager* undoManager = nullptr);
    ~NoteQuantizeComponentParameterAttachment() override;

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    void setKeys(float mask);

    NoteQuantizeComponent& component;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoteQuantizeComponentParameterAttachment)
};
