#pragma once

#include "BetterSliderParameterAttachment.h"
#include "DisplayComponent.h"
#include "HelpComponent.h"
#include "Knob.h"
#include "LabelWithBackground.h"
#include "NoteQuantizeComponent.h"
#include "NoteQuantizeComponentParameterAttachment.h"
#include "RowLayout.h"
#include "TalvoreenPluginAudioProcessor.h"
#include "UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The plug-in's window: every control built once on a 700 x 900 design surface, laid out in 19
// rows and shown at the user's scale through one transform.
class TalvoreenPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            public juce::Timer,
                                            public juce::ChangeListener
{
public:
    static constexpr int designWidth = 700;
    static constexpr int designHeight = 900;

    // One modulator's arm button.
    struct ArmButton
    {
        juce::TextButton* button = nullptr;
        int kind = 0;
        int index = 0;
    };

    // The slots aimed at one knob's parameter, in the order they were added.
    struct ModulationMapEntry
    {
        Knob* knob = nullptr;
        std::vector<ModulationSlotParameters*> slots;
    };

    explicit TalvoreenPluginAudioProcessorEditor(TalvoreenPluginAudioProcessor& processorToEdit);
    ~TalvoreenPluginAudioProcessorEditor() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Sizes the window for a scale, within 90 % of the display's work area.
    void setUiScale(float scale);

    const ArmButton* getArmedModulator() const;
    void rebuildModulationMap();

    // The window bounds for a scale. Without a display there is no limit; in the hosts whose
    // window sizes are in unscaled pixels the limit is corrected by the display's dpi.
    static juce::Rectangle<int> computeWindowBounds(float scale,
                                                    std::optional<juce::Rectangle<int>> workArea,
                                                    double dpi, bool hostSeesUnscaledPixels);
    // The arm buttons' colour while the mouse is over a knob their modulator moves: each of
    // red, green and blue 2/7 of the way towards white.
    static juce::Colour highlightColour(juce::Colour buttonColour);
    // Knob names made from the parameters' display names.
    static juce::String streamKnobName(const juce::String& parameterName,
                                       const juce::String& streamName);
    static juce::String volumeKnobName(const juce::String& parameterName);
    static juce::String lfoKnobName(const juce::String& parameterName, int lfoNumber);
    // Equal within FLT_EPSILON times the larger of the two signed values, or closer than FLT_MIN.
    static bool approximatelyEqual(float a, float b);

    TalvoreenPluginAudioProcessor& pluginProcessor;
    juce::OpenGLContext openGLContext;
    juce::SharedResourcePointer<UserSettings> userSettings;
    RowLayout layout;
    juce::OwnedArray<juce::Component> ownedComponents;
    juce::Component content;
    DisplayComponent* display = nullptr;
    tvrn::HelpComponent* helpComponent = nullptr;
    int copiedStreamIndex = -1;
    std::unordered_map<juce::Component*, juce::RangedAudioParameter*> controlParameters;
    std::unordered_map<Knob*, juce::RangedAudioParameter*> knobParameters;
    std::vector<ArmButton> armButtons;
    juce::HashMap<ModulationAmountSlider*, ModulationMapEntry> modulationMap;
    juce::OwnedArray<juce::ParameterAttachment> parameterAttachments;
    juce::OwnedArray<tvrn::BetterSliderParameterAttachment> sliderAttachments;
    juce::OwnedArray<juce::ButtonParameterAttachment> buttonAttachments;
    juce::OwnedArray<NoteQuantizeComponentParameterAttachment> noteQuantizeAttachments;

private:
    template <typename Control>
    Control* addChild(std::unique_ptr<Control> control, const juce::String& helpText = {})
    {
        if (helpText.isNotEmpty())
            helpComponent->setHelpText(control.get(), helpText);
        content.addChildComponent(*control, -1);
        control->setVisible(true);
        return static_cast<Control*>(ownedComponents.add(control.release()));
    }

    std::unique_ptr<Knob> createKnob(juce::RangedAudioParameter& parameter,
                                     const juce::String& name, const juce::String& helpText);
    Knob* addKnob(juce::RangedAudioParameter& parameter, const juce::String& name,
                  const juce::String& helpText, std::optional<juce::Colour> colour = {});
    void attachButton(juce::RangedAudioParameter& parameter, juce::Button& button);
    juce::TextButton* createArmButton(const juce::String& name, const juce::String& helpText,
                                      int kind, int index);
    juce::TextButton* addTextButton(const juce::String& text, const juce::String& helpText,
                                    int connectedEdges = 0);
    LabelWithBackground* addSectionLabel(const juce::String& text);

    void setColourScheme();
    void addGlobalRows();
    void addStreamRows(int streamIndex);
    void addModulatorRows();

    void onArmButtonStateChanged(juce::TextButton& button, int kind, int index);
    void assignModulationFromDrag(Knob& knob, juce::RangedAudioParameter& parameter);
    void bindAmountSlider(Knob& knob, ModulationSlotParameters& slot);
    void pasteStream(int destination, bool withModulation);
    void showHostContextMenu(const juce::MouseEvent& event);

    bool links(const ModulationSlotParameters& slot, int kind, int index) const;
    juce::RangedAudioParameter* targetOf(const ModulationSlotParameters& slot) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TalvoreenPluginAudioProcessorEditor)
};
