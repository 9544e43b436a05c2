#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support
{

// Runs the message loop until `done` holds or `timeoutMs` have passed; returns `done()`.
inline bool dispatchMessagesUntil(const std::function<bool()>& done, juce::uint32 timeoutMs = 2000)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + timeoutMs;
    while (!done() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

// Delivers whatever is already queued on the message thread.
inline void dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// Ends the test program with a message when the code in its scope has not come back within the
// time given, so that a hang fails the test at once instead of at the test runner's limit.
class HangGuard
{
public:
    explicit HangGuard(const char* what, std::chrono::seconds limit = std::chrono::seconds(30))
        : watchdog(
              [this, what, limit]
              {
                  std::unique_lock<std::mutex> lock(mutex);
                  if (!finished.wait_for(lock, limit, [this] { return done; }))
                  {
                      std::fprintf(stderr, "hang: %s did not come back\n", what);
                      std::_Exit(1);
                  }
              })
    {
    }

    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog;
};

} // namespace testing_support
