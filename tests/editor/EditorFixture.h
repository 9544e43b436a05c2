#pragma once

#include "HeadlessWindow.h"
#include "TalvoreenPluginAudioProcessor.h"
#include "TalvoreenPluginAudioProcessorEditor.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testing_support
{

// Points the user's home, where the per-user settings file lives, at a fresh folder for as long
// as it exists.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* home = std::getenv("HOME"))
            previous = home;
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            setenv("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File settingsFile() const
    {
        return folder.getChildFile("talvoreen").getChildFile("Talvoreen.config");
    }

    // Writes a settings file as the editor would, holding just the scale.
    void storeScalePercent(int percent) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE "
            "name=\"editor_scale_percent\" val=\"" +
            juce::String(percent) + "\"/>\n</PROPERTIES>\n");
    }

    // The scale stored in the settings file, or -1 without one.
    int storedScalePercent() const
    {
        const auto xml = juce::parseXML(settingsFile());
        if (xml == nullptr)
            return -1;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == "editor_scale_percent")
                return value->getIntAttribute("val");
        return -1;
    }

    juce::File folder = juce::File::createTempFile("home");

private:
    juce::String previous;
};

// A processor and its editor, built on the message thread as a host builds them; a test sets up
// the processor first where the editor must find it so.
struct EditorFixture
{
    TalvoreenPluginAudioProcessorEditor& open()
    {
        editor.reset(
            static_cast<TalvoreenPluginAudioProcessorEditor*>(processor.createEditorIfNeeded()));
        return *editor;
    }

    Knob& knobFor(const juce::RangedAudioParameter* parameter) const
    {
        for (const auto& [knob, knobParameter] : editor->knobParameters)
            if (knobParameter == parameter)
                return *knob;
        throw std::runtime_error("no knob for " + parameter->getParameterID().toStdString());
    }

    ScopedHome home;
    TalvoreenPluginAudioProcessor processor;
    ParameterRegistry& registry = processor.parameterRegistry;
    std::unique_ptr<TalvoreenPluginAudioProcessorEditor> editor;
};

} // namespace testing_support

namespace testing_support
{

// The editor in a headless window, so that a test can use it with the mouse as a user would.
struct EditorInWindow : EditorFixture
{
    TalvoreenPluginAudioProcessorEditor& openInWindow()
    {
        open();
        // No OpenGL without a display; the software renderer paints instead.
        editor->openGLContext.detach();
        window = std::make_unique<HeadlessWindow>(*editor);
        return *editor;
    }

    void close()
    {
        window.reset();
        editor.reset();
    }

    juce::TextButton& button(const juce::String& text, int occurrence = 0) const
    {
        for (auto* component : editor->ownedComponents)
            if (auto* b = dynamic_cast<juce::TextButton*>(component))
                if (b->getButtonText() == text && occurrence-- == 0)
                    return *b;
        throw std::runtime_error("no button " + text.toStdString());
    }

    // Drags a knob's amount slider upwards from its centre and lets go.
    void dragAmount(Knob& knob, float distance = 20.0f,
                    juce::ModifierKeys::Flags mouseButton = juce::ModifierKeys::leftButtonModifier)
    {
        const auto centre = knob.amountSlider.getLocalBounds().toFloat().getCentre();
        window->moveTo(knob.amountSlider, centre);
        window->press(mouseButton);
        for (int step = 1; step <= 8; ++step)
            window->moveTo(knob.amountSlider,
                           centre.translated(0.0f, -distance * float(step) / 8.0f));
        window->release();
    }

    // Points slot `n` (0-based) at a parameter from a modulator, as a loaded state would.
    void setSlot(size_t n, const juce::RangedAudioParameter* target, int kind, int index,
                 float amount, bool bipolar = true)
    {
        auto& slot = registry.modulationSlots[n];
        *slot.target = registry.getParameterIndex(target);
        *slot.kind = kind;
        *slot.modulatorIndex = index;
        *slot.amount = amount;
        slot.isBipolar->set(bipolar);
    }

    std::unique_ptr<HeadlessWindow> window;
};

} // namespace testing_support
