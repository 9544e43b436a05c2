#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{

// Runs the message loop until `done` holds or two seconds have passed; returns `done()`.
inline bool dispatchMessagesUntil(const std::function<bool()>& done)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 2000;
    while (!done() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

// Delivers whatever is already queued on the message thread.
inline void dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

} // namespace testing_support
