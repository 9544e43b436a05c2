// Two instances of the plug-in in one host, both windows open, as on two tracks of a DAW, hosted
// by the host program's own code on an X display of the test's own. JUCE's VST3 hosting hands
// every plug-in view the same run loop, as DAWs do.
#include "BuiltBundle.h"
#include "BundleLoader.h"
#include "EditorPicture.h"
#include "EditorWindow.h"
#include "InputAudio.h"
#include "MessageLoop.h"
#include "RealtimePlayback.h"
#include "VirtualDisplay.h"
#include "XScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
// A window's first paint takes a second at most on a busy machine under the sanitizers; a live
// window repaints its display every 16 ms.
constexpr juce::uint32 timeoutMs = 20000;

bool dispatchUntil(const std::function<bool()>& done)
{
    return testing_support::dispatchMessagesUntil(done, timeoutMs);
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(first.getLinePointer(y), second.getLinePointer(y),
                        static_cast<size_t>(a.getWidth() * first.pixelStride)) != 0)
            return false;
    return true;
}

// The X server, for the whole program: it has to outlive JUCE's connection to it, which closes
// when JUCE shuts down at the end of main(). Without OpenGL on it the plug-in paints on the
// message thread, which here only the host's run loop drives.
const VirtualDisplay& virtualDisplay()
{
    static const VirtualDisplay display({"-extension", "GLX"});
    return display;
}
} // namespace

// Closing one window leaves the other live: it goes on drawing the loop as audio streams through
// its instance.
TEST(PluginWindows, ClosingOneLeavesTheOtherLive)
{
    ASSERT_TRUE(virtualDisplay().error().empty()) << virtualDisplay().error();
    juce::String error;
    const auto screen = XScreen::open(error);
    ASSERT_NE(screen, nullptr) << error;

    auto first = BundleLoader::load(builtBundle(), error);
    ASSERT_NE(first, nullptr) << error;
    auto second = BundleLoader::load(builtBundle(), error);
    ASSERT_NE(second, nullptr) << error;
    first->prepareToPlay(48000.0, 512);
    const auto input = InputAudio::phrase(48000.0, 120.0);
    RealtimePlayback playback(*first, *input, 512);
    playback.start();

    const auto open = [](juce::AudioPluginInstance& plugin, int left)
    {
        auto window = std::make_unique<EditorWindow>(
            "Talvoreen",
            std::unique_ptr<juce::AudioProcessorEditor>(plugin.createEditorIfNeeded()));
        window->setTopLeftPosition(left, 0);
        return window;
    };
    auto firstWindow = open(*first, 0);
    auto secondWindow = open(*second, 720);

    const auto drawn = [&](const EditorWindow& window)
    {
        const auto picture = screen->capture(window.getNativeWindow(), error);
        return picture && EditorPicture::isDrawn(picture->image, picture->colourStep);
    };
    ASSERT_TRUE(dispatchUntil([&] { return drawn(*firstWindow) && drawn(*secondWindow); }))
        << error;

    // A live window's picture changes with every paint of the loop's display.
    const auto changes = [&]
    {
        const auto before = screen->capture(firstWindow->getNativeWindow(), error);
        return before && dispatchUntil(
                             [&]
                             {
                                 const auto picture =
                                     screen->capture(firstWindow->getNativeWindow(), error);
                                 return picture && !samePixels(picture->image, before->image);
                             });
    };
    ASSERT_TRUE(changes()) << "the window does not move with both open " << error;

    secondWindow.reset();
    EXPECT_TRUE(changes()) << "the window froze when the other one closed " << error;

    firstWindow.reset();
    playback.stop();
    first->releaseResources();
}
