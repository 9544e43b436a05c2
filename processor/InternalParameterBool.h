#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// A boolean setting saved in the plug-in state like a host parameter, but never shown to the host.
// The editor binds to `sharedValue`; the audio thread reads `cachedValue`, which follows every
// change of `sharedValue` once JUCE has delivered it on the message thread.
class InternalParameterBool : public juce::Value::Listener
{
public:
    InternalParameterBool(const juce::String& parameterID, bool defaultValueToUse);
    ~InternalParameterBool() override;

    // Writes the shared value, then the cached copy. Off the message thread the cached copy is
    // written at once and the shared-value write is handed to the message thread, which owns it.
    void set(bool newValue);

    void valueChanged(juce::Value& value) override;

    const juce::String paramID;
    juce::Value sharedValue;
    std::atomic<bool> cachedValue{false};
    const bool defaultValue;

private:
    void writeBoth(bool newValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InternalParameterBool)
};
