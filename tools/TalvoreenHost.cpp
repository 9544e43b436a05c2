// talvoreen-host: a headless VST3 host for checking the built plug-in bundle without a DAW.

#include "BundleLoader.h"
#include "DemoPhrase.h"
#include "OfflineRender.h"
#include "OutputFile.h"
#include "ParameterSetting.h"
#include "PluginListing.h"
#include "StateFile.h"

#include <iostream>
#include <map>
#include <optional>

namespace
{
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usage = R"(usage: talvoreen-host COMMAND [ARGUMENTS]

commands:
  list BUNDLE.vst3 [--json] [--state-in FILE] [--state-out FILE]
      load the bundle as a DAW would and print the plug-in's description, buses, accepted
      layouts, programs and parameters with their current values (as JSON with --json)

  render BUNDLE.vst3 --out OUTPUT.wav [--in INPUT.wav] [--set ID=VALUE]...
         [--block-size N] [--sample-rate HZ] [--seconds S] [--tail S]
         [--state-in FILE] [--state-out FILE]
      stream audio through the plug-in on a stereo input and output and write the result as a
      32-bit float WAV file; prints the output's length and its peak and RMS levels per channel
        --in          input audio file (WAV, AIFF, FLAC or Ogg; mono is fed to both channels);
                      without it, a built-in phrase of plucked notes is the input
        --set         set a parameter before processing: ID is its string ID (such as
                      buffer_feedback) or its host ID as list prints it, VALUE a plain value in
                      the parameter's own range (0 or 1 for a switch); may be repeated
        --block-size  frames per processing block (default 512)
        --sample-rate sample rate in Hz (default 48000, or the input file's rate)
        --seconds     length of the built-in phrase (default 6; not with --in)
        --tail        seconds of silence after the input so the effect rings out (default 2)

  --help
      print this text

  --state-in FILE loads a state saved by --state-out before anything else; --state-out FILE
  saves the plug-in's state after listing or rendering. Output files are written under a
  temporary name and renamed into place at the end.

exit status: 0 on success, 1 when the bundle, an input or an output cannot be used,
             2 on bad arguments
)";

int fail(int status, const juce::String& message)
{
    std::cerr << "talvoreen-host: " << message << std::endl;
    return status;
}

struct Syntax
{
    juce::StringArray flags;      // stand alone
    juce::StringArray options;    // take the next argument as their value
    juce::StringArray repeatable; // options that may be given more than once
};

struct Arguments
{
    juce::StringArray positional;
    juce::StringArray flags;
    std::map<juce::String, juce::StringArray> options;

    bool has(const juce::String& option) const { return options.count(option) > 0; }
    juce::String value(const juce::String& option) const
    {
        return has(option) ? options.at(option)[0] : juce::String();
    }
};

// Splits arguments into flags, options with their values and positional ones.
bool parse(const juce::StringArray& args, const Syntax& syntax, Arguments& parsed,
           juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (!arg.startsWith("-"))
            parsed.positional.add(arg);
        else if (syntax.flags.contains(arg))
            parsed.flags.addIfNotAlreadyThere(arg);
        else if (syntax.options.contains(arg))
        {
            if (i + 1 == args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            if (parsed.has(arg) && !syntax.repeatable.contains(arg))
            {
                error = arg + " given twice";
                return false;
            }
            parsed.options[arg].add(args[++i]);
        }
        else
        {
            error = "unknown option " + arg.quoted();
            return false;
        }
    }
    return true;
}

juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The option's number, `fallback` when it is absent; nothing (and `error`) when it is not a
// number in minimum..maximum, or not whole where `whole` asks for it.
std::optional<double> numberOption(const Arguments& parsed, const juce::String& option,
                                   double fallback, double minimum, double maximum, bool whole,
                                   juce::String& error)
{
    if (!parsed.has(option))
        return fallback;
    const auto text = parsed.value(option);
    const auto value = ParameterSetting::parseNumber(text);
    if (!value || *value < minimum || *value > maximum || (whole && *value != std::floor(*value)))
    {
        error = option + " takes " + (whole ? "a whole number" : "a number") + " from " +
                juce::String(minimum) + " to " + juce::String(maximum) + ", not " + text.quoted();
        return std::nullopt;
    }
    return value;
}

// Loads the bundle and, when asked, a saved state into it.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const Arguments& parsed, double sampleRate,
                                                      int blockSize, juce::String& error)
{
    juce::MemoryBlock state;
    if (parsed.has("--state-in") &&
        !StateFile::read(fileArgument(parsed.value("--state-in")), state, error))
        return nullptr;

    auto plugin =
        BundleLoader::load(fileArgument(parsed.positional[0]), error, sampleRate, blockSize);
    if (plugin != nullptr && state.getSize() > 0)
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return plugin;
}

bool saveState(juce::AudioPluginInstance& plugin, const Arguments& parsed, juce::String& error)
{
    if (!parsed.has("--state-out"))
        return true;
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return StateFile::write(fileArgument(parsed.value("--state-out")), state, error);
}

// Files written at the end must be writable before any work starts.
bool checkOutputs(const Arguments& parsed, const juce::StringArray& options, juce::String& error)
{
    juce::Array<juce::File> files;
    for (const auto& option : options)
    {
        if (!parsed.has(option))
            continue;
        const auto file = fileArgument(parsed.value(option));
        if (files.contains(file))
        {
            error = juce::String("two outputs name the same file ") + file.getFullPathName();
            return false;
        }
        files.add(file);
        error = OutputFile::whyNotWritable(file);
        if (error.isNotEmpty())
            return false;
    }
    return true;
}

int list(const juce::StringArray& args)
{
    Arguments parsed;
    juce::String error;
    if (!parse(args, {{"--json"}, {"--state-in", "--state-out"}, {}}, parsed, error))
        return fail(exitUsage, "list: " + error + " (see --help)");
    if (parsed.positional.size() != 1)
        return fail(exitUsage, "list: expected one bundle path (see --help)");
    if (!checkOutputs(parsed, {"--state-out"}, error))
        return fail(exitFailure, error);

    auto plugin = loadPlugin(parsed, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail(exitFailure, error);

    const auto listing = PluginListing::describe(*plugin);
    if (!saveState(*plugin, parsed, error))
        return fail(exitFailure, error);

    if (parsed.flags.contains("--json"))
        std::cout << juce::JSON::toString(listing) << std::endl;
    else
        std::cout << PluginListing::toText(listing);
    return 0;
}

juce::String decibels(double gain)
{
    const auto db = OfflineRender::Levels::toDecibels(gain);
    return std::isfinite(db) ? juce::String(db, 1) : juce::String("-inf");
}

juce::String summary(const juce::File& output, const OfflineRender::Levels& levels,
                     double sampleRate)
{
    auto line = output.getFullPathName() + ": " +
                juce::String(static_cast<double>(levels.frames) / sampleRate, 3) + " s (" +
                juce::String(levels.frames) + " frames at " + juce::String(sampleRate) +
                " Hz, 2 channels, 32-bit float); peak " + decibels(levels.peak[0]) + " / " +
                decibels(levels.peak[1]) + " dBFS, RMS " + decibels(levels.rms(0)) + " / " +
                decibels(levels.rms(1)) + " dBFS (left / right)";
    if (levels.nonFiniteSamples > 0)
        line << "; " << juce::String(levels.nonFiniteSamples) << " samples not finite";
    return line;
}

int render(const juce::StringArray& args)
{
    const Syntax syntax{{},
                        {"--in", "--out", "--set", "--block-size", "--sample-rate", "--seconds",
                         "--tail", "--state-in", "--state-out"},
                        {"--set"}};
    Arguments parsed;
    juce::String error;
    if (!parse(args, syntax, parsed, error))
        return fail(exitUsage, "render: " + error + " (see --help)");
    if (parsed.positional.size() != 1)
        return fail(exitUsage, "render: expected one bundle path (see --help)");
    if (!parsed.has("--out"))
        return fail(exitUsage, "render: --out OUTPUT.wav is required (see --help)");
    if (parsed.has("--in") && parsed.has("--seconds"))
        return fail(exitUsage, "render: --seconds sets the built-in phrase's length; the length "
                               "of --in is the file's");

    const auto blockSize = numberOption(parsed, "--block-size", 512, 1, 65536, true, error);
    const auto requestedRate = numberOption(parsed, "--sample-rate", 0, 1000, 768000, true, error);
    const auto seconds = numberOption(parsed, "--seconds", 6, 0.001, 3600, false, error);
    const auto tail = numberOption(parsed, "--tail", 2, 0, 3600, false, error);
    if (!blockSize || !requestedRate || !seconds || !tail)
        return fail(exitUsage, "render: " + error);

    if (!checkOutputs(parsed, {"--out", "--state-out"}, error))
        return fail(exitFailure, error);
    const auto output = fileArgument(parsed.value("--out"));

    // The input decides the sample rate unless one is asked for.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    double sampleRate = parsed.has("--sample-rate") ? *requestedRate : 48000.0;
    if (parsed.has("--in"))
    {
        const auto input = fileArgument(parsed.value("--in"));
        const auto path = input.getFullPathName();
        if (!input.existsAsFile())
            return fail(exitFailure,
                        path + (input.isDirectory() ? ": is a directory" : ": no such file"));
        reader.reset(formats.createReaderFor(input));
        if (reader == nullptr)
            return fail(exitFailure, path + ": cannot be read as audio (WAV, AIFF, FLAC or Ogg)");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail(exitFailure, path + ": has " + juce::String(reader->numChannels) +
                                         " channels; only mono and stereo files are taken");
        if (parsed.has("--sample-rate") && reader->sampleRate != sampleRate)
            return fail(exitUsage, "render: --sample-rate " + parsed.value("--sample-rate") +
                                       " differs from the input's " +
                                       juce::String(reader->sampleRate) +
                                       " Hz; this host does not resample");
        sampleRate = reader->sampleRate;
        if (sampleRate < 1000 || sampleRate > 768000)
            return fail(exitFailure, path + ": a sample rate of " + juce::String(sampleRate) +
                                         " Hz is outside 1000 .. 768000");
    }

    const int frames = static_cast<int>(*blockSize);
    auto plugin = loadPlugin(parsed, sampleRate, frames, error);
    if (plugin == nullptr)
        return fail(exitFailure, error);

    auto layout = plugin->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return fail(exitFailure, "the plug-in has no main input and output");
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::stereo();
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::stereo();
    if (!plugin->setBusesLayout(layout))
        return fail(exitFailure, "the plug-in refuses a stereo input and output");

    std::vector<ParameterSetting> settings;
    for (const auto& assignment : parsed.options["--set"])
    {
        const auto setting = ParameterSetting::resolve(*plugin, assignment, error);
        if (!setting)
            return fail(exitUsage, "render: " + error);
        settings.push_back(*setting);
    }
    for (const auto& setting : settings)
        setting.apply();

    juce::TemporaryFile temporary(output, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary.getFile().createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset(
            juce::WavAudioFormat().createWriterFor(stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return fail(exitFailure, output.getFullPathName() + ": cannot be written");
    stream.release(); // the writer owns it now

    std::optional<DemoPhrase> phrase;
    OfflineRender::Source source;
    std::int64_t inputFrames = 0;
    std::int64_t readPosition = 0;
    if (reader != nullptr)
    {
        inputFrames = reader->lengthInSamples;
        source = [&reader, &readPosition](juce::AudioBuffer<float>& block, int n)
        {
            // A mono file is read into both channels.
            const bool ok = reader->read(&block, 0, n, readPosition, true, true);
            readPosition += n;
            return ok;
        };
    }
    else
    {
        phrase.emplace(sampleRate, *seconds);
        inputFrames = phrase->lengthInFrames();
        source = [&phrase](juce::AudioBuffer<float>& block, int n)
        {
            phrase->render(block.getWritePointer(0), block.getWritePointer(1), n);
            return true;
        };
    }

    plugin->setNonRealtime(true);
    plugin->prepareToPlay(sampleRate, frames);
    OfflineRender::Levels levels;
    const auto tailFrames = static_cast<std::int64_t>(std::llround(*tail * sampleRate));
    const bool rendered = OfflineRender::run(*plugin, source, inputFrames, tailFrames, frames,
                                             *writer, levels, error);
    plugin->releaseResources();
    if (!rendered)
        return fail(exitFailure, output.getFullPathName() + ": " + error);

    writer.reset(); // completes the file's header
    if (!temporary.overwriteTargetFileWithTemporary())
        return fail(exitFailure, output.getFullPathName() + ": cannot be written");

    if (!saveState(*plugin, parsed, error))
        return fail(exitFailure, error);

    std::cout << summary(output, levels, sampleRate) << std::endl;
    return 0;
}

struct Command
{
    const char* name;
    int (*run)(const juce::StringArray& args);
};

constexpr Command commands[] = {
    {"list", list},
    {"render", render},
};
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.isEmpty())
        return fail(exitUsage, "no command given (see --help)");

    for (const auto& command : commands)
    {
        if (args[0] == command.name)
        {
            // JUCE's hosting needs the message manager; this thread is its message thread.
            juce::ScopedJuceInitialiser_GUI juce;
            args.remove(0);
            return command.run(args);
        }
    }
    return fail(exitUsage, "unknown command " + args[0].quoted() + " (see --help)");
}
