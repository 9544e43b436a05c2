// The render command run as its own process: audio in and out, parameter settings and saved
// states, through the built bundle.
#include "HostProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace
{
// Holds what a file declares (channels, rate, bit depth, float or integer data) together with all
// of its samples as read.
struct Wav
{
    int channels = 0;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> samples;
};

std::optional<Wav> readWav(const juce::File& file)
{
    // With true as the second argument the stream is deleted when the format rejects it; on
    // success the reader takes ownership of it.
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(file.createInputStream().release(), true));
    // Text or other non-WAV data yields no reader, and the caller sees nullopt.
    if (reader == nullptr)
        return std::nullopt;

    Wav wav;
    wav.channels = static_cast<int>(reader->numChannels);
    wav.sampleRate = reader->sampleRate;
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.isFloat = reader->usesFloatingPointData;
    // The length is narrowed to int, which holds for the few seconds of audio these tests write.
    const auto frames = static_cast<int>(reader->lengthInSamples);
    wav.samples.setSize(wav.channels, frames);
    // All frames are read in one call into a buffer sized exactly to the declared length.
    reader->read(wav.samples.getArrayOfWritePointers(), wav.channels, 0, frames);
    return wav;
}

bool writeAudio(juce::AudioFormat& format, const juce::File& file, double sampleRate, int bits,
                const juce::AudioBuffer<float>& samples)
{
    // The old file is deleted first, so the writer starts a fresh file instead of writing into an
    // existing one.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    // No metadata and quality 0 are passed; format, rate, channel count and bit depth come from
    // the caller.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), sampleRate,
                               static_cast<unsigned int>(samples.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The stream is released only once a writer exists, so the writer then owns it; if creation
    // failed, the unique_ptr still deletes it.
    stream.release();
    return writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
}

bool writeWav(const juce::File& file, double sampleRate, int bits,
              const juce::AudioBuffer<float>& samples)
{
    juce::WavAudioFormat wav;
    return writeAudio(wav, file, sampleRate, bits, samples);
}

// A sine per channel, a different pitch on each, at half of full scale.
juce::AudioBuffer<float> tones(int channels, double sampleRate, int frames)
{
    // Channel c gets 330 × (c + 1) Hz: 330 Hz on the left, 660 Hz on the right, 990 Hz on a third.
    // An amplitude of 0.5 peaks near -6.02 dBFS.
    juce::AudioBuffer<float> samples(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            samples.setSample(
                c, i,
                0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 *
                                                   (c + 1) * i / sampleRate)));
    return samples;
}

double decibels(float gain)
{
    // A gain of 0.5 gives about -6.02 dB; a gain of 0 gives minus infinity.
    return 20.0 * std::log10(static_cast<double>(gain));
}

// Every name in a folder, hidden ones included, sorted.
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    // Only the folder itself is searched, not its subfolders, and the names are sorted with case
    // kept, so lists compare equal only with identical contents.
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}

class RenderCommand : public HostProgram
{
protected:
    void SetUp() override
    {
        HostProgram::SetUp();
        // Every render in these tests writes to out.wav inside the scratch folder.
        output = scratch.getChildFile("out.wav");
    }

    // render BUNDLE --out OUTPUT followed by `options`
    std::vector<std::string> render(const std::vector<std::string>& options) const
    {
        // Options follow the bundle and --out, so a case can add a second --out to provoke the
        // duplicate refusal.
        std::vector<std::string> args{"render", path(builtBundle()), "--out", path(output)};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    juce::File output;
};
} // namespace

TEST_F(RenderCommand, RendersTheBuiltInPhraseAtTheAskedRateAndLength)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> options;
        double sampleRate;
        int frames;
    };
    // Frame counts are (seconds + tail) × rate. The defaults give 8 s × 48000 = 384000. The second
    // case gives 0.75 s × 44100 = 33075, which is 330 blocks of 100 and a last block of 75. The
    // third gives 0.4 × 22050 = 8820 one-frame blocks.
    const Case cases[] = {
        {"defaults: 6 s and a 2 s tail at 48 kHz", {}, 48000.0, 384000},
        {"a last block shorter than the others",
         {"--seconds", "0.5", "--tail", "0.25", "--sample-rate", "44100", "--block-size", "100"},
         44100.0,
         33075},
        {"one frame per block, no tail",
         {"--seconds", "0.4", "--tail", "0", "--block-size", "1", "--sample-rate", "22050"},
         22050.0,
         8820},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Deleting the file keeps the previous case's output from passing for this one's.
        output.deleteFile();
        const auto result = runHost(render(c.options));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.err.isEmpty()) << result.err;
        // Only out.wav may remain afterwards, so any temporary file used while writing must be
        // gone.
        EXPECT_EQ(namesIn(scratch), juce::StringArray{"out.wav"}) << "no temporary file left";

        const auto wav = readWav(output);
        ASSERT_TRUE(wav.has_value());
        EXPECT_EQ(wav->channels, 2);
        EXPECT_EQ(wav->sampleRate, c.sampleRate);
        EXPECT_EQ(wav->bits, 32);
        EXPECT_TRUE(wav->isFloat);
        EXPECT_EQ(wav->samples.getNumSamples(), c.frames);

        // One line: where, how long, and the levels of what was written.
        const auto& line = result.out;
        // Exactly one newline, at the very end, makes the summary a single line.
        EXPECT_TRUE(line.endsWith("\n") && line.indexOfChar('\n') == line.length() - 1) << line;
        EXPECT_TRUE(line.startsWith(output.getFullPathName() + ": ")) << line;
        EXPECT_TRUE(line.contains("(" + juce::String(c.frames) + " frames at ")) << line;
        // The peaks sit between "peak " and " dBFS" as left / right, and each is checked against
        // the peak measured in the written file.
        const auto peaks = line.fromFirstOccurrenceOf("peak ", false, false)
                               .upToFirstOccurrenceOf(" dBFS", false, false);
        const double reported[] = {
            peaks.upToFirstOccurrenceOf(" / ", false, false).getDoubleValue(),
            peaks.fromFirstOccurrenceOf(" / ", false, false).getDoubleValue()};
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto peak = wav->samples.getMagnitude(channel, 0, c.frames);
            EXPECT_GT(peak, 0.01f) << "channel " << channel << " is silent";
            // The tolerance of 0.051 dB allows for the rounding of the printed figure.
            EXPECT_NEAR(reported[channel], decibels(peak), 0.051) << line;
        }
    }
}

TEST_F(RenderCommand, StreamsAnInputFileAtItsOwnRateOnBothChannels)
{
    struct Case
    {
        const char* what;
        int channels;
        double sampleRate;
        int bits;
    };
    const Case cases[] = {
        {"mono, 16 bits at 22050 Hz", 1, 22050.0, 16},
        {"stereo, 32-bit float at 96 kHz", 2, 96000.0, 32},
    };

    const auto input = scratch.getChildFile("in.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An input of 0.3 s is 6615 frames at 22050 Hz and 28800 at 96 kHz.
        const int inputFrames = static_cast<int>(0.3 * c.sampleRate);
        ASSERT_TRUE(
            writeWav(input, c.sampleRate, c.bits, tones(c.channels, c.sampleRate, inputFrames)));

        const auto result = runHost(render({"--in", path(input), "--tail", "0.1"}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.err.isEmpty()) << result.err;

        const auto wav = readWav(output);
        ASSERT_TRUE(wav.has_value());
        EXPECT_EQ(wav->channels, 2);
        EXPECT_EQ(wav->sampleRate, c.sampleRate);
        // The tail is rounded to whole frames: 2205 at 22050 Hz and 9600 at 96 kHz. The output
        // must be exactly input plus tail.
        const int tailFrames = static_cast<int>(std::lround(0.1 * c.sampleRate));
        ASSERT_EQ(wav->samples.getNumSamples(), inputFrames + tailFrames);

        // A sine of amplitude 0.5 has an RMS near 0.354, so 0.1 is only a floor showing the input
        // got through on each channel.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT(wav->samples.getRMSLevel(channel, 0, inputFrames), 0.1f)
                << "channel " << channel << " got no input";

        // A mono file reaches both inputs alike, so an untouched centre gives equal channels.
        float largestDifference = 0.0f;
        for (int i = 0; i < wav->samples.getNumSamples(); ++i)
            largestDifference = std::max(largestDifference, std::abs(wav->samples.getSample(0, i) -
                                                                     wav->samples.getSample(1, i)));
        // A mono input reaches both sides alike, so the channels match to 1e-6. Stereo tones of
        // different pitch must differ by more than 0.1 somewhere.
        if (c.channels == 1)
            EXPECT_LT(largestDifference, 1.0e-6f);
        else
            EXPECT_GT(largestDifference, 0.1f);
    }
}

TEST_F(RenderCommand, RefusesWithOneLineAndLeavesTheOutputAlone)
{
    const auto bundle = path(builtBundle());
    const auto out = path(output);
    const auto missing = scratch.getChildFile("missing");
    const auto folder = scratch.getChildFile("Folder");
    ASSERT_TRUE(folder.createDirectory());

    const auto textAsWav = scratch.getChildFile("notes.wav");
    textAsWav.replaceWithText("these are notes, not sound");
    const auto threeChannels = scratch.getChildFile("three.wav");
    ASSERT_TRUE(writeWav(threeChannels, 48000.0, 16, tones(3, 48000.0, 100)));
    const auto at44100 = scratch.getChildFile("cd.wav");
    ASSERT_TRUE(writeWav(at44100, 44100.0, 16, tones(2, 44100.0, 100)));
    const auto atOneMegahertz = scratch.getChildFile("fast.wav");
    ASSERT_TRUE(writeWav(atOneMegahertz, 1.0e6, 16, tones(2, 1.0e6, 100)));
    const auto notAState = scratch.getChildFile("state.bin");
    notAState.replaceWithText("<VST3PluginState/>");

    // The output holds text before any case runs, and every refusal must leave that text and the
    // folder's listing exactly as they were.
    const juce::String earlier = "an earlier render";
    output.replaceWithText(earlier);
    const auto before = namesIn(scratch);

    // Usage mistakes exit 2 and unusable files exit 1. A readable input at another rate than the
    // one asked for counts as a usage mistake (2); a rate outside 1000 .. 768000 is a problem with
    // the file (1).
    const Refusal cases[] = {
        {"no bundle", {"render", "--out", out}, 2, "expected one bundle path"},
        {"no output", {"render", bundle}, 2, "--out OUTPUT.wav is required"},
        {"output given twice", render({"--out", out}), 2, "--out given twice"},
        {"option without its value", render({"--tail"}), 2, "--tail needs a value"},
        {"unknown option", render({"--loud"}), 2, "unknown option \"--loud\""},
        {"no frames per block", render({"--block-size", "0"}), 2,
         "--block-size takes a whole number from 1 to 65536, not \"0\""},
        {"part of a frame per block", render({"--block-size", "64.5"}), 2, "--block-size takes"},
        {"sample rate too low", render({"--sample-rate", "500"}), 2, "--sample-rate takes"},
        {"negative tail", render({"--tail", "-1"}), 2, "--tail takes a number"},
        {"words for a length", render({"--seconds", "long"}), 2, "--seconds takes"},
        {"phrase length with an input file", render({"--in", path(at44100), "--seconds", "1"}), 2,
         "--seconds sets the built-in phrase's length"},
        {"setting without a value", render({"--set", "buffer_feedback"}), 2, "expected ID=VALUE"},
        {"setting of an unknown parameter", render({"--set", "no_such_parameter=1"}), 2,
         "unknown parameter \"no_such_parameter\""},
        {"missing input", render({"--in", path(missing)}), 1, "no such file"},
        {"folder as input", render({"--in", path(folder)}), 1, "is a directory"},
        {"text named like a WAV file", render({"--in", path(textAsWav)}), 1,
         "cannot be read as audio"},
        {"three channels", render({"--in", path(threeChannels)}), 1, "has 3 channels"},
        {"a rate beyond the host's", render({"--in", path(atOneMegahertz)}), 1,
         "a sample rate of 1000000 Hz is outside 1000 .. 768000"},
        {"input at another rate", render({"--in", path(at44100), "--sample-rate", "48000"}), 2,
         "does not resample"},
        {"missing state", render({"--state-in", path(missing)}), 1, "no such file"},
        {"state that is no state", render({"--state-in", path(notAState)}), 1,
         "not a plug-in state"},
        {"state onto the output", render({"--state-out", out}), 1,
         "two outputs name the same file"},
        {"output in a missing folder",
         {"render", bundle, "--out", path(missing.getChildFile("out.wav"))},
         1,
         "no such directory"},
        {"output onto a folder", {"render", bundle, "--out", path(folder)}, 1, "is a directory"},
        {"missing bundle",
         {"render", path(scratch.getChildFile("Missing.vst3")), "--out", out},
         1,
         "no such file"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectRefusal(runHost(c.args), c.exitCode, c.message);
        EXPECT_EQ(output.loadFileAsString(), earlier);
        EXPECT_EQ(namesIn(scratch), before) << "no file created";
    }
}

TEST_F(RenderCommand, RefusesValuesTheParameterDoesNotTake)
{
    const juce::String earlier = "an earlier render";
    output.replaceWithText(earlier);

    struct Case
    {
        const char* what;
        const char* setting;
        const char* message;
    };
    // The values sit just past the bounds (12.01, 9.99, 1025), between a switch's states, or are
    // not numbers at all. inf is refused as not a number even though it would parse.
    const Case cases[] = {
        {"above the range", "gain_db_dry=12.01", "12.01 is outside its range -100 .. 12 dB"},
        {"below the range", "buffer_size=9.99", "9.99 is outside its range 10 .. 5000 ms"},
        {"words", "buffer_feedback=half", "\"half\" is not a number"},
        {"nothing", "buffer_feedback=", "\"\" is not a number"},
        {"not a finite number", "buffer_feedback=inf", "\"inf\" is not a number"},
        {"a switch between its states", "freeze=0.5",
         "freeze is a switch: it takes 0 or 1 (0 = Off, 1 = On), not 0.5"},
        {"part of a whole number", "grain_count_limit=60.5", "takes whole numbers, not 60.5"},
        {"a whole number beyond the range", "modulation_1_target=1025",
         "outside its range -1 .. 1024 (whole numbers)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Value refusals all exit 2, and out.wav keeps its earlier text.
        expectRefusal(runHost(render({"--set", c.setting})), 2, c.message);
        EXPECT_EQ(output.loadFileAsString(), earlier);
        EXPECT_EQ(namesIn(scratch), juce::StringArray{"out.wav"});
    }
}

TEST_F(RenderCommand, SettingsReachTheSavedStateAndSurviveALoad)
{
    const auto first = scratch.getChildFile("first.state");
    const auto second = scratch.getChildFile("second.state");
    const auto third = scratch.getChildFile("third.state");

    // The settings mix a decibel value, a switch, whole numbers and a non-integer buffer size, and
    // the state is saved to first.
    const auto rendered = runHost(render(
        {"--seconds", "0.5", "--tail", "0", "--set", "gain_db_dry=-6", "--set",
         "stream_2_is_enabled=1", "--set", "stream_1_grain_pitch_quantize=145", "--set",
         "buffer_size=1234.5", "--set", "modulation_3_target=22", "--state-out", path(first)}));
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

    const auto saved = savedValues(first);
    const std::map<juce::String, double> settings = {
        {"gain_db_dry", -6.0},
        {"stream_2_is_enabled", 1.0},
        {"stream_1_grain_pitch_quantize", 145.0},
        {"buffer_size", 1234.5},
        {"modulation_3_target", 22.0},
    };
    for (const auto& [id, value] : settings)
    {
        ASSERT_EQ(saved.count(id), 1u) << id;
        // Saved plain values may differ by 1e-3 after passing through the normalised form.
        EXPECT_NEAR(saved.at(id), value, 1.0e-3) << id;
    }

    // Loading the state shows the values to the host and saves them again unchanged.
    const auto listed = runHost({"list", path(builtBundle()), "--json", "--state-in", path(first),
                                 "--state-out", path(second)});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    juce::var listing;
    ASSERT_TRUE(juce::JSON::parse(listed.out, listing).wasOk());
    std::map<juce::String, juce::String> shown;
    for (const auto& parameter : *listing["parameters"].getArray())
        shown[parameter["stringId"].toString()] = parameter["text"].toString();
    // The texts the plug-in shows are two decimals for decibels and milliseconds, On for the
    // switch, and bare integers for whole-number parameters.
    EXPECT_EQ(shown["gain_db_dry"], "-6.00");
    EXPECT_EQ(shown["stream_2_is_enabled"], "On");
    EXPECT_EQ(shown["stream_1_grain_pitch_quantize"], "145");
    EXPECT_EQ(shown["buffer_size"], "1234.50");
    EXPECT_EQ(shown["modulation_3_target"], "22");
    // Loading first and saving to second keeps every value, though only the values are compared
    // here, not the bytes.
    EXPECT_EQ(savedValues(second), saved);

    // Once loaded, a state goes round byte for byte.
    const auto again = runHost(
        {"list", path(builtBundle()), "--state-in", path(second), "--state-out", path(third)});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    juce::MemoryBlock secondBytes, thirdBytes;
    ASSERT_TRUE(second.loadFileAsData(secondBytes) && third.loadFileAsData(thirdBytes));
    // Second and third must be identical byte for byte: once a state has been through a load,
    // saving it again changes nothing.
    EXPECT_TRUE(secondBytes == thirdBytes);
}

// One glitch upstream must not poison the loop: NaN and infinite samples pass the dry path at
// their own places, and nowhere else does the output hold a sample that is not finite, over a
// fed-back loop that grains read, and well after the input has ended.
TEST_F(RenderCommand, NonFiniteInputSamplesLeaveNoTraceAfterTheirOwnPlace)
{
    const double sampleRate = 48000.0;
    // The tones last 3 s. The glitches fall at 0.5 s, 1 s and 1.5 s, the last on both channels at
    // the same frame.
    auto samples = tones(2, sampleRate, 3 * 48000);
    const struct
    {
        int channel;
        int frame;
        float value;
    } glitches[] = {{0, 24000, std::numeric_limits<float>::quiet_NaN()},
                    {1, 48000, std::numeric_limits<float>::infinity()},
                    {0, 72000, -std::numeric_limits<float>::infinity()},
                    {1, 72000, std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& g : glitches)
        samples.setSample(g.channel, g.frame, g.value);
    const auto input = scratch.getChildFile("glitch.wav");
    ASSERT_TRUE(writeWav(input, sampleRate, 32, samples));

    // Buffer gain, feedback 0.7 and a second stream keep the loop audible, so a non-finite value
    // that entered it would spread into the 2 s tail.
    const auto result =
        runHost(render({"--in", path(input), "--tail", "2", "--set", "gain_db_buffer=-6", "--set",
                        "buffer_feedback=0.7", "--set", "stream_2_is_enabled=1"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The reported count matches the four glitches written into the input.
    EXPECT_TRUE(result.out.contains("; 4 samples not finite")) << result.out;

    const auto wav = readWav(output);
    ASSERT_TRUE(wav.has_value());
    // 3 s of input and a 2 s tail make 240000 frames.
    ASSERT_EQ(wav->samples.getNumSamples(), 5 * 48000);
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < wav->samples.getNumSamples(); ++frame)
        {
            // A frame may be non-finite only where the input itself was, and past the input's end
            // none may be.
            const bool glitch = frame < samples.getNumSamples() &&
                                !std::isfinite(samples.getSample(channel, frame));
            ASSERT_EQ(std::isfinite(wav->samples.getSample(channel, frame)), !glitch)
                << "channel " << channel << ", frame " << frame;
        }
    // The last second, frames 192000 to 239999, must still hold sound, so the loop was not
    // silenced in place of the glitches.
    EXPECT_GT(wav->samples.getRMSLevel(0, 4 * 48000, 48000), 0.0f) << "the loop still sounds";
}

// A file cut short (a copy or a download that stopped early) still declares its full length in its
// header: the render goes on over that length, the missing frames as silence, and says how many.
TEST_F(RenderCommand, WarnsOfAnInputFileCutShortAndRendersOn)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case
    {
        juce::AudioFormat& format;
        const char* name;
    };
    const Case cases[] = {{wav, "short.wav"}, {aiff, "short.aiff"}};

    // 48000 frames are declared and 12000 kept, so 36000 are missing, 0.75 s at 48000 Hz, as the
    // warning states.
    const double rate = 48000.0;
    const int declared = 48000;
    const int present = 12000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = scratch.getChildFile(c.name);
        ASSERT_TRUE(writeAudio(c.format, input, rate, 16, tones(2, rate, declared)));
        // The samples come last; a 16-bit stereo frame takes 4 bytes.
        ASSERT_EQ(truncate(path(input).c_str(), input.getSize() - (declared - present) * 4), 0);

        output.deleteFile();
        const auto result = runHost(render({"--in", path(input), "--tail", "0"}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The warning goes to standard error while the exit code stays 0.
        EXPECT_EQ(result.err, "talvoreen-host: warning: " + input.getFullPathName() +
                                  ": the file is cut short: 36000 of the 48000 frames its header "
                                  "declares are missing (0.75 s at 48000 Hz); they play as "
                                  "silence\n");

        const auto rendered = readWav(output);
        ASSERT_TRUE(rendered.has_value());
        // With no tail the output is exactly the declared length, the missing part included.
        EXPECT_EQ(rendered->samples.getNumSamples(), declared);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT(rendered->samples.getRMSLevel(channel, 0, present), 0.1f)
                << "channel " << channel << " got no input";
    }
}

// Ctrl+C, or a SIGTERM from a closing session or a CI time-out, ends a long render by that signal
// and takes its half-written temporary file with it.
TEST_F(RenderCommand, AnInterruptedRenderLeavesNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        // An hour-long render is sure to be still running when the signal arrives; start returns
        // its process id without waiting.
        const auto pid = start(TALVOREEN_HOST_PROGRAM, render({"--seconds", "3600"}));
        ASSERT_GT(pid, 0);
        // The wait, up to 60 s, ends once scratch holds exactly one non-empty file. out.wav never
        // existed here, so that file is the render being written.
        const bool writing = waitUntil(
            [this]
            {
                const auto files = scratch.findChildFiles(juce::File::findFiles, false, "*");
                return files.size() == 1 && files[0].getSize() > 0;
            },
            60000);
        // If no file appeared, SIGKILL ends the process anyway so it does not outlive the test,
        // and the assertion below reports the failure.
        kill(pid, writing ? signal : SIGKILL);
        const auto result = finish(pid);
        ASSERT_TRUE(writing) << "no temporary file appeared: " << result.err;

        // The test expects the process to end by the very signal it was sent, not by a normal
        // exit.
        EXPECT_FALSE(result.exited) << result.err;
        EXPECT_EQ(result.signal, signal);
        // The folder must be empty: neither the temporary file nor any output may remain.
        EXPECT_TRUE(namesIn(scratch).isEmpty())
            << "left behind: " << namesIn(scratch).joinIntoString(", ");
    }
}
