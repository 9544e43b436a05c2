#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvrn
{

// The line at the bottom of the window that explains whatever registered control the mouse is
// over, and shows a dimmer default text otherwise.
class HelpComponent : public juce::Component, public juce::ComponentListener
{
public:
    HelpComponent();
    ~HelpComponent() override;

    void setDefaultText(const juce::String& text);
    // Registers (or re-registers) a control's text; a null control is ignored.
    void setHelpText(juce::Component* component, const juce::String& text);
    void showDefaultText();

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void resized() override;
    void componentBeingDeleted(juce::Component& component) override;

    static constexpr float helpTextAlpha = 0.7f;
    static constexpr float defaultTextAlpha = 0.35f;

    juce::String defaultText;
    juce::Label label;
    juce::HashMap<juce::Component*, juce::String> helpTexts;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpComponent)
};

} // namespace tvrn
