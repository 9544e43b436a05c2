#include "InputAudio.h"

#include "CommandLine.h"

#include <cmath>

namespace
{
// The frames a file really holds of those its header declares. JUCE's WAV and AIFF readers read
// what is missing at the end of a file cut short as silence, without a word; mapping the file
// tells where its sample data ends. Other formats cannot tell, and count as whole.
std::int64_t framesPresentIn(const juce::File& file, juce::AudioFormat& format,
                             std::int64_t declared)
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(
        format.createMemoryMappedReader(file));
    // Starting one frame early keeps the mapped range from being empty when no sample data is
    // left at all.
    if (mapped == nullptr || !mapped->mapSectionOfFile({-1, declared}))
        return declared;
    return mapped->getMappedSection().getEnd();
}

juce::AudioFormat* formatNamed(juce::AudioFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat(i)->getFormatName() == name)
            return formats.getKnownFormat(i);
    return nullptr;
}
} // namespace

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
        error = path + ": a sample rate of " + CommandLine::number(reader->sampleRate) +
                " Hz is outside 1000 .. 768000";
        return nullptr;
    }

    std::unique_ptr<InputAudio> input(new InputAudio(reader->sampleRate));
    input->file = file;
    input->framesPresent = reader->lengthInSamples;
    if (auto* format = formatNamed(formats, reader->getFormatName()))
        input->framesPresent = framesPresentIn(file, *format, reader->lengthInSamples);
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

juce::String InputAudio::cutShortNote() const
{
    if (reader == nullptr || framesPresent >= reader->lengthInSamples)
        return {};
    const auto missing = reader->lengthInSamples - framesPresent;
    const auto seconds = std::round(static_cast<double>(missing) / sampleRate * 1000.0) / 1000.0;
    return file.getFullPathName() + ": the file is cut short: " + juce::String(missing) +
           " of the " + juce::String(reader->lengthInSamples) +
           " frames its header declares are missing (" + CommandLine::number(seconds) + " s at " +
           CommandLine::number(sampleRate) + " Hz); they play as silence";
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
