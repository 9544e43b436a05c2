#pragma once

#include <juce_data_structures/juce_data_structures.h>

// A juce::Value onto one property of a tree that another thread also uses: every read, write and
// listener change happens under the given lock, which that thread holds too. Listeners of the
// Value hear of changes on the message thread, whichever thread made them.
class LockedPropertyValueSource : public juce::Value::ValueSource, private juce::ValueTree::Listener
{
public:
    LockedPropertyValueSource(juce::ValueTree tree, const juce::Identifier& property,
                              juce::CriticalSection& lock);
    ~LockedPropertyValueSource() override;

    juce::var getValue() const override;
    void setValue(const juce::var& newValue) override;

private:
    void valueTreePropertyChanged(juce::ValueTree& changed,
                                  const juce::Identifier& changedProperty) override;

    // Tells the Value's listeners on the message thread; safe to trigger from any thread.
    struct Notifier : juce::AsyncUpdater
    {
        explicit Notifier(LockedPropertyValueSource& sourceToNotify) : source(sourceToNotify) {}
        void handleAsyncUpdate() override { source.sendChangeMessage(true); }
        LockedPropertyValueSource& source;
    };

    juce::ValueTree tree;
    const juce::Identifier property;
    juce::CriticalSection& lock;
    Notifier notifier{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LockedPropertyValueSource)
};
