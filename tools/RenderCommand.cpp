// talvoreen-host render: audio streamed through the plug-in as a DAW's offline bounce does.
#include "Commands.h"
#include "InputAudio.h"
#include "InterruptCleanup.h"
#include "OfflineRender.h"
#include "PluginSetup.h"

#include <cmath>
#include <iostream>

using namespace CommandLine;

namespace
{
// Formats a linear gain as dB with one decimal; any result that is not finite prints as -inf.
juce::String decibels(double gain)
{
    const auto db = OfflineRender::Levels::toDecibels(gain);
    return std::isfinite(db) ? juce::String(db, 1) : juce::String("-inf");
}

juce::String summary(const juce::File& output, const OfflineRender::Levels& levels,
                     double sampleRate)
{
    // The length in seconds is frames / rate: 96000 frames at 48000 Hz reads 2.000 s.
    auto line = output.getFullPathName() + ": " +
                juce::String(static_cast<double>(levels.frames) / sampleRate, 3) + " s (" +
                juce::String(levels.frames) + " frames at " + number(sampleRate) +
                " Hz, 2 channels, 32-bit float); peak " + decibels(levels.peak[0]) + " / " +
                decibels(levels.peak[1]) + " dBFS, RMS " + decibels(levels.rms(0)) + " / " +
                decibels(levels.rms(1)) + " dBFS (left / right)";
    if (levels.nonFiniteSamples > 0)
        line << "; " << juce::String(levels.nonFiniteSamples) << " samples not finite";
    return line;
}
} // namespace

int renderCommand(const juce::StringArray& args)
{
    const Syntax syntax{{},
                        {"--in", "--out", "--set", "--block-size", "--sample-rate", "--seconds",
                         "--tail", "--state-in", "--state-out"},
                        {"--set"},
                        {"--out OUTPUT.wav"}};
    Arguments parsed;
    juce::String error;
    if (!parseCommand("render", args, syntax, parsed, error))
        return fail(exitUsage, error);
    // --seconds only shapes the built-in phrase, so combining it with an input file is a usage
    // error rather than silently ignored.
    if (parsed.has("--in") && parsed.has("--seconds"))
        return fail(exitUsage, "render: --seconds sets the built-in phrase's length; the length "
                               "of --in is the file's");

    const auto blockSize = blockSizeOption(parsed, error);
    const auto requestedRate = numberOption(parsed, "--sample-rate", 0, 1000, 768000, true, error);
    const auto seconds = numberOption(parsed, "--seconds", 6, 0.001, 3600, false, error);
    const auto tail = numberOption(parsed, "--tail", 2, 0, 3600, false, error);
    // A bad value in any of the four options fails the command as a usage error before anything is
    // opened.
    if (!blockSize || !requestedRate || !seconds || !tail)
        return fail(exitUsage, "render: " + error);

    // Outputs are checked before the plug-in is loaded, so a run that could not save its result
    // fails at once.
    if (!checkOutputs(parsed, {"--out", "--state-out"}, error))
        return fail(exitFailure, error);
    const auto output = fileArgument(parsed.value("--out"));

    // The input decides the sample rate unless one is asked for.
    std::unique_ptr<InputAudio> input;
    if (parsed.has("--in"))
    {
        input = InputAudio::openFile(fileArgument(parsed.value("--in")), error);
        if (input == nullptr)
            return fail(exitFailure, error);
        if (parsed.has("--sample-rate") && input->getSampleRate() != *requestedRate)
            return fail(exitUsage, "render: --sample-rate " + parsed.value("--sample-rate") +
                                       " differs from the input's " +
                                       number(input->getSampleRate()) +
                                       " Hz; this host does not resample");
    }
    // The rate comes from the input file, else --sample-rate, else 48000 Hz; a file whose rate
    // differs from --sample-rate has already failed above.
    const double sampleRate = input != nullptr              ? input->getSampleRate()
                              : parsed.has("--sample-rate") ? *requestedRate
                                                            : 48000.0;
    if (input == nullptr)
        input = InputAudio::phrase(sampleRate, *seconds);

    const int frames = static_cast<int>(*blockSize);
    auto plugin = PluginSetup::load(parsed, sampleRate, frames, error);
    if (plugin == nullptr)
        return fail(exitFailure, error);
    if (!PluginSetup::useStereo(*plugin, error))
        return fail(exitFailure, error);
    if (!PluginSetup::applySettings(*plugin, parsed, error))
        return fail(exitUsage, "render: " + error);

    // Audio goes to a hidden temporary file beside the output and replaces it only after a
    // complete render, so a failed render leaves any existing output in place.
    juce::TemporaryFile temporary(output, juce::TemporaryFile::useHiddenFile);
    const InterruptCleanup removedOnInterrupt(temporary.getFile());
    auto stream = temporary.getFile().createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset(
            juce::WavAudioFormat().createWriterFor(stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return fail(exitFailure, output.getFullPathName() + ": cannot be written");
    stream.release(); // the writer owns it now

    const OfflineRender::Source source = [&input](juce::AudioBuffer<float>& block, int n)
    { return input->read(block, n); };

    if (const auto note = input->cutShortNote(); note.isNotEmpty())
        warn(note);
    // Non-realtime mode and `prepareToPlay` follow the layout and settings; `releaseResources`
    // runs whether or not the render succeeds.
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(sampleRate, frames);
    OfflineRender::Levels levels;
    // The tail is rounded to whole frames: 2 s at 44100 Hz is 88200 frames.
    const auto tailFrames = static_cast<std::int64_t>(std::llround(*tail * sampleRate));
    const bool rendered = OfflineRender::run(*plugin, source, input->lengthInFrames(), tailFrames,
                                             frames, *writer, levels, error);
    plugin->releaseResources();
    if (!rendered)
        return fail(exitFailure, output.getFullPathName() + ": " + error);

    writer.reset(); // completes the file's header
    // The temporary file replaces the target only here, after its header is complete.
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail(exitFailure, output.getFullPathName() + ": cannot be written");

    // State is saved after `releaseResources`, and only when both the render and the output file
    // succeeded.
    if (!PluginSetup::saveState(*plugin, parsed, error))
        return fail(exitFailure, error);

    // Reports the length and the per-channel peak and RMS levels, plus a count of samples that
    // were not finite when there are any.
    std::cout << summary(output, levels, sampleRate) << std::endl;
    return 0;
}
