// The editor command run as its own process under xvfb-run: the plug-in's own window opened
// through the bundle, captured from a virtual X display and checked pixel by pixel.
#include "EditorPicture.h"
#include "HostProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

namespace
{
constexpr juce::uint32 background = 0xff111111;
constexpr juce::uint32 knobDisc = 0xff353535;

// Places in the window's 5-unit border, in design units: corners and the middle of each side.
constexpr std::pair<float, float> inTheBorder[] = {{2, 2},     {350, 2},   {697, 2}, {697, 450},
                                                   {697, 897}, {350, 897}, {2, 897}, {2, 450}};

double shareOf(const juce::Image& image, juce::uint32 colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getARGB() == colour ? 1 : 0;
    return static_cast<double>(count) / (image.getWidth() * image.getHeight());
}

double shareNear(const juce::Image& image, juce::uint32 colour, int step)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count +=
                EditorPicture::shows(image.getPixelAt(x, y), juce::Colour(colour), step) ? 1 : 0;
    return static_cast<double>(count) / (image.getWidth() * image.getHeight());
}

// The picture as a display of 5 bits red, 6 green and 5 blue gives it back: each channel to its
// nearest level and that level back on the 0..255 scale.
juce::Image atSixteenBits(const juce::Image& picture)
{
    const auto level = [](juce::uint8 value, int maximum)
    {
        const auto stored = (value * maximum + 127) / 255;
        return static_cast<juce::uint8>((stored * 255 + maximum / 2) / maximum);
    };
    auto copy = picture.createCopy();
    for (int y = 0; y < copy.getHeight(); ++y)
        for (int x = 0; x < copy.getWidth(); ++x)
        {
            const auto c = copy.getPixelAt(x, y);
            copy.setPixelAt(x, y,
                            juce::Colour(level(c.getRed(), 31), level(c.getGreen(), 63),
                                         level(c.getBlue(), 31)));
        }
    return copy;
}

// The live display in the window's 700 x 900 design: the second of 19 rows in a 5-unit border,
// each row with 2-unit margins above and below and a height by its flex; full width.
juce::Rectangle<float> displayInDesign()
{
    constexpr float flexes[] = {1, 6, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 0.33f, 1, 3, 0.33f, 1, 3, 1};
    float totalFlex = 0.0f;
    for (const auto flex : flexes)
        totalFlex += flex;
    const float rows = static_cast<float>(std::size(flexes));
    const float unit = (900.0f - 2.0f * 5.0f - rows * 4.0f) / totalFlex;
    const float top = 5.0f + 2.0f + flexes[0] * unit + 2.0f + 2.0f;
    return {5.0f, top, 690.0f, flexes[1] * unit};
}

// What the display shows, read inside its edges and below the grain counter.
struct DisplayReading
{
    int columns = 0;
    int envelopeColumns = 0; // holding a pixel of the envelope's grey
    double blackShare = 0.0;
};

bool isEnvelopeGrey(juce::Colour c)
{
    const auto near = [](juce::uint8 value) { return std::abs(value - 0x80) <= 2; };
    return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && near(c.getRed());
}

DisplayReading readDisplay(const juce::Image& image, float scale)
{
    const auto area = displayInDesign() * scale;
    const int left = static_cast<int>(std::ceil(area.getX())) + 2;
    const int right = static_cast<int>(std::floor(area.getRight())) - 2;
    const int top = static_cast<int>(std::ceil(area.getY() + 30.0f * scale));
    const int bottom = static_cast<int>(std::floor(area.getBottom())) - 2;

    DisplayReading reading;
    int black = 0;
    for (int x = left; x < right; ++x)
    {
        bool envelope = false;
        for (int y = top; y < bottom; ++y)
        {
            const auto pixel = image.getPixelAt(x, y);
            envelope = envelope || isEnvelopeGrey(pixel);
            black += pixel.getARGB() == 0xff000000 ? 1 : 0;
        }
        reading.envelopeColumns += envelope ? 1 : 0;
        ++reading.columns;
    }
    reading.blackShare = static_cast<double>(black) / ((right - left) * (bottom - top));
    return reading;
}

// A stereo WAV file: a 330 Hz sine on both channels, or silence at amplitude 0.
bool writeSine(const juce::File& file, double seconds, float amplitude, double rate = 48000.0)
{
    const int frames = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> samples(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto s =
            amplitude *
            static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * i / rate));
        samples.setSample(0, i, s);
        samples.setSample(1, i, s);
    }
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer(
        stream != nullptr ? juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 16, {}, 0)
                          : nullptr);
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(samples, 0, frames);
}

class EditorCommand : public HostProgram
{
protected:
    void SetUp() override
    {
        HostProgram::SetUp();
        home = scratch.getChildFile("home");
        temporary = scratch.getChildFile("tmp");
        ASSERT_TRUE(home.createDirectory() && temporary.createDirectory());
        screenshot = scratch.getChildFile("editor.png");
    }

    // editor BUNDLE --screenshot editor.png followed by `options`, on a virtual display of its
    // own, with HOME and TMPDIR in the scratch folder and `hostEnvironment` (NAME=VALUE) for the
    // host alone.
    HostRun showEditor(const std::vector<std::string>& options,
                       std::vector<std::string> hostEnvironment = {}) const
    {
        std::vector<std::string> args{"-a", "-s", displayServerOptions};
        EnvironmentChanges environment{{"HOME", path(home)}, {"TMPDIR", path(temporary)}};
        withThirdPartyLeaksKnown(hostEnvironment, environment);
        if (!hostEnvironment.empty())
        {
            args.push_back("env");
            args.insert(args.end(), hostEnvironment.begin(), hostEnvironment.end());
        }
        args.insert(args.end(), {TALVOREEN_HOST_PROGRAM, "editor", path(builtBundle()),
                                 "--screenshot", path(screenshot)});
        args.insert(args.end(), options.begin(), options.end());
        return run("xvfb-run", args, environment);
    }

    // Under AddressSanitizer the host's leak check would also report what is not ours: a leak of
    // JUCE's (in the suppressions file), and what Mesa's software driver still holds when it is
    // unloaded as the plug-in's display connection closes. Loaded ahead by the host alone (not by
    // xvfb-run's other programs), the driver stays, its memory stays reachable and nothing else
    // escapes the check.
    static void withThirdPartyLeaksKnown([[maybe_unused]] std::vector<std::string>& hostEnvironment,
                                         [[maybe_unused]] EnvironmentChanges& environment)
    {
#ifdef TALVOREEN_LSAN_SUPPRESSIONS
        environment["LSAN_OPTIONS"] =
            std::string("suppressions=") + TALVOREEN_LSAN_SUPPRESSIONS + ":print_suppressions=0";
        if (juce::File(TALVOREEN_MESA_SOFTWARE_DRIVER).existsAsFile())
            hostEnvironment.push_back(std::string("LD_PRELOAD=") + TALVOREEN_MESA_SOFTWARE_DRIVER);
#endif
    }

    juce::File settingsFile() const
    {
        return home.getChildFile("talvoreen").getChildFile("Talvoreen.config");
    }

    void storeScale(int percent) const
    {
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(settingsFile().replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE "
            "name=\"editor_scale_percent\" val=\"" +
            juce::String(percent) + "\"/>\n</PROPERTIES>\n"));
    }

    juce::File home;
    juce::File temporary;
    juce::File screenshot;
    std::string displayServerOptions = "-screen 0 1920x1080x24";
};
} // namespace

TEST_F(EditorCommand, CapturesTheWindowAtItsScaleWithTheDisplayMoving)
{
    const auto tones = scratch.getChildFile("tones.wav");
    const auto silence = scratch.getChildFile("silence.wav");
    // Quiet enough that the envelope, fed back in the loop, keeps well clear of the display's
    // edges.
    ASSERT_TRUE(writeSine(tones, 4.0, 0.1f) && writeSine(silence, 4.0, 0.0f));

    struct Case
    {
        const char* what;
        int storedPercent; // 0: no settings file
        std::vector<std::string> options;
        int width, height;
        bool envelope;
    };
    const Case cases[] = {
        {"design size, tones in", 0, {"--in", path(tones)}, 700, 900, true},
        {"--scale over the user's stored scale",
         150,
         {"--in", path(tones), "--scale", "70"},
         490,
         630,
         true},
        {"the user's stored scale", 70, {"--in", path(tones)}, 490, 630, true},
        {"silence in", 0, {"--in", path(silence)}, 700, 900, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        settingsFile().deleteFile();
        if (c.storedPercent > 0)
            storeScale(c.storedPercent);
        const auto settingsBefore = settingsFile().loadFileAsString();
        screenshot.deleteFile();

        auto options = c.options;
        options.insert(options.end(), {"--seconds", "1.5"});
        const auto result = showEditor(options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, screenshot.getFullPathName() + ": " + juce::String(c.width) + " x " +
                                  juce::String(c.height) + " pixels\n");
        EXPECT_EQ(settingsFile().loadFileAsString(), settingsBefore) << "the user's settings";
        EXPECT_EQ(temporary.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0)
            << "a temporary file left behind";

        const auto image = juce::ImageFileFormat::loadFrom(screenshot);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);

        // Background in the border and the margins around the rows.
        const auto scale = static_cast<float>(c.height) / 900.0f;
        for (const auto& [x, y] : {std::pair{2.0f, 2.0f}, {697.0f, 450.0f}, {350.0f, 897.0f}})
            EXPECT_EQ(image.getPixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale))
                          .getARGB(),
                      background)
                << "at design " << x << ", " << y;

        // The recorded loop's envelope across the display, black above and below; silence
        // leaves it black but for the write head's bar.
        const auto display = readDisplay(image, scale);
        if (c.envelope)
        {
            EXPECT_GT(display.envelopeColumns, display.columns * 9 / 10);
            EXPECT_GT(display.blackShare, 0.3);
        }
        else
        {
            EXPECT_LE(display.envelopeColumns, 3);
            EXPECT_GT(display.blackShare, 0.9);
        }
    }
}

// A host's long blocks (8192 frames at 44.1 kHz: 186 ms, a dozen of the display's paints between
// two) leave the display as bright as short ones do: the envelope keeps its own grey, which even
// the faintest veil would darken.
TEST_F(EditorCommand, LongBlocksLeaveTheDisplayUnveiled)
{
    const auto tones = scratch.getChildFile("tones.wav");
    ASSERT_TRUE(writeSine(tones, 4.0, 0.1f, 44100.0));

    const auto result =
        showEditor({"--in", path(tones), "--block-size", "8192", "--seconds", "2.5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto image = juce::ImageFileFormat::loadFrom(screenshot);
    ASSERT_TRUE(image.isValid());
    const auto display = readDisplay(image, 1.0f);
    EXPECT_GT(display.envelopeColumns, display.columns * 9 / 10);
}

TEST_F(EditorCommand, OpeningTheWindowLeavesEveryParameterAsItWas)
{
    const std::vector<std::string> settings{"--set", "grain_count_limit=600",
                                            "--set", "buffer_feedback=0.7",
                                            "--set", "stream_2_is_enabled=1"};
    const auto rendered = scratch.getChildFile("rendered.state");
    const auto shown = scratch.getChildFile("shown.state");

    std::vector<std::string> render{"render",      path(builtBundle()),
                                    "--out",       path(scratch.getChildFile("out.wav")),
                                    "--seconds",   "0.1",
                                    "--tail",      "0",
                                    "--state-out", path(rendered)};
    render.insert(render.end(), settings.begin(), settings.end());
    ASSERT_EQ(runHost(render).exitCode, 0);

    auto options = settings;
    options.insert(options.end(), {"--seconds", "0.5", "--state-out", path(shown)});
    const auto result = showEditor(options);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto expected = savedValues(rendered);
    ASSERT_EQ(expected.at("grain_count_limit"), 600.0);
    EXPECT_EQ(savedValues(shown), expected);
}

TEST_F(EditorCommand, RefusesWithOneLineBeforeOpeningAnything)
{
    const auto bundle = path(builtBundle());
    const auto png = path(screenshot);
    const auto missing = scratch.getChildFile("missing");
    const auto before = scratch.findChildFiles(juce::File::findFilesAndDirectories, true);

    struct Case
    {
        const char* what;
        std::optional<std::string> display;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::vector<std::string> editor{"editor", bundle, "--screenshot", png};
    const auto with = [&editor](std::vector<std::string> options)
    {
        options.insert(options.begin(), editor.begin(), editor.end());
        return options;
    };
    const Case cases[] = {
        {"no display", std::nullopt, editor, 1, "no X display: DISPLAY is not set"},
        {"a display that is not there", ":65000", editor, 1,
         "the X display \":65000\" cannot be opened"},
        {"no screenshot",
         std::nullopt,
         {"editor", bundle},
         2,
         "editor: --screenshot OUTPUT.png is required"},
        {"no bundle",
         std::nullopt,
         {"editor", "--screenshot", png},
         2,
         "editor: expected one bundle path"},
        {"unknown option", std::nullopt, with({"--out", png}), 2, "unknown option \"--out\""},
        {"scale below the buttons'", std::nullopt, with({"--scale", "49"}), 2,
         "--scale takes a whole number from 50 to 200, not \"49\""},
        {"scale above the buttons'", std::nullopt, with({"--scale", "201"}), 2, "--scale takes"},
        {"part of a percent", std::nullopt, with({"--scale", "70.5"}), 2, "--scale takes"},
        {"no time to show", std::nullopt, with({"--seconds", "0"}), 2, "--seconds takes"},
        {"blocks of no frames", std::nullopt, with({"--block-size", "0"}), 2,
         "--block-size takes a whole number from 1 to 65536"},
        {"screenshot in a missing folder",
         std::nullopt,
         {"editor", bundle, "--screenshot", path(missing.getChildFile("editor.png"))},
         1,
         "no such directory"},
        {"screenshot onto a folder",
         std::nullopt,
         {"editor", bundle, "--screenshot", path(home)},
         1,
         "is a directory"},
        {"state onto the screenshot", std::nullopt, with({"--state-out", png}), 1,
         "two outputs name the same file"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectRefusal(
            run(TALVOREEN_HOST_PROGRAM, c.args, {{"DISPLAY", c.display}, {"HOME", path(home)}}),
            c.exitCode, c.message);
        EXPECT_EQ(scratch.findChildFiles(juce::File::findFilesAndDirectories, true), before)
            << "no file written";
    }
}

// With the least time to show, the capture still waits for the plug-in's first frame (it draws
// through OpenGL on a thread of its own, in its own time): never a black or half-drawn picture.
TEST_F(EditorCommand, CapturesTheWindowOnlyOnceItHasDrawn)
{
    struct Case
    {
        const char* percent;
        int width, height;
    };
    juce::Image designSize;
    for (const auto& c : {Case{"100", 700, 900}, Case{"70", 490, 630}, Case{"50", 350, 450}})
    {
        SCOPED_TRACE(c.percent);
        screenshot.deleteFile();
        const auto result = showEditor({"--seconds", "0.1", "--scale", c.percent});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto image = juce::ImageFileFormat::loadFrom(screenshot);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);

        // The background all round, at this scale, and the knobs' discs within.
        const auto scale = static_cast<float>(c.height) / 900.0f;
        for (const auto& [x, y] : inTheBorder)
            EXPECT_EQ(image.getPixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale))
                          .getARGB(),
                      background)
                << "at design " << x << ", " << y;
        EXPECT_GT(shareOf(image, knobDisc), 0.01);
        if (c.height == 900)
            designSize = image;
    }
    ASSERT_TRUE(designSize.isValid());
    EXPECT_TRUE(EditorPicture::isDrawn(designSize));

    // What the display may show before then is never taken for the drawn window.
    const auto filled = [](juce::Image image, juce::Rectangle<int> area, juce::uint32 colour)
    {
        juce::Graphics g(image);
        g.setColour(juce::Colour(colour));
        g.fillRect(area);
        return image;
    };
    const juce::Rectangle<int> whole{0, 0, 700, 900};
    const std::pair<const char*, juce::Image> notDrawn[] = {
        {"nothing yet", filled(designSize.createCopy(), whole, 0xff000000)},
        {"the background alone", filled(designSize.createCopy(), whole, background)},
        {"the frame's lower rows not yet shown",
         filled(designSize.createCopy(), {0, 880, 700, 20}, 0xff000000)},
        {"a frame at the design size in a window at 70 %",
         designSize.getClippedImage({0, 0, 490, 630}).createCopy()},
        {"a frame at 70 % in a window at the design size",
         filled(designSize.createCopy(), {490, 0, 210, 900}, 0xff000000)},
    };
    for (const auto& [what, image] : notDrawn)
        EXPECT_FALSE(EditorPicture::isDrawn(image)) << what;

    // A 16-bit display gives colours back to its nearest level (0x11 comes back as 0x10), within
    // its step of 255 / 31 on the 0..255 scale: such a picture is drawn at that step, and only
    // there, and what is not drawn stays so.
    const int step16 = 9;
    EXPECT_TRUE(EditorPicture::isDrawn(atSixteenBits(designSize), step16));
    EXPECT_FALSE(EditorPicture::isDrawn(atSixteenBits(designSize)));
    for (const auto& [what, image] : notDrawn)
        EXPECT_FALSE(EditorPicture::isDrawn(atSixteenBits(image), step16)) << what << ", 16 bits";
}

// The display's own depth: the window drawn whole and captured whatever the depth.
TEST_F(EditorCommand, CapturesTheWindowOnDisplaysOf16And24Bits)
{
    for (const auto& [depth, step] : {std::pair{16, 9}, std::pair{24, 1}})
    {
        SCOPED_TRACE(depth);
        screenshot.deleteFile();
        displayServerOptions = "-screen 0 1280x1024x" + std::to_string(depth);
        const auto result = showEditor({"--seconds", "0.1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto image = juce::ImageFileFormat::loadFrom(screenshot);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), 700);
        ASSERT_EQ(image.getHeight(), 900);
        for (const auto& [x, y] : inTheBorder)
            EXPECT_TRUE(
                EditorPicture::shows(image.getPixelAt(static_cast<int>(x), static_cast<int>(y)),
                                     juce::Colour(background), step))
                << "at design " << x << ", " << y;
        EXPECT_GT(shareNear(image, knobDisc, step), 0.01);
        EXPECT_TRUE(EditorPicture::isDrawn(image, step));
    }
}

// An X server without OpenGL (a remote desktop, say): the window is painted in software.
TEST_F(EditorCommand, WithoutOpenGLOnTheDisplayTheWindowIsPaintedInSoftware)
{
    displayServerOptions += " -extension GLX";
    const auto result = showEditor({"--seconds", "0.1"});
    ASSERT_TRUE(result.exited) << "ended by a signal";
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto image = juce::ImageFileFormat::loadFrom(screenshot);
    ASSERT_TRUE(image.isValid());
    EXPECT_TRUE(EditorPicture::isDrawn(image));
    EXPECT_GT(shareOf(image, knobDisc), 0.01);
}

// Without a working OpenGL driver the plug-in never draws: a one-line error, no black picture.
TEST_F(EditorCommand, AWindowThatNeverDrawsIsAnErrorNotABlackPicture)
{
    // The screenshot's folder: what it holds, hidden files included.
    const auto scratchFiles = [this]
    { return scratch.findChildFiles(juce::File::findFilesAndDirectories, false); };
    const auto before = scratchFiles();
    const auto result = showEditor({"--seconds", "0.1"}, {"GALLIUM_DRIVER=none"});

    ASSERT_TRUE(result.exited) << "ended by a signal";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty()) << result.out;
    // Mesa's own lines say why OpenGL failed; the host's is one.
    juce::StringArray hostLines;
    for (const auto& line : juce::StringArray::fromLines(result.err.trimEnd()))
        if (line.startsWith("talvoreen-host: "))
            hostLines.add(line);
    EXPECT_EQ(hostLines,
              juce::StringArray{
                  "talvoreen-host: the plug-in's editor did not draw its window within 20 s"})
        << result.err;
    EXPECT_EQ(scratchFiles(), before) << "no picture, not even a temporary one";
    EXPECT_EQ(temporary.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}
