/*
 * Builds the plugin window and ties its controls to the processor's parameters. The constructor
 * fills a RowLayout with global, per-stream and modulator rows, and records each knob in
 * knobParameters and each attached control in controlParameters. modulationMap links each knob's
 * amount slider to the modulation slots that target its parameter. Arm buttons choose which
 * modulator the amount sliders edit: dragging one assigns a free slot, and double-clicking removes
 * it. A timer copies modulated values from the processor's snapshot into the knobs. Right-clicks
 * on attached controls open the host's context menu for their parameter.
 */
#include "TalvoreenPluginAudioProcessorEditor.h"

#include "ColourTables.h"
#include "OpenGLSupport.h"
#include "ParameterReading.h"

#include <algorithm>
#include <cfloat>

namespace
{
// The kinds are compared with each slot's kind parameter and also index modulatorKindColours.
constexpr int lfoKind = 0;
constexpr int randomizerKind = 1;
constexpr int macroKind = 2;

const juce::String dragHelp = "Drag the small knobs to assign or change the modulation amount or "
                              "double click to remove modulation.";

// These are the UI scale buttons, left to right. addGlobalRows compares against the first and last
// literal exactly to choose the connected edges, so those two must stay 0.5f and 2.0f.
constexpr std::array<float, 6> scaleFactors{0.5f, 0.7f, 1.0f, 1.35f, 1.5f, 2.0f};

// Replaces each "%d" with the number, e.g. ("LFO %d", 2) gives "LFO 2".
juce::String numbered(const juce::String& pattern, int number)
{
    return juce::String(pattern).replace("%d", juce::String(number));
}

// FlexItem::Margin takes top, right, bottom, left, so this is one unit on each side and none above
// or below.
juce::FlexItem::Margin sideMargins()
{
    return {0.0f, 1.0f, 0.0f, 1.0f};
}
} // namespace

TalvoreenPluginAudioProcessorEditor::TalvoreenPluginAudioProcessorEditor(
    TalvoreenPluginAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), pluginProcessor(processorToEdit)
{
    setColourScheme();
    // Listening to every descendant lets mouseEnter, mouseUp and mouseDoubleClick here see events
    // on knobs, amount sliders and buttons, which they tell apart by event.eventComponent.
    addMouseListener(this, true);
    addAndMakeVisible(content);

    // Created before any row because createKnob, addTextButton and createArmButton register help
    // texts with it. ownedComponents takes ownership, and helpComponent is only a pointer to it.
    auto help = std::make_unique<tvrn::HelpComponent>();
    content.addAndMakeVisible(*help);
    helpComponent = help.get();
    ownedComponents.add(help.release());

    addGlobalRows();
    for (int s = 0; s < TalvoreenPluginAudioProcessor::numStreams; ++s)
        addStreamRows(s);
    addModulatorRows();
    // The last row holds the help text.
    layout.addRow(1.0f);
    layout.addItem(helpComponent, 1.0f);

    helpComponent->setDefaultText("Talvoreen v" + juce::String(JucePlugin_VersionString));
    // This must run after all knobs exist, because the map is keyed by their amount sliders.
    // sendInitialUpdate then pushes the current freeze and enable values into the dimming
    // callbacks.
    rebuildModulationMap();
    for (auto* attachment : parameterAttachments)
        attachment->sendInitialUpdate();

    // Each tick repaints the display and refreshes the knobs' modulation overlay.
    startTimer(DisplayComponent::refreshMilliseconds);
    // Without OpenGL on the display, JUCE paints the window in software.
    if (displayOffersOpenGL())
        openGLContext.attachTo(*this);
    // Once state is restored, changeListenerCallback rebuilds the modulation map and disarms every
    // modulator.
    pluginProcessor.stateRestoredBroadcaster.addChangeListener(this);
    setResizable(false, false);
    setUiScale(userSettings->getEditorScale());
    // Paired with the decrement in the destructor, so the count follows the editors that exist.
    pluginProcessor.openEditors.fetch_add(1);
}

TalvoreenPluginAudioProcessorEditor::~TalvoreenPluginAudioProcessorEditor()
{
    pluginProcessor.openEditors.fetch_sub(1);
    pluginProcessor.stateRestoredBroadcaster.removeChangeListener(this);
    // The context is attached to this editor and must be detached before it is destroyed.
    openGLContext.detach();
}

void TalvoreenPluginAudioProcessorEditor::setColourScheme()
{
    // The look and feel is the process's default one; this module's copy of JUCE is ours alone.
    auto* v4 = dynamic_cast<juce::LookAndFeel_V4*>(&getLookAndFeel());
    // With any other look and feel the colour scheme stays as it is.
    if (v4 == nullptr)
        return;

    v4->setColourScheme({0xff111111, 0xff353535, 0xff090909, 0xff111111, 0xffffffff, 0xffd4d4d4,
                         0xff000000, 0xffe6e6e6, 0xffffffff});
    // A transparent outline means focused text editors show no outline.
    v4->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    v4->setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xffffffff));
}

//==============================================================================
// Building the window

std::unique_ptr<Knob> TalvoreenPluginAudioProcessorEditor::createKnob(
    juce::RangedAudioParameter& parameter, const juce::String& name, const juce::String& helpText)
{
    // knobParameters is iterated by rebuildModulationMap, onArmButtonStateChanged and
    // timerCallback to go from each knob to its parameter.
    auto knob = std::make_unique<Knob>(name);
    knobParameters[knob.get()] = &parameter;
    // Away from any value the attachment can set, so that its first update always reaches the
    // value label.
    knob->rotarySlider.setValue(parameter.getDefaultValue() + 1.0, juce::sendNotificationAsync);
    // Edits go through the value tree state's undo manager, so knob moves can be undone.
    sliderAttachments.add(new tvrn::BetterSliderParameterAttachment(
        parameter, knob->rotarySlider, pluginProcessor.valueTreeState.undoManager));
    // Right-clicking the rotary slider finds this entry and opens the host's menu for the
    // parameter.
    controlParameters[&knob->rotarySlider] = &parameter;

    helpComponent->setHelpText(knob.get(),
                               "Double click to reset to default. Hold ctrl for velocity-sensitive "
                               "drag: finer control with slow movements.");
    // An empty help text falls back to the parameter's name, cut to 1024 characters.
    helpComponent->setHelpText(&knob->rotarySlider,
                               helpText.isEmpty() ? parameter.getName(1024) : helpText);
    helpComponent->setHelpText(&knob->valueLabel, "Click to edit value");
    helpComponent->setHelpText(
        &knob->amountSlider,
        "Adjust modulation amount from the armded modulator to this parameter.");
    helpComponent->setHelpText(&knob->bipolarButton,
                               "Switch between unipolar / bipolar modulation.");

    // Dragging the small amount knob tries to assign the armed modulator to this parameter.
    // assignModulationFromDrag returns early when the knob is already bound.
    knob->amountSlider.onDragStart = [this, target = knob.get(), &parameter]
    { assignModulationFromDrag(*target, parameter); };
    return knob;
}

Knob* TalvoreenPluginAudioProcessorEditor::addKnob(juce::RangedAudioParameter& parameter,
                                                   const juce::String& name,
                                                   const juce::String& helpText,
                                                   std::optional<juce::Colour> colour)
{
    auto* knob = addChild(createKnob(parameter, name, helpText));
    // Without a colour, the knob keeps the look and feel's fill colour.
    if (colour.has_value())
        knob->setColour(juce::Slider::rotarySliderFillColourId, *colour);
    return knob;
}

void TalvoreenPluginAudioProcessorEditor::attachButton(juce::RangedAudioParameter& parameter,
                                                       juce::Button& button)
{
    // The attachment syncs the toggle state and the parameter in both directions.
    buttonAttachments.add(new juce::ButtonParameterAttachment(
        parameter, button, pluginProcessor.valueTreeState.undoManager));
    controlParameters[&button] = &parameter;
}

juce::TextButton* TalvoreenPluginAudioProcessorEditor::addTextButton(const juce::String& text,
                                                                     const juce::String& helpText,
                                                                     int connectedEdges)
{
    auto* button = addChild(std::make_unique<juce::TextButton>(text), helpText);
    button->setConnectedEdges(connectedEdges);
    return button;
}

LabelWithBackground* TalvoreenPluginAudioProcessorEditor::addSectionLabel(const juce::String& text)
{
    auto* label = addChild(std::make_unique<LabelWithBackground>());
    label->setText(text, juce::dontSendNotification);
    label->setFont(label->getFont().boldened());
    return label;
}

void TalvoreenPluginAudioProcessorEditor::addGlobalRows()
{
    auto& registry = pluginProcessor.parameterRegistry;

    // No row exists yet, so the first addItem below creates the top row with flex 1.
    auto* freeze = addTextButton(
        "Freeze", "Freeze buffer contents. No input is added and no feedback loss is applied.");
    freeze->setClickingTogglesState(true);
    layout.addItem(freeze, 1.0f);

    auto* clear = addTextButton("Clear", "Clear the buffer");
    // The click only stores an atomic flag, with release ordering. The button holds no state of
    // its own.
    clear->onClick = [this]
    { pluginProcessor.clearRequested.store(true, std::memory_order_release); };
    layout.addItem(clear, 1.0f);
    // Null items are spacers, here separating the scale buttons from the other buttons.
    layout.addItem(nullptr, 0.2f);

    for (const auto factor : scaleFactors)
    {
        const auto text = juce::String(factor * 100.0f) + "%";
        // The first button connects only on its right and the last only on its left, so the group
        // draws as one segmented bar.
        const auto edges = factor == 0.5f ? juce::Button::ConnectedOnRight
                           : factor == 2.0f
                               ? juce::Button::ConnectedOnLeft
                               : juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;
        auto* button = addTextButton(
            text, "Set UI scale to " + text + ". (the size will be limited to fit the display)",
            edges);
        button->onClick = [this, factor]
        {
            // The scale is saved as a percentage when a settings file is available, and applied at
            // once either way.
            if (auto* file = userSettings->getUserSettings())
                file->setValue(UserSettings::editorScaleKey, UserSettings::scalePercent(factor));
            setUiScale(factor);
        };
        layout.addItem(button, 0.5f);
    }
    layout.addItem(nullptr, 0.2f);

    auto* bypass = addTextButton("Bypass", "Bypass processing");
    bypass->setClickingTogglesState(true);
    attachButton(*registry.bypass, *bypass);
    layout.addItem(bypass, 1.0f);

    layout.addRow(6.0f);
    // The display takes the tall row, with flex 6 against 1 or 3 for the others.
    display = addChild(std::make_unique<DisplayComponent>(pluginProcessor));
    // The display ignores clicks, so they reach whatever lies behind it.
    display->setInterceptsMouseClicks(false, false);
    // Marked opaque so JUCE need not paint behind it on every timer repaint.
    display->setOpaque(true);
    layout.addItem(display, 1.0f);

    layout.addRow(1.0f);
    layout.addItem(addSectionLabel("Input"), 5.0f, sideMargins());
    layout.addItem(addSectionLabel("Output"), 3.0f, sideMargins());

    layout.addRow(3.0f);
    auto* input = addKnob(*registry.gainDbBufferInput, "Input", "Change the input volume");
    layout.addItem(input, 1.0f);
    auto* feedback = addKnob(*registry.bufferFeedback, "Feedback", "Change buffer feedback");
    layout.addItem(feedback, 1.0f);

    // While frozen, the input and feedback knobs are drawn at half alpha. A value of 0.5 or more
    // counts as frozen. The null undo manager matters little, since this attachment only reads.
    parameterAttachments.add(std::make_unique<juce::ParameterAttachment>(
        *registry.freeze,
        [input, feedback](float frozen)
        {
            const auto alpha = frozen >= 0.5f ? 0.5f : 1.0f;
            input->setAlpha(alpha);
            feedback->setAlpha(alpha);
        },
        nullptr));
    attachButton(*registry.freeze, *freeze);

    layout.addItem(addKnob(*registry.bufferSize, "Buffer Size",
                           "Change buffer size (clears the buffer when changed)"),
                   1.0f);
    layout.addItem(addKnob(*registry.grainCountLimit, "Max. Grain Count",
                           "Set the maximum number of active grains. This can be useful to limit "
                           "CPU load."),
                   1.0f);
    // A name such as "X Volume: Y" shows as "X Vol.: Y" on the knob and stays in full as the help
    // text.
    for (auto* volume : {registry.gainDbDry, registry.gainDbBuffer, registry.gainDbGranulator})
    {
        const auto name = volume->getName(1024);
        layout.addItem(addKnob(*volume, volumeKnobName(name), name), 1.0f);
    }
}

void TalvoreenPluginAudioProcessorEditor::addStreamRows(int s)
{
    // s is zero-based, and the label shows it as s + 1.
    auto& stream = pluginProcessor.parameterRegistry.streams[(size_t)s];
    const auto streamName = numbered("Stream %d", s + 1);
    const auto colour = streamColours[(size_t)s];

    layout.addRow(1.0f);
    auto* enable = addTextButton({}, "Enable " + streamName);
    enable->setClickingTogglesState(true);
    enable->setColour(juce::TextButton::buttonOnColourId, colour);
    // An enable button without text, kept narrow by its 0.075 flex. When on, it lights in the
    // stream colour.
    layout.addItem(enable, 0.075f);

    auto* label = addSectionLabel(streamName);
    // Clicks pass through the label to the row beneath it.
    label->setInterceptsMouseClicks(false, false);
    layout.addItem(label, 1.0f, sideMargins());

    auto* copy = addTextButton("Copy", "Copy stream parameters to clipboard",
                               juce::Button::ConnectedOnRight);
    // Copy only remembers the stream index. pasteStream reads the source stream's values at paste
    // time, not at copy time.
    copy->onClick = [this, s] { copiedStreamIndex = s; };
    layout.addItem(copy, 0.1f);

    auto* paste = addTextButton(
        "Paste", "Paste stream parameter values from clipboard (modulation is not affected)",
        juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    paste->onClick = [this, s] { pasteStream(s, false); };
    layout.addItem(paste, 0.1f);

    auto* pasteModulation = addTextButton(
        "Paste Mod.", "Paste stream parameters with modulation (clears existing modulation).",
        juce::Button::ConnectedOnLeft);
    pasteModulation->onClick = [this, s] { pasteStream(s, true); };
    layout.addItem(pasteModulation, 0.15f);

    layout.addRow(3.0f);
    // Collects every component to dim when the stream is off. It is moved into the callback below,
    // so it must be complete by then.
    std::vector<juce::Component*> dimmingGroup;
    const auto addStreamKnob = [&](juce::RangedAudioParameter& parameter, const char* helpText)
    {
        // The stream prefix and "Grain" are stripped from the name so that the label fits the
        // knob.
        auto* knob = addKnob(parameter, streamKnobName(parameter.getName(1024), streamName),
                             helpText, colour);
        layout.addItem(knob, 1.0f);
        dimmingGroup.push_back(knob);
    };

    addStreamKnob(*stream.increment, "Controls how fast grain start positions move along the "
                                     "buffer (indicated by the vertical lines)");
    addStreamKnob(*stream.interOnsetSeconds, "Controls how often new grains are started");
    addStreamKnob(*stream.grainPitch, "Grain Pitch (in semitones)");

    const juce::String quantizeHelp = "Quantize grain pitch";
    auto* keyboard = addChild(std::make_unique<NoteQuantizeComponent>(), quantizeHelp);
    for (auto* key : keyboard->buttons)
        helpComponent->setHelpText(key, quantizeHelp);
    // Keeps the keyboard's keys and the quantize parameter in sync, with edits going through the
    // undo manager.
    noteQuantizeAttachments.add(std::make_unique<NoteQuantizeComponentParameterAttachment>(
        *stream.grainPitchQuantize, *keyboard, pluginProcessor.valueTreeState.undoManager));
    layout.addItem(keyboard, 0.3f);
    dimmingGroup.push_back(keyboard);
    // Spacer after the keyboard.
    layout.addItem(nullptr, 0.15f);

    addStreamKnob(*stream.reverseProbability,
                  "Controls the probability of a grain playing in reverse. At 0.0  all grains "
                  "play forwards, at 1.0 all grains are reversed ");
    addStreamKnob(*stream.grainLength,
                  "Length of the grains (relative to the length of the buffer)");
    addStreamKnob(*stream.balance, "Controls which channel is sampled by the grains. 0.0 = left, "
                                   "1.0 = right, 0.5 = both (summed)");
    addStreamKnob(*stream.grainPan, "Pan grains. 0.0 = left, 1.0 = right");
    addStreamKnob(*stream.grainVolumeDb, "Grain Volume ");

    // The opposite of freeze: a disabled stream, with a value below 0.5, dims its knobs and
    // keyboard to half alpha.
    parameterAttachments.add(std::make_unique<juce::ParameterAttachment>(
        *stream.isEnabled,
        [group = std::move(dimmingGroup)](float enabled)
        {
            const auto alpha = enabled >= 0.5f ? 1.0f : 0.5f;
            for (auto* component : group)
                component->setAlpha(alpha);
        },
        nullptr));
    attachButton(*stream.isEnabled, *enable);
}

void TalvoreenPluginAudioProcessorEditor::addModulatorRows()
{
    auto& registry = pluginProcessor.parameterRegistry;

    // Six rows: spacer, LFO arm row, LFO knob row, spacer, and an arm row and knob row shared by
    // macros and randomizers. The loops below fill rows by the saved indexes, not by last-row
    // order.
    layout.addRow(0.33f);
    const auto lfoArmRow = layout.addRow(1.0f);
    const auto lfoKnobRow = layout.addRow(3.0f);
    layout.addRow(0.33f);
    const auto otherArmRow = layout.addRow(1.0f);
    const auto otherKnobRow = layout.addRow(3.0f);

    // n is 1-based for labels, and every registry and processor index uses n - 1.
    for (int n = 1; n <= static_cast<int>(registry.lfos.size()); ++n)
    {
        const auto& lfo = registry.lfos[(size_t)(n - 1)];
        const auto number = juce::String(n);
        layout.addItem(
            lfoArmRow,
            createArmButton("LFO " + number, "Arm LFO " + number + ". " + dragHelp, lfoKind, n - 1),
            1.0f);
        layout.addItem(lfoKnobRow,
                       addKnob(*lfo.freq, lfoKnobName(lfo.freq->getName(1024), n),
                               numbered("LFO %d frequency", n), modulatorKindColours[lfoKind]),
                       1.0f);
        layout.addItem(lfoKnobRow,
                       addKnob(*lfo.shape, lfoKnobName(lfo.shape->getName(1024), n),
                               numbered("LFO %d shape: 0.0 = sine, 1.0 = noise", n),
                               modulatorKindColours[lfoKind]),
                       1.0f);
    }

    for (int n = 1; n <= static_cast<int>(registry.macros.size()); ++n)
    {
        auto& macro = *registry.macros[(size_t)(n - 1)];
        const auto number = juce::String(n);
        layout.addItem(otherArmRow,
                       createArmButton("Macro " + number, "Arm Macro " + number + ". " + dragHelp,
                                       macroKind, n - 1),
                       1.0f);
        auto* knob =
            addKnob(macro, macro.getName(1024), "Macro " + number, modulatorKindColours[macroKind]);
        // Only macro knobs offer renaming: the edit button is shown and the name label becomes
        // editable on a single click.
        knob->editNameButton.setVisible(true);
        helpComponent->setHelpText(&knob->editNameButton, "Edit macro name");
        knob->nameLabel.setEditable(true, false);
        // referTo shares one Value, so edits in the label write the program's macro name, and a
        // change there updates the label.
        knob->nameLabel.getTextValue().referTo(
            pluginProcessor.programProperties.getMacroNameAsValue(n - 1));
        layout.addItem(otherKnobRow, knob, 1.0f);
    }

    for (int n = 1; n <= static_cast<int>(registry.randomizers.size()); ++n)
    {
        const auto& randomizer = registry.randomizers[(size_t)(n - 1)];
        auto* arm =
            createArmButton(numbered("Randomizer %d", n),
                            numbered("Arm Randomizer. %d ", n) + dragHelp, randomizerKind, n - 1);
        // Connected on its right to the trigger and reset buttons, which follow it in the same
        // row.
        arm->setConnectedEdges(juce::Button::ConnectedOnRight);
        layout.addItem(otherArmRow, arm, 1.0f);

        auto* trigger =
            addTextButton("Rnd.",
                          "Trigger randomization event. Hint: set the Freq. knob to "
                          "0.0 to avoid periodic randomization.",
                          juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // Trigger and reset each store a per-randomizer atomic flag, at index n - 1, with release
        // ordering.
        trigger->onClick = [this, n]
        {
            pluginProcessor.randomizerTriggerRequests[(size_t)(n - 1)].store(
                true, std::memory_order_release);
        };
        layout.addItem(otherArmRow, trigger, 0.5f);

        auto* reset = addTextButton("0", "Set randomizer output to 0.0 for all target parameters.",
                                    juce::Button::ConnectedOnLeft);
        reset->onClick = [this, n]
        {
            pluginProcessor.randomizerResetRequests[(size_t)(n - 1)].store(
                true, std::memory_order_release);
        };
        layout.addItem(otherArmRow, reset, 0.5f);

        layout.addItem(otherKnobRow,
                       addKnob(*randomizer.freq, "Freq.", "Sets how often knobs are randomized",
                               modulatorKindColours[randomizerKind]),
                       1.0f);
        layout.addItem(otherKnobRow,
                       addKnob(*randomizer.probability, "Probability",
                               "Probability of knobs being randomized at each period",
                               modulatorKindColours[randomizerKind]),
                       1.0f);
    }
}

// A name such as "Stream 1 Grain Pitch" with streamName "Stream 1" becomes " Pitch", and then
// "Pitch" after trimming.
juce::String TalvoreenPluginAudioProcessorEditor::streamKnobName(const juce::String& parameterName,
                                                                 const juce::String& streamName)
{
    return parameterName.replace(streamName, "")
        .replace("Grain", "")
        .replace("Reverse Probability", "Reverse")
        .replace("Interonset Time", "Time")
        .trim();
}

juce::String TalvoreenPluginAudioProcessorEditor::volumeKnobName(const juce::String& parameterName)
{
    return parameterName.replace("Volume:", "Vol.:");
}

juce::String TalvoreenPluginAudioProcessorEditor::lfoKnobName(const juce::String& parameterName,
                                                              int lfoNumber)
{
    // A name such as "LFO 2 Freq." with lfoNumber 2 becomes "Freq.".
    return parameterName.replace(numbered("LFO %d", lfoNumber), "").trim();
}

//==============================================================================
// Window

void TalvoreenPluginAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
}

// Draws nothing over the children.
void TalvoreenPluginAudioProcessorEditor::paintOverChildren(juce::Graphics&) {}

void TalvoreenPluginAudioProcessorEditor::resized()
{
    // The layout always runs in design units; the window size only scales `content`.
    content.setBounds(0, 0, designWidth, designHeight);
    // The layout rectangle starts 5 units in from the top-left corner, in the same design units as
    // content.
    layout.root.performLayout(juce::Rectangle<float>(5.0f, 5.0f, 690.0f, 890.0f));
}

juce::Rectangle<int> TalvoreenPluginAudioProcessorEditor::computeWindowBounds(
    float scale, std::optional<juce::Rectangle<int>> workArea, double dpi,
    bool hostSeesUnscaledPixels)
{
    // The wanted size is the design size times the scale, rounded outwards to whole pixels.
    const auto wanted = (juce::Rectangle<float>(0.0f, 0.0f, designWidth, designHeight) * scale)
                            .getSmallestIntegerContainer();
    // Without a known display, the size is not limited.
    if (!workArea.has_value())
        return wanted;

    // The window may use at most 90% of the display's work area on each axis.
    auto limit = (workArea->toFloat() * 0.9f).getSmallestIntegerContainer();
    // Some hosts measure in unscaled pixels, so the limit is converted by 96/dpi. For example, dpi
    // 192 halves it.
    if (hostSeesUnscaledPixels)
        limit = (limit.toDouble() * (96.0 / dpi)).getSmallestIntegerContainer();

    // Each side is the smaller of the limit and the wanted size, and never below zero.
    const juce::Rectangle<int> destination(
        0, 0, std::max(0, std::min(limit.getWidth(), wanted.getWidth())),
        std::max(0, std::min(limit.getHeight(), wanted.getHeight())));
    // appliedTo scales wanted uniformly to fit the destination. For example, wanted 1400x1800 into
    // 900x720 uses the smaller ratio, 0.4, giving 560x720, so the aspect ratio is kept.
    const auto fitted =
        juce::RectanglePlacement(juce::RectanglePlacement::yMid).appliedTo(wanted, destination);
    return fitted.withZeroOrigin();
}

void TalvoreenPluginAudioProcessorEditor::setUiScale(float scale)
{
    std::optional<juce::Rectangle<int>> workArea;
    double dpi = 96.0;
    // The display under the window's centre gives the work area and dpi. With no display, 96 dpi
    // and no limit are used.
    if (const auto* shown =
            juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getBounds().getCentre()))
    {
        workArea = shown->userArea;
        dpi = shown->dpi;
    }
    const juce::PluginHostType host;
    // Reaper and Bitwig Studio are the hosts treated as seeing unscaled pixels.
    setBounds(computeWindowBounds(scale, workArea, dpi, host.isReaper() || host.isBitwigStudio()));
    // Content is scaled by the ratio of the window height to the design height. Because the aspect
    // ratio is kept, the whole layout fits a window reduced to fit the display.
    content.setTransform(
        juce::AffineTransform::scale(static_cast<float>(getHeight()) / designHeight));
}

//==============================================================================
// Modulation assignment

juce::TextButton* TalvoreenPluginAudioProcessorEditor::createArmButton(const juce::String& name,
                                                                       const juce::String& helpText,
                                                                       int kind, int index)
{
    auto button = std::make_unique<juce::TextButton>(name);
    helpComponent->setHelpText(button.get(), helpText);
    // The record stores the raw pointer before ownership moves. Moving the unique_ptr does not
    // move the button, so the pointer stays valid.
    armButtons.push_back({button.get(), kind, index});
    button->setClickingTogglesState(true);
    // onStateChange fires on toggles and also on hover and press changes, so hovering an unarmed
    // button previews its assignments.
    button->onStateChange = [this, kind, index, armButton = button.get()]
    { onArmButtonStateChanged(*armButton, kind, index); };
    return addChild(std::move(button));
}

const TalvoreenPluginAudioProcessorEditor::ArmButton*
TalvoreenPluginAudioProcessorEditor::getArmedModulator() const
{
    // A toggled button wins. Failing that, the first button that is hovered or pressed is
    // returned. The pointer refers to the armButtons record.
    for (const auto& record : armButtons)
        if (record.button->getToggleState())
            return &record;
    for (const auto& record : armButtons)
        if (record.button->getState() != juce::Button::buttonNormal)
            return &record;
    return nullptr;
}

bool TalvoreenPluginAudioProcessorEditor::links(const ModulationSlotParameters& slot, int kind,
                                                int index) const
{
    // A slot links a modulator only when both its kind and its index match.
    return slot.kind->get() == kind && slot.modulatorIndex->get() == index;
}

juce::RangedAudioParameter*
TalvoreenPluginAudioProcessorEditor::targetOf(const ModulationSlotParameters& slot) const
{
    const auto& all = pluginProcessor.parameterRegistry.allParameters;
    const auto target = slot.target->get();
    // Targets outside allParameters, such as -1 for an unused slot, give null.
    return target >= 0 && target < static_cast<int>(all.size()) ? all[(size_t)target] : nullptr;
}

void TalvoreenPluginAudioProcessorEditor::rebuildModulationMap()
{
    // The map is rebuilt from scratch out of the slot parameters. For each used slot, every knob
    // editing its target gets the slot appended, so one knob can collect slots from several
    // modulators.
    modulationMap.clear();
    for (auto& slot : pluginProcessor.parameterRegistry.modulationSlots)
    {
        if (slot.target->get() == -1)
            continue;
        const auto* target = targetOf(slot);
        for (const auto& [knob, parameter] : knobParameters)
        {
            if (parameter != target)
                continue;
            auto& entry = modulationMap.getReference(&knob->amountSlider);
            entry.knob = knob;
            entry.slots.push_back(&slot);
        }
    }
}

void TalvoreenPluginAudioProcessorEditor::bindAmountSlider(Knob& knob,
                                                           ModulationSlotParameters& slot)
{
    // Replaces any earlier attachment. The amount slider then edits this slot's amount, and
    // right-clicking it opens that parameter's menu.
    knob.amountAttachment = std::make_unique<tvrn::BetterSliderParameterAttachment>(
        *slot.amount, knob.amountSlider, pluginProcessor.valueTreeState.undoManager);
    controlParameters[&knob.amountSlider] = slot.amount;
    // The bipolar button shares the slot's bipolar value, so toggling either one changes both.
    knob.bipolarButton.getToggleStateValue().referTo(slot.isBipolar->sharedValue);
}

void TalvoreenPluginAudioProcessorEditor::onArmButtonStateChanged(juce::TextButton& button,
                                                                  int kind, int index)
{
    const bool isOn = button.getToggleState();
    // Arming one button disarms the others. dontSendNotification keeps their own handlers from
    // running and rebinding in between.
    if (isOn)
        for (auto& record : armButtons)
            if (record.button != &button)
                record.button->setToggleState(false, juce::dontSendNotification);

    // Hovering or pressing one button while another is armed changes nothing.
    for (const auto& record : armButtons)
        if (record.button != &button && record.button->getToggleState())
            return;

    // Any state other than normal means the button is hovered or pressed.
    const bool isHovered = button.getState() != juce::Button::buttonNormal;
    for (const auto& [knob, parameter] : knobParameters)
    {
        // The attachment is dropped before setValue, so resetting the slider to its double-click
        // value does not write into the old slot's amount.
        knob->amountAttachment.reset();
        knob->amountSlider.setValue(knob->amountSlider.getDoubleClickReturnValue(),
                                    juce::sendNotificationAsync);
        controlParameters.erase(&knob->amountSlider);

        // If several slots link this modulator to the same parameter, the last one bound wins.
        for (auto& slot : pluginProcessor.parameterRegistry.modulationSlots)
            if (links(slot, kind, index) && targetOf(slot) == parameter)
                bindAmountSlider(*knob, slot);

        const bool isBound = knob->amountAttachment != nullptr;
        // While armed, every knob shows its amount slider so that it can be dragged to assign.
        // While only hovered, the slider shows only on knobs already bound. All sliders take the
        // kind's colour.
        knob->amountSlider.setVisible(isOn || (isHovered && isBound));
        knob->amountSlider.setColour(juce::Slider::rotarySliderFillColourId,
                                     modulatorKindColours[(size_t)kind]);
        knob->bipolarButton.setVisible(isOn && isBound);
    }
}

void TalvoreenPluginAudioProcessorEditor::assignModulationFromDrag(
    Knob& knob, juce::RangedAudioParameter& parameter)
{
    // A bound knob's drag just moves the existing amount.
    if (knob.amountAttachment != nullptr)
        return;
    // A right-button drag is left for the context menu.
    if (juce::ModifierKeys::currentModifiers.isRightButtonDown())
        return;
    const auto* armed = getArmedModulator();
    // Hovering a button is not enough: assignment needs a toggled button.
    if (armed == nullptr || !armed->button->getToggleState())
        return;

    auto& registry = pluginProcessor.parameterRegistry;
    auto& slots = registry.modulationSlots;
    // Takes the first slot whose target is -1. With every slot in use, nothing is assigned.
    const auto free =
        std::find_if(slots.begin(), slots.end(),
                     [](const ModulationSlotParameters& slot) { return slot.target->get() == -1; });
    if (free == slots.end())
        return;
    auto& slot = *free;

    auto& entry = modulationMap.getReference(&knob.amountSlider);
    entry.knob = &knob;
    entry.slots.push_back(&slot);
    // After this, the map and the context menu know the slot. The slot's target, modulator index
    // and kind are then written.
    controlParameters[&knob.amountSlider] = slot.amount;

    *slot.target = registry.getParameterIndex(&parameter);
    *slot.modulatorIndex = armed->index;
    *slot.kind = armed->kind;
    // Macros start unipolar, and LFOs and randomizers start bipolar.
    slot.isBipolar->set(armed->kind != macroKind);

    bindAmountSlider(knob, slot);
    knob.bipolarButton.setVisible(true);
    // The slider told its listeners about the drag before this ran, so the new attachment
    // missed the start of the gesture it will end.
    slot.amount->beginChangeGesture();
}

void TalvoreenPluginAudioProcessorEditor::mouseDoubleClick(const juce::MouseEvent& event)
{
    // Only amount sliders in the map react. A double click elsewhere does nothing here.
    auto* slider = dynamic_cast<ModulationAmountSlider*>(event.eventComponent);
    if (slider == nullptr || !modulationMap.contains(slider))
        return;
    auto& entry = modulationMap.getReference(slider);
    if (entry.knob == nullptr)
        return;
    // A hovered button counts as well, so hovering a modulator and double-clicking a knob removes
    // that modulator's link.
    const auto* armed = getArmedModulator();
    if (armed == nullptr)
        return;

    // The binding and the bipolar button go away even if no slot links the armed modulator.
    entry.knob->amountAttachment.reset();
    entry.knob->bipolarButton.setVisible(false);

    const auto linked = std::find_if(entry.slots.begin(), entry.slots.end(),
                                     [this, armed](const ModulationSlotParameters* slot)
                                     { return links(*slot, armed->kind, armed->index); });
    // Writing -1 as the target frees the slot for the next drag to claim. Only this modulator's
    // slot leaves the entry, and the others stay.
    if (linked != entry.slots.end())
    {
        *(*linked)->target = -1;
        entry.slots.erase(linked);
    }
    controlParameters.erase(event.eventComponent);
}

juce::Colour TalvoreenPluginAudioProcessorEditor::highlightColour(juce::Colour c)
{
    // Each channel keeps 0.71428573 of its distance to 255. For example, 100 becomes 255 - 155 ×
    // 0.714… ≈ 144, and alpha is unchanged.
    const auto lighter = [](juce::uint8 channel)
    { return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - channel) * 0.71428573f); };
    return juce::Colour(lighter(c.getRed()), lighter(c.getGreen()), lighter(c.getBlue()),
                        c.getAlpha());
}

void TalvoreenPluginAudioProcessorEditor::mouseEnter(const juce::MouseEvent& event)
{
    // All arm buttons are reset first, so leaving a knob clears any earlier highlight.
    const auto normal = findColour(juce::TextButton::buttonColourId);
    for (const auto& record : armButtons)
        record.button->setColour(juce::TextButton::buttonColourId, normal);

    const auto highlight = highlightColour(normal);
    for (juce::HashMap<ModulationAmountSlider*, ModulationMapEntry>::Iterator it(modulationMap);
         it.next();)
    {
        const auto& entry = it.getValue();
        bool isInKnob = false;
        // The walk climbs from the entered component through its parents, so entering any child of
        // a knob counts as entering the knob.
        for (auto* c = event.eventComponent; c != nullptr && !isInKnob; c = c->getParentComponent())
            isInKnob = entry.knob != nullptr && c == entry.knob;
        if (!isInKnob)
            continue;

        // Every modulator with a used slot on this knob has its arm button lit.
        for (const auto* slot : entry.slots)
            if (slot->target->get() != -1)
                for (const auto& record : armButtons)
                    if (links(*slot, record.kind, record.index))
                        record.button->setColour(juce::TextButton::buttonColourId, highlight);
    }
}

void TalvoreenPluginAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Only the processor's restore broadcaster is handled.
    if (source != &pluginProcessor.stateRestoredBroadcaster)
        return;

    juce::PopupMenu::dismissAllActiveMenus();
    rebuildModulationMap();
    // Sync notifications run onArmButtonStateChanged for each button, which unbinds and hides the
    // amount sliders before the next timer tick.
    for (const auto& record : armButtons)
        record.button->setToggleState(false, juce::sendNotificationSync);
    // The saved scale is applied again after a restore.
    setUiScale(userSettings->getEditorScale());
}

//==============================================================================
// Live refresh of the knobs

bool TalvoreenPluginAudioProcessorEditor::approximatelyEqual(float a, float b)
{
    // Values count as equal within one float epsilon relative to the larger value, or when they
    // differ by less than FLT_MIN. For example, 1.0f and 1.0f + 1e-8f are equal.
    const auto difference = std::abs(a - b);
    return difference <= FLT_EPSILON * std::max(a, b) || difference < FLT_MIN;
}

void TalvoreenPluginAudioProcessorEditor::timerCallback()
{
    if (display != nullptr)
        display->repaint();

    // The lock is held for the whole loop, so the front snapshot stays the same while every knob
    // reads it.
    const juce::SpinLock::ScopedLockType lock(pluginProcessor.displayLock);
    const auto& front = *pluginProcessor.frontSnapshot;
    const auto& registry = pluginProcessor.parameterRegistry;

    // The armed button, else the one under the mouse: hovering previews its amounts.
    const auto* armed = getArmedModulator();
    for (const auto& [knob, parameter] : knobParameters)
    {
        auto amount = 0.0f;
        auto bipolar = false;
        // Knobs with no map entry, or no armed or hovered modulator, show an amount of zero.
        if (armed != nullptr && modulationMap.contains(&knob->amountSlider))
        {
            for (const auto* slot : modulationMap.getReference(&knob->amountSlider).slots)
            {
                // If several slots link the same modulator, the last one read sets the amount and
                // polarity.
                if (!links(*slot, armed->kind, armed->index))
                    continue;
                // As the amount slider shows it and the audio uses it, NaN included.
                amount = ParameterReading::plainValueOf(*slot->amount);
                bipolar = slot->isBipolar->cachedValue.load(std::memory_order_relaxed);
            }
        }

        const auto index = registry.getParameterIndex(parameter);
        // Parameters outside the snapshot's range are skipped, and their knobs keep their last
        // values.
        if (index < 0 || index >= static_cast<int>(front.modulatedValues.size()))
            continue;
        const auto modulated = front.modulatedValues[(size_t)index];

        auto& slider = knob->rotarySlider;
        // Unchanged knobs are not repainted. Only a change in value, amount or polarity repaints a
        // knob.
        if (approximatelyEqual(modulated, slider.modulatedValue) &&
            approximatelyEqual(amount, slider.modulationAmount) && bipolar == slider.bipolar)
            continue;
        slider.modulatedValue = modulated;
        slider.modulationAmount = amount;
        slider.bipolar = bipolar;
        knob->repaint();
    }
}

//==============================================================================
// Commands

void TalvoreenPluginAudioProcessorEditor::pasteStream(int destination, bool withModulation)
{
    const auto source = copiedStreamIndex;
    // Nothing happens until a stream has been copied, and a stream cannot be pasted onto itself.
    if (source < 0 || source == destination)
        return;

    auto& registry = pluginProcessor.parameterRegistry;
    registry.copyStreamSettings(registry.streams[(size_t)source],
                                registry.streams[(size_t)destination], withModulation);
    // A plain paste leaves the slots alone, so the map needs no rebuild.
    if (!withModulation)
        return;

    rebuildModulationMap();
    // The armed modulator's sliders bind to the pasted slots at once, so that a drag moves the
    // pasted slot instead of taking a second one.
    if (const auto* armed = getArmedModulator();
        armed != nullptr && armed->button->getToggleState())
        onArmButtonStateChanged(*armed->button, armed->kind, armed->index);
}

void TalvoreenPluginAudioProcessorEditor::mouseUp(const juce::MouseEvent& event)
{
    // Only a single right click opens the host menu. Drags that end with the right button held do
    // not.
    if (event.getNumberOfClicks() == 1 && event.mods.isRightButtonDown())
        showHostContextMenu(event);
}

void TalvoreenPluginAudioProcessorEditor::showHostContextMenu(const juce::MouseEvent& event)
{
    // Without a host context, no menu is shown.
    auto* host = getHostContext();
    if (host == nullptr)
        return;
    // Only components recorded in controlParameters get a menu. An amount slider maps to its
    // slot's amount parameter only while it is bound.
    const auto control = controlParameters.find(event.eventComponent);
    if (control == controlParameters.end())
        return;
    const auto menu = host->getContextMenuForParameter(control->second);
    if (menu == nullptr)
        return;

    auto popup = menu->getEquivalentPopupMenu();
    // An empty menu is not shown.
    if (popup.getNumItems() > 0)
        popup.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(event.eventComponent));
}
