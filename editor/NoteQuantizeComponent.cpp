/*
 * Creates twelve toggle keys whose clicks only broadcast a change; a listener reads the toggle
 * states. Layout is a pure function of size, so resized just applies it.
 */
#include "NoteQuantizeComponent.h"

NoteQuantizeComponent::NoteQuantizeComponent()
{
    for (int i = 0; i < numKeys; ++i)
    {
        auto key = std::make_unique<juce::TextButton>();
        key->setConnectedEdges(juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        key->setClickingTogglesState(true);
        key->onClick = [this] { sendChangeMessage(); };
        addAndMakeVisible(*key);
        buttons.add(key.release());
    }
}

NoteQuantizeComponent::~NoteQuantizeComponent() = default;

std::array<juce::Rectangle<int>, NoteQuantizeComponent::numKeys>
NoteQuantizeComponent::computeKeyBounds(float width, float height)
{
    const juce::Rectangle<float> bounds(0.0f, 0.0f, width, height);
    const auto keyHeight = height / 7.0f;
    auto white = bounds.withTrimmedLeft(width * 0.5f);
    // The black column starts half a key up, so each black key straddles the boundary between two
    // white rows.
    auto black = bounds.withTrimmedRight(width * 0.5f).withTrimmedBottom(keyHeight * 0.5f);

    std::array<juce::Rectangle<int>, numKeys> keys;
    for (int i = 0; i < numKeys; ++i)
    {
        // Trace: C takes white row 0 and C# takes black 0.5..1.5. D takes row 1 and D# takes
        // 1.5..2.5. After E (row 2) the black column skips a key, so F# spans 3.5..4.5 around the
        // F/G boundary at 4.
        auto& column = (whiteKeys & (1 << i)) != 0 ? white : black;
        // Rounding outward means neighbouring keys may overlap by a pixel but never leave a gap.
        keys[(size_t)i] = column.removeFromBottom(keyHeight).getSmallestIntegerContainer();
        // No black key between E and F, nor between B and the next C.
        if (i == 4 || i == 11)
            black.removeFromBottom(keyHeight);
    }
    return keys;
}

void NoteQuantizeComponent::resized()
{
    const auto keys =
        computeKeyBounds(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    for (int i = 0; i < numKeys; ++i)
        buttons[i]->setBounds(keys[(size_t)i]);
}
