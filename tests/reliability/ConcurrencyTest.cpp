// The processor and its editor driven from several threads at once, as a host drives them: an
// audio thread processing blocks and a rendering thread painting the editor's display (holding the
// message-manager lock, as JUCE's OpenGL renderer does), while the message thread automates, edits
// the modulation matrix, saves and restores the state, runs the editor's timer and commands,
// closes and reopens the editor and now and then stops processing to set up again; in a second
// session a thread of the host's own makes the state calls. Built under ThreadSanitizer in CI,
// where any data race on the processor's own data fails the run; in other builds it still checks
// that nothing breaks and the output stays finite.
#include "ProcessorTestSupport.h"
#include "TalvoreenPluginAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

using namespace testing_support;

namespace
{
// A thread repeating one step until stopped.
class Repeating
{
public:
    explicit Repeating(std::function<void()> stepToRepeat) : step(std::move(stepToRepeat))
    {
        thread = std::thread(
            [this]
            {
                while (!stopping)
                {
                    step();
                    ++rounds;
                }
                finished = true;
            });
    }

    ~Repeating() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    // For a thread that may be waiting for the message thread: keeps the messages flowing until
    // it has finished.
    void stopWhileDispatching()
    {
        stopping = true;
        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        stop();
    }

    void waitForRounds(long count) const
    {
        while (rounds.load() < count)
            std::this_thread::yield();
    }

    std::atomic<long> rounds{0};

private:
    std::function<void()> step;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::thread thread;
};

// The audio side: blocks of changing size with noise in.
class AudioHost
{
public:
    explicit AudioHost(TalvoreenPluginAudioProcessor& p) : processor(p) {}

    void processOneBlock()
    {
        const auto length = (int)(random() % 257);
        buffer.setSize(2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < length; ++n)
                buffer.setSample(c, n, noise(random));
        processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < length; ++n)
                if (!std::isfinite(buffer.getSample(c, n)))
                    nonFiniteOutput = true;
    }

    std::atomic<bool> nonFiniteOutput{false};

private:
    TalvoreenPluginAudioProcessor& processor;
    std::mt19937 random{17};
    std::uniform_real_distribution<float> noise{-1.0f, 1.0f};
    juce::AudioBuffer<float> buffer{2, 256};
    juce::MidiBuffer midi;
};

// As a plug-in wrapper closes the editor: the processor forgets it before it goes.
void closeEditor(juce::AudioProcessor& processor,
                 std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

// What JUCE's OpenGL renderer does for the editor's display: paint it on its own thread while
// holding the message-manager lock. (The rest of the editor paints only what the message thread
// owns.)
void paintEditor(std::unique_ptr<juce::AudioProcessorEditor>& editor, juce::Image& image)
{
    juce::MessageManager::Lock lock;
    if (!lock.tryEnter())
        return;
    if (auto* talvoreen = dynamic_cast<TalvoreenPluginAudioProcessorEditor*>(editor.get()))
    {
        juce::Graphics g(image);
        talvoreen->display->paintEntireComponent(g, false);
    }
    lock.exit();
}

// The editor's buttons whose clicks only set requests or write parameters.
void clickCommand(juce::AudioProcessorEditor& editor, const juce::String& text, int occurrence)
{
    auto& talvoreen = dynamic_cast<TalvoreenPluginAudioProcessorEditor&>(editor);
    for (auto* component : talvoreen.ownedComponents)
        if (auto* button = dynamic_cast<juce::TextButton*>(component))
            if (button->getButtonText() == text && occurrence-- == 0)
                button->onClick();
}

// What a display reader does: hold the lock, use the front record, keep nothing past the release.
float readFrontSnapshot(TalvoreenPluginAudioProcessor& processor)
{
    const juce::SpinLock::ScopedLockType lock(processor.displayLock);
    const auto& front = *processor.frontSnapshot;
    float sum = 0.0f;
    const auto length =
        (int)std::min<std::int64_t>(front.bufferLength, front.audio.getNumSamples());
    for (int c = 0; c < front.audio.getNumChannels(); ++c)
        for (int i = 0; i < length; i += 61)
            sum += front.audio.getSample(c, i);
    for (int j = 0; j < front.grainCount; ++j)
        sum += front.grainPositions[(size_t)j] + front.grainPans[(size_t)j] +
               float(front.grainStreams[(size_t)j]);
    for (auto head : front.readHeads)
        sum += float(head % 7);
    for (auto value : front.modulatedValues)
        sum += value;
    return sum + float(front.writePosition % 3) + float(front.grainCountLimit);
}

// The message thread's side of a session, with the audio thread, the rendering thread (and, if
// asked, a state thread) running all along.
void runSession(bool stateCallsOnTheirOwnThread)
{
    TalvoreenPluginAudioProcessor processor;
    auto& registry = processor.parameterRegistry;
    processor.prepareToPlay(48000.0, 256);
    // Short grains, often, from every stream, and a short loop: lots of audio-side activity.
    setPlain(registry.bufferSize, 200.0f);
    setPlain(registry.grainCountLimit, 600.0f);
    for (auto& stream : registry.streams)
    {
        setPlain(stream.isEnabled, 1.0f);
        setPlain(stream.interOnsetSeconds, 0.002f);
        setPlain(stream.grainLength, 0.05f);
    }
    setPlain(registry.gainDbBuffer, -6.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    juce::MemoryBlock savedState;
    processor.getStateInformation(savedState);

    AudioHost audioHost(processor);
    const auto startAudio = [&]
    { return std::make_unique<Repeating>([&] { audioHost.processOneBlock(); }); };
    auto audio = startAudio();
    audio->waitForRounds(1);
    long blocks = 0;

    juce::Image paintedImage(juce::Image::ARGB, 690, 133, true, juce::SoftwareImageType());
    Repeating painting(
        [&]
        {
            paintEditor(editor, paintedImage);
            // Frames come at a pace, not back to back.
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        });

    std::unique_ptr<Repeating> stateCalls;
    if (stateCallsOnTheirOwnThread)
        stateCalls = std::make_unique<Repeating>(
            [&processor, state = juce::MemoryBlock()]() mutable
            {
                state.reset();
                processor.getStateInformation(state);
                processor.setStateInformation(state.getData(), (int)state.getSize());
            });

    std::mt19937 random(5);
    const auto draw = [&random](int n) { return (int)(random() % (unsigned)n); };
    const auto numParameters = (int)registry.allParameters.size();
    float displaySum = 0.0f;

    // Long enough for a good number of saves and restores to overlap everything else.
    const auto stateRoundsDone = [&] { return stateCalls == nullptr || stateCalls->rounds >= 40; };
    for (int step = 0; step < 600 || !stateRoundsDone(); ++step)
    {
        // Automation of every parameter; bypass only now and then, so that most blocks process.
        for (int k = 0; k < 8; ++k)
        {
            auto* parameter = registry.allParameters[(size_t)(1 + draw(numParameters - 1))];
            parameter->setValueNotifyingHost(float(random()) / float(random.max()));
        }
        if (step % 50 == 0)
            setPlain(registry.bypass, step % 100 == 0 ? 1.0f : 0.0f);

        // Assigning and removing modulation as the editor does: plain writes, no gesture.
        auto& slot = registry.modulationSlots[(size_t)draw(64)];
        if (draw(3) == 0)
            *slot.target = -1;
        else
        {
            *slot.kind = draw(3);
            *slot.modulatorIndex = draw(4);
            *slot.amount = float(draw(200) - 100) / 100.0f;
            slot.isBipolar->set(draw(2) == 0);
            *slot.target = draw(numParameters);
        }

        switch (step % 10)
        {
        case 0:
            if (!stateCallsOnTheirOwnThread)
                processor.getStateInformation(savedState);
            break;
        case 5:
            if (!stateCallsOnTheirOwnThread)
                processor.setStateInformation(savedState.getData(), (int)savedState.getSize());
            break;
        case 3:
            dynamic_cast<TalvoreenPluginAudioProcessorEditor&>(*editor)
                .armButtons[(size_t)draw(10)]
                .button->setToggleState(draw(2) == 0, juce::sendNotificationSync);
            break;
        case 7:
            clickCommand(*editor, "Rnd.", draw(2));
            clickCommand(*editor, "0", draw(2));
            break;
        case 8:
            // The editor's own work on the message thread: its timer pass, copy and paste (with
            // the modulation now and then) and arming a modulator.
            static_cast<juce::Timer&>(dynamic_cast<TalvoreenPluginAudioProcessorEditor&>(*editor))
                .timerCallback();
            clickCommand(*editor, "Copy", draw(4));
            clickCommand(*editor, step % 40 == 8 ? "Paste Mod." : "Paste", draw(4));
            clickCommand(*editor, "Clear", 0);
            break;
        case 9:
            // The editor closing and opening again, and, as hosts do, processing stopped for a
            // new set-up (at a new rate, so that the display's copies are resized under the
            // painting's feet) and started again.
            if (step % 100 == 99)
            {
                closeEditor(processor, editor);
                editor.reset(processor.createEditorIfNeeded());
            }
            if (step % 150 == 149)
            {
                audio->stop();
                blocks += audio->rounds;
                processor.prepareToPlay(step % 300 == 149 ? 44100.0 : 48000.0, 256);
                audio = startAudio();
            }
            break;
        default:
            break;
        }

        displaySum += readFrontSnapshot(processor);

        // Let JUCE deliver what the writes above queued (value listeners, timers, change
        // messages), and let the rendering thread in.
        if (step % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    if (stateCalls != nullptr)
    {
        EXPECT_GT(stateCalls->rounds.load(), 0);
        stateCalls->stop();
    }
    audio->stop();
    blocks += audio->rounds;
    painting.stopWhileDispatching();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    closeEditor(processor, editor);

    EXPECT_GT(blocks, 1);
    EXPECT_GT(painting.rounds.load(), 1);
    EXPECT_FALSE(audioHost.nonFiniteOutput.load());
    EXPECT_TRUE(std::isfinite(displaySum));
}
} // namespace

TEST(Concurrency, MessageThreadWorkWhileTheAudioThreadProcesses)
{
    runSession(false);
}

// Hosts may save and restore on a thread of their own, at any moment.
TEST(Concurrency, StateCallsOnTheirOwnThreadToo)
{
    runSession(true);
}
