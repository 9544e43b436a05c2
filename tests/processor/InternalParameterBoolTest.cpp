/*
 * Tests InternalParameterBool, a flag with two copies: an atomic cachedValue for direct reads and
 * a juce::Value sharedValue that the message thread owns. set() writes the cached copy at once;
 * the shared copy changes at once on the test's own thread but is deferred through the message
 * queue when set() runs on another thread. A write made through a Value that refers to sharedValue
 * reaches the cached copy only when the queue delivers valueChanged. The tests pump the queue with
 * dispatchPendingMessages or dispatchMessagesUntil before checking delivered effects.
 */
#include "InternalParameterBool.h"
#include "ParameterTestProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Counts the notifications the flag receives from its shared value.
class CountingFlag : public InternalParameterBool
{
public:
    using InternalParameterBool::InternalParameterBool;

    // Counts, then forwards to the base, so the base still updates the cached copy and the count
    // shows how many change notifications the shared value delivered.
    void valueChanged(juce::Value& value) override
    {
        ++notifications;
        InternalParameterBool::valueChanged(value);
    }

    int notifications = 0;
};

bool sharedOf(InternalParameterBool& flag)
{
    // Reads the message-thread copy, converting the stored var to bool.
    return (bool)flag.sharedValue.getValue();
}

TEST(InternalParameterBoolTest, NewFlagHoldsItsDefaultInBothCopies)
{
    for (const bool defaultValue : {true, false})
    {
        CountingFlag flag("modulation_1_is_bipolar", defaultValue);
        dispatchPendingMessages();

        EXPECT_EQ(flag.paramID, "modulation_1_is_bipolar");
        EXPECT_EQ(flag.defaultValue, defaultValue);
        EXPECT_EQ(flag.cachedValue.load(), defaultValue);
        EXPECT_EQ(sharedOf(flag), defaultValue);
        EXPECT_TRUE(flag.sharedValue.getValue().isBool());
        // Construction stores the default without a change notification, even after the queue has
        // been pumped.
        EXPECT_EQ(flag.notifications, 0);
    }
}

TEST(InternalParameterBoolTest, SetWritesBothCopiesAndNotifiesOnlyOnChange)
{
    CountingFlag flag("modulation_2_is_bipolar", true);

    flag.set(true);
    EXPECT_TRUE(flag.cachedValue.load());
    EXPECT_TRUE(sharedOf(flag));
    dispatchPendingMessages();
    // Setting the value the flag already holds produces no notification.
    EXPECT_EQ(flag.notifications, 0);

    flag.set(false);
    EXPECT_FALSE(flag.cachedValue.load());
    EXPECT_FALSE(sharedOf(flag));
    // The notification is asynchronous: it arrives only while the queue is dispatched.
    EXPECT_TRUE(dispatchMessagesUntil([&] { return flag.notifications > 0; }));
    EXPECT_EQ(flag.notifications, 1);
    // The notification's own write-back into the cached copy keeps the value that set() wrote.
    EXPECT_FALSE(flag.cachedValue.load());
}

TEST(InternalParameterBoolTest, ReferringValueReachesTheCachedCopyOnlyOnceDelivered)
{
    CountingFlag flag("modulation_3_is_bipolar", true);

    // The editor's toggle button refers its state to the shared value.
    juce::Value buttonState;
    // referTo makes both Values share one underlying value, so writing buttonState changes
    // sharedValue at once.
    buttonState.referTo(flag.sharedValue);
    buttonState = false;

    EXPECT_FALSE(sharedOf(flag));
    EXPECT_TRUE(flag.cachedValue.load()) << "audio thread sees the old value until delivery";

    EXPECT_TRUE(dispatchMessagesUntil([&] { return !flag.cachedValue.load(); }));
    EXPECT_EQ(flag.notifications, 1);

    buttonState = true;
    EXPECT_TRUE(dispatchMessagesUntil([&] { return flag.cachedValue.load(); }));
}

TEST(InternalParameterBoolTest, SetOffTheMessageThreadDefersTheSharedValueToIt)
{
    CountingFlag flag("modulation_4_is_bipolar", true);

    std::thread stateThread([&] { flag.set(false); });
    stateThread.join();

    // Readers of the cached copy see the new value at once; the shared value, which the
    // message thread owns, changes only when its queue runs.
    EXPECT_FALSE(flag.cachedValue.load());
    // The deferred write is still queued here.
    EXPECT_TRUE(sharedOf(flag));

    EXPECT_TRUE(dispatchMessagesUntil([&] { return !sharedOf(flag); }));
    EXPECT_TRUE(dispatchMessagesUntil([&] { return flag.notifications > 0; }));
    EXPECT_FALSE(flag.cachedValue.load());
}

TEST(InternalParameterBoolTest, FlagMadeOffTheMessageThreadHoldsItsDefaultAtOnce)
{
    std::unique_ptr<InternalParameterBool> flag;
    // A flag built off the message thread holds its default in both copies without pumping the
    // queue.
    std::thread setUpThread([&] { flag = std::make_unique<InternalParameterBool>("f", true); });
    setUpThread.join();

    EXPECT_TRUE(flag->cachedValue.load());
    EXPECT_TRUE(sharedOf(*flag));
}

TEST(InternalParameterBoolTest, LatestWriteWinsWhenStateThreadWritesInterleave)
{
    CountingFlag flag("modulation_5_is_bipolar", true);

    std::thread stateThread(
        [&]
        {
            flag.set(false);
            flag.set(true);
            flag.set(false);
        });
    stateThread.join();
    EXPECT_FALSE(flag.cachedValue.load());

    EXPECT_TRUE(dispatchMessagesUntil([&] { return flag.notifications > 0; }));
    // Drains any deferred writes still queued after the first notification, so the shared copy
    // shows the final one.
    dispatchPendingMessages();
    EXPECT_FALSE(sharedOf(flag));
    EXPECT_FALSE(flag.cachedValue.load());
}

TEST(InternalParameterBoolTest, DeferredWriteOutlivingItsFlagIsHarmless)
{
    auto flag = std::make_unique<InternalParameterBool>("modulation_6_is_bipolar", true);
    std::thread stateThread([&] { flag->set(false); });
    stateThread.join();

    // The flag is destroyed while its deferred write may still be queued; dispatching afterwards
    // must not touch it, and SUCCEED marks a pass when nothing crashes.
    flag.reset();
    dispatchPendingMessages();
    SUCCEED();
}
} // namespace
