#pragma once

#include "InputAudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Streams audio through a prepared stereo plug-in on a thread of its own at the pace of real
// time, block by block, as a DAW's audio device does while a plug-in window is open. The output
// is dropped.
class RealtimePlayback : private juce::Thread
{
public:
    // The plug-in must be prepared for the input's rate and `blockSize`; both must outlive this.
    RealtimePlayback(juce::AudioPluginInstance& plugin, InputAudio& input, int blockSize);
    ~RealtimePlayback() override;

    void start();
    void stop();

    // True once the input could not be read; it is silent from there on.
    bool inputFailed() const { return readFailed.load(); }

private:
    void run() override;
    void processNextBlock(juce::AudioBuffer<float>& block);

    juce::AudioPluginInstance& plugin;
    InputAudio& input;
    const int blockSize;
    std::atomic<bool> readFailed{false};
};
