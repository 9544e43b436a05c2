#include "InputAudio.h"

std::unique_ptr<InputAudio> InputAudio::openFile(const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (!file.existsAsFile())
    {
        error = path + (file.isDirectory() ? ": is a directory" : ": no such file");
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        error = path + ": cannot be read as audio (WAV, AIFF, FLAC or Ogg)";
        return nullptr;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = path + ": has " + juce::String(reader->numChannels) +
                " channels; only mono and stereo files are taken";
        return nullptr;
    }
    if (reader->sampleRate < 1000 || reader->sampleRate > 768000)
    {
        error = path + ": a sample rate of " + juce::String(reader->sampleRate) +
                " Hz is outside 1000 .. 768000";
        return nullptr;
    }

    std::unique_ptr<InputAudio> input(new InputAudio(reader->sampleRate));
    input->reader = std::move(reader);
    return input;
}

std::unique_ptr<InputAudio> InputAudio::phrase(double sampleRate, double seconds)
{
    std::unique_ptr<InputAudio> input(new InputAudio(sampleRate));
    input->demoPhrase.emplace(sampleRate, seconds);
    return input;
}

std::int64_t InputAudio::lengthInFrames() const
{
    return reader != nullptr ? reader->lengthInSamples : demoPhrase->lengthInFrames();
}

bool InputAudio::read(juce::AudioBuffer<float>& block, int numFrames)
{
    if (demoPhrase)
    {
        demoPhrase->render(block.getWritePointer(0), block.getWritePointer(1), numFrames);
        return true;
    }
    // A mono file is read into both channels; frames past the end come back silent.
    const bool ok = reader->read(&block, 0, numFrames, readPosition, true, true);
    readPosition += numFrames;
    return ok;
}
