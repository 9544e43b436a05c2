/*
 * Runs the plug-in on its own `juce::Thread` at real-time pace. `start` launches `run`, which
 * fills a two-channel block from the input and processes it with an empty MIDI buffer. It then
 * sleeps until the next block is due. `stop`, which the destructor also calls, asks the thread to
 * exit and waits up to two seconds. `readFailed` is shared between the audio thread and callers of
 * `inputFailed`, hence the atomic.
 */
#include "RealtimePlayback.h"

#include <chrono>
#include <thread>

RealtimePlayback::RealtimePlayback(juce::AudioPluginInstance& hosted, InputAudio& source,
                                   int frames)
    : juce::Thread("talvoreen-host audio"), plugin(hosted), input(source), blockSize(frames)
{
}

RealtimePlayback::~RealtimePlayback()
{
    stop();
}

void RealtimePlayback::start()
{
    startThread();
}

void RealtimePlayback::stop()
{
    stopThread(2000);
}

void RealtimePlayback::processNextBlock(juce::AudioBuffer<float>& block)
{
    block.clear();
    // After the first failed read the input is never read again and each block stays silent; the
    // second clear drops whatever the failed read left in the block.
    if (!readFailed.load() && !input.read(block, blockSize))
    {
        readFailed.store(true);
        block.clear();
    }
    juce::MidiBuffer midi;
    plugin.processBlock(block, midi);
}

void RealtimePlayback::run()
{
    using Clock = std::chrono::steady_clock;
    // The block's length in time is frames / rate: 512 frames at 48000 Hz is about 10.7 ms, so a
    // dropout is about 42.7 ms late.
    const auto blockDuration = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(blockSize / input.getSampleRate()));
    // A block that ends this much too late is a dropout: the pace starts again from now instead
    // of catching up in a burst.
    const auto dropout = 4 * blockDuration;

    juce::AudioBuffer<float> block(2, blockSize);
    auto due = Clock::now();
    while (!threadShouldExit())
    {
        processNextBlock(block);
        due += blockDuration;
        const auto now = Clock::now();
        if (now > due + dropout)
            due = now;
        // Sleeping until an absolute due time, rather than for a fixed duration, keeps the time
        // spent processing from adding up as drift.
        std::this_thread::sleep_until(due);
    }
}
