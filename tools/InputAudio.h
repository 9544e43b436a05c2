#pragma once

#include "DemoPhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>

// The audio a command streams through the plug-in: a file given with --in, or the built-in
// phrase. It fills both channels of every block; after its end it is silent.
class InputAudio
{
public:
    // A WAV, AIFF, FLAC or Ogg Vorbis file of one or two channels; nothing with a one-line reason
    // when the file is missing, unreadable, has more channels or a rate outside 1000 .. 768000.
    static std::unique_ptr<InputAudio> openFile(const juce::File& file, juce::String& error);

    static std::unique_ptr<InputAudio> phrase(double sampleRate, double seconds);

    double getSampleRate() const { return sampleRate; }
    std::int64_t lengthInFrames() const;

    // A one-line note when the file holds fewer frames than its header declares (a file cut
    // short), saying how much is missing; the missing frames play as silence. Empty otherwise.
    juce::String cutShortNote() const;

    // The next `numFrames` frames into both channels of `block` (a mono file into both); false
    // when the file cannot be read.
    bool read(juce::AudioBuffer<float>& block, int numFrames);

private:
    explicit InputAudio(double rate) : sampleRate(rate) {}

    double sampleRate;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::optional<DemoPhrase> demoPhrase;
    std::int64_t readPosition = 0;
    juce::File file;
    std::int64_t framesPresent = 0; // of the reader's length, those the file really holds
};
