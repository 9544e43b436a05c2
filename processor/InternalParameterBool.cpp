#include "InternalParameterBool.h"

#include <juce_events/juce_events.h>

InternalParameterBool::InternalParameterBool(const juce::String& parameterID,
                                             bool defaultValueToUse)
    : paramID(parameterID), defaultValue(defaultValueToUse)
{
    // Nobody else can see the flag yet, so both copies are written here whatever the thread.
    writeBoth(defaultValue);
    sharedValue.addListener(this);
}

InternalParameterBool::~InternalParameterBool()
{
    sharedValue.removeListener(this);
}

void InternalParameterBool::set(bool newValue)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        writeBoth(newValue);
        return;
    }

    // A juce::Value is not safe to write while the message thread may be reading it. The posted
    // copy shares our value source, so the write stays harmless even if this flag is gone by the
    // time it runs; the listener then brings the cached copy into line on the message thread.
    cachedValue.store(newValue, std::memory_order_relaxed);
    juce::MessageManager::callAsync([value = sharedValue, newValue]() mutable
                                    { value.setValue(newValue); });
}

void InternalParameterBool::writeBoth(bool newValue)
{
    sharedValue.setValue(newValue);
    cachedValue.store(newValue, std::memory_order_relaxed);
}

void InternalParameterBool::valueChanged(juce::Value& value)
{
    cachedValue.store(static_cast<bool>(value.getValue()), std::memory_order_relaxed);
}
