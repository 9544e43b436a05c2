/*
 * A property change from any thread reaches valueTreePropertyChanged, which triggers the notifier;
 * later, on the message thread, the notifier calls sendChangeMessage for the Value's listeners.
 * getValue and setValue go straight to the tree property while holding the lock.
 */
#include "LockedPropertyValueSource.h"

LockedPropertyValueSource::LockedPropertyValueSource(juce::ValueTree treeToUse,
                                                     const juce::Identifier& propertyToUse,
                                                     juce::CriticalSection& lockToUse)
    : tree(std::move(treeToUse)), property(propertyToUse), lock(lockToUse)
{
    // Taken so that the listener list never changes while the other thread, holding the same lock,
    // is notifying through it.
    const juce::ScopedLock scopedLock(lock);
    tree.addListener(this);
}

LockedPropertyValueSource::~LockedPropertyValueSource()
{
    // After this no other thread can call back, so the notifier may go.
    const juce::ScopedLock scopedLock(lock);
    tree.removeListener(this);
}

juce::var LockedPropertyValueSource::getValue() const
{
    const juce::ScopedLock scopedLock(lock);
    return tree[property];
}

void LockedPropertyValueSource::setValue(const juce::var& newValue)
{
    const juce::ScopedLock scopedLock(lock);
    tree.setProperty(property, newValue, nullptr);
}

void LockedPropertyValueSource::valueTreePropertyChanged(juce::ValueTree& changed,
                                                         const juce::Identifier& changedProperty)
{
    // A tree listener also hears about other properties and about this tree's descendants, so only
    // the watched property of this exact tree triggers; several triggers before the callback runs
    // give one message.
    if (changed == tree && changedProperty == property)
        notifier.triggerAsyncUpdate();
}
