// talvoreen-host editor: the plug-in's own window, opened through VST3 hosting on the X display
// while audio streams through the plug-in, captured as it shows there.
#include "Commands.h"
#include "EditorPicture.h"
#include "EditorWindow.h"
#include "InputAudio.h"
#include "PluginSetup.h"
#include "RealtimePlayback.h"
#include "ScaleOverride.h"
#include "XScreen.h"

#include <iostream>

using namespace CommandLine;

namespace
{
// How long the window may take to show on the display before the command gives up.
constexpr int appearanceTimeoutMs = 10000;
// The plug-in's first frame takes a second at most on a busy machine under the sanitizers.
constexpr int drawingTimeoutMs = 20000;

// Runs the message loop until `done` holds or `timeoutMs` have passed; gives `done`'s last answer.
template <typename Condition> bool dispatchUntil(Condition done, int timeoutMs)
{
    // The millisecond counter is read once for the deadline; the loop compares against it after
    // each slice.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        // On timeout `done` is asked once more, so a state reached during the last slice still
        // counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        // Short slices keep the condition polled while window and paint messages are handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}

void dispatchFor(double seconds)
{
    // Unlike sleeping, this keeps the message loop running for the whole time, so the editor goes
    // on updating while audio plays. Each slice lasts the time left, but at least 1 ms.
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end;
         now = juce::Time::getMillisecondCounterHiRes())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(
            juce::jmax(1, static_cast<int>(end - now)));
}

// Without --in, the phrase plays at 48000 Hz for `seconds` plus both timeouts, 3 + 10 + 20 = 33 s
// by default, so it still sounds when the capture ends.
std::unique_ptr<InputAudio> openInput(const Arguments& parsed, double seconds, juce::String& error)
{
    if (parsed.has("--in"))
        return InputAudio::openFile(fileArgument(parsed.value("--in")), error);
    // Long enough to be still playing when the window is captured.
    return InputAudio::phrase(48000.0, seconds + (appearanceTimeoutMs + drawingTimeoutMs) / 1000.0);
}

// Opens the plug-in's editor in a window of its own, lets it show for `seconds` and captures it
// once it has drawn.
std::optional<juce::Image> showAndCapture(juce::AudioPluginInstance& plugin, const XScreen& screen,
                                          double seconds, juce::String& error)
{
    // The editor is owned here until the window takes it; a plug-in without one ends the command.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return std::nullopt;
    }

    EditorWindow window(plugin.getName(), std::move(editor));
    // Polled until the display reports the window as embedded there, or the appearance timeout
    // passes.
    const auto shown = [&] { return screen.showsEmbeddedWindow(window.getNativeWindow()); };
    if (!dispatchUntil(shown, appearanceTimeoutMs))
    {
        error = "the plug-in's editor did not appear on the display";
        return std::nullopt;
    }

    dispatchFor(seconds);

    // What the display shows there is the plug-in's drawing only once it has drawn a frame.
    std::optional<XScreen::Picture> picture;
    // Waiting stops on a failed capture, with `error` set by `capture`, as well as on a drawn
    // picture; the two cases are told apart below.
    const auto captured = [&]
    {
        picture = screen.capture(window.getNativeWindow(), error);
        return !picture || EditorPicture::isDrawn(picture->image, picture->colourStep);
    };
    const bool drawn = dispatchUntil(captured, drawingTimeoutMs);
    // No picture means the last capture attempt failed, whether or not earlier ones worked.
    if (!picture)
    {
        error = "cannot capture the editor's window: " + error;
        return std::nullopt;
    }
    if (!drawn)
    {
        error = "the plug-in's editor did not draw its window within " +
                number(drawingTimeoutMs / 1000.0) + " s";
        return std::nullopt;
    }
    return picture->image;
}

bool writePng(const juce::Image& image, const juce::File& file, juce::String& error)
{
    // The PNG goes to a hidden temporary file that replaces the target only when fully written and
    // flushed, so a failure leaves no half-written screenshot.
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    auto stream = temporary.getFile().createOutputStream();
    bool written = stream != nullptr && juce::PNGImageFormat().writeImageToStream(image, *stream);
    if (written)
    {
        stream->flush();
        written = stream->getStatus().wasOk();
    }
    // The stream is closed before the temporary file is moved over the target.
    stream.reset();
    if (!written || !temporary.overwriteTargetFileWithTemporary())
    {
        error = file.getFullPathName() + ": cannot be written";
        return false;
    }
    return true;
}
} // namespace

int editorCommand(const juce::StringArray& args)
{
    // The editor command takes no flags, only options.
    const Syntax syntax{{},
                        {"--screenshot", "--scale", "--set", "--in", "--seconds", "--block-size",
                         "--state-in", "--state-out"},
                        {"--set"},
                        {"--screenshot OUTPUT.png"}};
    Arguments parsed;
    juce::String error;
    if (!parseCommand("editor", args, syntax, parsed, error))
        return fail(exitUsage, error);

    const auto scale = numberOption(parsed, "--scale", 0, 50, 200, true, error);
    const auto seconds = numberOption(parsed, "--seconds", 3, 0.1, 600, false, error);
    const auto blockFrames = blockSizeOption(parsed, error);
    if (!scale || !seconds || !blockFrames)
        return fail(exitUsage, "editor: " + error);
    const int blockSize = static_cast<int>(*blockFrames);

    // Output paths are checked before the display is opened and the plug-in loaded, so an
    // unwritable path fails at once.
    if (!checkOutputs(parsed, {"--screenshot", "--state-out"}, error))
        return fail(exitFailure, error);
    const auto screenshot = fileArgument(parsed.value("--screenshot"));

    // The X display is needed before anything is loaded; without it the command ends.
    const auto screen = XScreen::open(error);
    if (screen == nullptr)
        return fail(exitFailure, error);

    std::unique_ptr<ScaleOverride> scaleOverride;
    // The scale override exists only with --scale and lives for the whole command, until after the
    // capture.
    if (parsed.has("--scale"))
    {
        scaleOverride = ScaleOverride::create(static_cast<int>(*scale), error);
        if (scaleOverride == nullptr)
            return fail(exitFailure, error);
    }

    // The input comes before the plug-in because its sample rate is the one the plug-in is loaded
    // and prepared at.
    auto input = openInput(parsed, *seconds, error);
    if (input == nullptr)
        return fail(exitFailure, error);

    auto plugin = PluginSetup::load(parsed, input->getSampleRate(), blockSize, error);
    if (plugin == nullptr)
        return fail(exitFailure, error);
    if (!PluginSetup::useStereo(*plugin, error))
        return fail(exitFailure, error);
    // A bad --set is reported as a usage error, unlike the load failures above.
    if (!PluginSetup::applySettings(*plugin, parsed, error))
        return fail(exitUsage, "editor: " + error);

    // A truncated input file only warns; its missing frames play as silence.
    if (const auto note = input->cutShortNote(); note.isNotEmpty())
        warn(note);
    // The plug-in runs in real time here, prepared before playback starts feeding it blocks.
    plugin->setNonRealtime(false);
    plugin->prepareToPlay(input->getSampleRate(), blockSize);
    RealtimePlayback playback(*plugin, *input, blockSize);
    playback.start();

    // The capture happens while playback keeps audio flowing through the plug-in.
    const auto image = showAndCapture(*plugin, *screen, *seconds, error);
    // Playback stops before resources are released, so no block is processed after release.
    playback.stop();
    plugin->releaseResources();
    if (!image)
        return fail(exitFailure, error);
    // The message names the --in file; the built-in phrase's read always succeeds.
    if (playback.inputFailed())
        return fail(exitFailure,
                    fileArgument(parsed.value("--in")).getFullPathName() + ": cannot be read");
    // The state is saved only after the screenshot is written.
    if (!writePng(*image, screenshot, error) || !PluginSetup::saveState(*plugin, parsed, error))
        return fail(exitFailure, error);

    std::cout << screenshot.getFullPathName() << ": " << image->getWidth() << " x "
              << image->getHeight() << " pixels" << std::endl;
    return 0;
}
