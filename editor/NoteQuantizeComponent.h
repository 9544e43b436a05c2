#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A one-octave keyboard standing upright, C at the bottom, whose twelve keys toggle the pitch
// classes grain pitch snaps to. A click on a key sends a change message; the keys are bit i of
// the mask for pitch class i.
class NoteQuantizeComponent : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int numKeys = 12;
    // Bit i is set for the white keys: C D E F G A B.
    static constexpr int whiteKeys = 0xab5;

    NoteQuantizeComponent();
    ~NoteQuantizeComponent() override;

    // White keys fill the right half in seven rows; black keys, as tall, the left half, each
    // centred on the boundary of its two white neighbours.
    static std::array<juce::Rectangle<int>, numKeys> computeKeyBounds(float width, float height);

    void resized() override;

    juce::OwnedArray<juce::TextButton> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoteQuantizeComponent)
};
