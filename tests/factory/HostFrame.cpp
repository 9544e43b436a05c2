/*
 * Implements the test host's plug-in frame on X11. attach opens a window for each view and passes
 * its id to the plug-in, while remove and the destructor close those windows. serveUntil polls the
 * file descriptors that plug-ins registered and calls their handlers on this thread. The windows
 * map, keyed by view, backs every per-view helper; all of them except resizeView go through
 * windowOf, whose map::at throws for a view that was never attached.
 */
#include "HostFrame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

using namespace Steinberg;

namespace
{
// JUCE's plug-ins read and set properties under atoms they only look up, which nothing has made
// on a bare display: errors that a DAW's toolkit takes in its stride, and Xlib's default handler
// would end the program for.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// XOpenDisplay(nullptr) uses DISPLAY. If it fails, display stays null, and only the destructor
// checks for that.
HostFrame::HostFrame() : display(XOpenDisplay(nullptr))
{
    // Xlib keeps one error handler per process, so this one replaces any earlier handler for every
    // display.
    XSetErrorHandler(ignoreError);
}

HostFrame::~HostFrame()
{
    if (display == nullptr)
        return;
    for (const auto& [view, window] : windows)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
}

bool HostFrame::attach(IPlugView& view, int left)
{
    const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), left, 0, 100, 100,
                                            0, BlackPixel(display, DefaultScreen(display)),
                                            BlackPixel(display, DefaultScreen(display)));
    XMapWindow(display, window);
    // XSync waits until the server has created and mapped the window before the plug-in gets its
    // id and embeds into it.
    XSync(display, False);
    // The window is recorded before setFrame, so a resizeView that the plug-in makes from setFrame
    // or attached can find it.
    windows[&view] = window;
    // If setFrame fails, attached is never called, but the window stays recorded for remove and
    // the destructor.
    return view.setFrame(this) == kResultOk &&
           view.attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) ==
               kResultTrue;
}

void HostFrame::remove(IPlugView& view, bool clearFrameFirst)
{
    // true gives setFrame(nullptr) and then removed(); false gives removed() and then
    // setFrame(nullptr).
    if (clearFrameFirst)
        view.setFrame(nullptr);
    view.removed();
    if (!clearFrameFirst)
        view.setFrame(nullptr);

    // The window is destroyed only after the plug-in has let go of it.
    XDestroyWindow(display, windowOf(view));
    XSync(display, False);
    windows.erase(&view);
}

std::set<Linux::FileDescriptor> HostFrame::descriptors() const
{
    // A set, so a descriptor that several handlers registered is polled only once.
    std::set<Linux::FileDescriptor> result;
    for (const auto& entry : handlers)
        result.insert(entry.second);
    return result;
}

bool HostFrame::serveUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The deadline uses steady_clock, so changes to the wall clock cannot stretch or cut the wait.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done())
    {
        // On timeout, done is asked once more, so a condition met by the last serve still counts.
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return done();
        // Each pass waits at most 20 ms for input, so the deadline is checked about that often.
        serve(20);
    }
    return true;
}

void HostFrame::serve(int waitMs)
{
    std::vector<pollfd> polled;
    for (const auto fd : descriptors())
        polled.push_back({fd, POLLIN, 0});
    // On a timeout (0) or an error (-1) no handler is called. With nothing registered, poll just
    // sleeps for waitMs.
    if (poll(polled.data(), polled.size(), waitMs) <= 0)
        return;

    for (const auto& descriptor : polled)
    {
        if (descriptor.revents == 0)
            continue;
        // A handler may register and unregister while it runs: each pair is called only while
        // it is still registered.
        const auto registered = handlers;
        // A pair registered twice is called twice, once for each copy.
        for (const auto& entry : registered)
            if (entry.second == descriptor.fd &&
                std::find(handlers.begin(), handlers.end(), entry) != handlers.end())
                entry.first->onFDIsSet(descriptor.fd);
    }
}

std::pair<int, int> HostFrame::size(IPlugView& view) const
{
    // Zero-initialised, so a failed query reports a size of 0 by 0.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, windowOf(view), &attributes);
    return {attributes.width, attributes.height};
}

uint32_t HostFrame::pixelAt(IPlugView& view, int x, int y) const
{
    XImage* image = XGetImage(display, windowOf(view), x, y, 1, 1, AllPlanes, ZPixmap);
    // If the server gives no image, the pixel reads as 0.
    if (image == nullptr)
        return 0;
    // Only the low 24 bits are kept.
    const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffffu;
    XDestroyImage(image);
    return pixel;
}

void HostFrame::hideAndShow(IPlugView& view)
{
    // Both requests wait in Xlib's queue until the XSync, which sends them and waits until the
    // server has processed them.
    XUnmapWindow(display, windowOf(view));
    XMapWindow(display, windowOf(view));
    XSync(display, False);
}

void HostFrame::rightClick(IPlugView& view, int x, int y)
{
    // The deepest window at x, y: the plug-in's own, inside the host's.
    const auto hostWindow = windowOf(view);
    Window target = hostWindow;
    int targetX = x, targetY = y;
    Window child = None;
    // Translating into the host window itself reports, in child, the top-level child that contains
    // x, y.
    XTranslateCoordinates(display, hostWindow, hostWindow, x, y, &targetX, &targetY, &child);
    // Each pass goes one level deeper and takes x, y relative to the new target, until no child
    // contains the point.
    while (child != None)
    {
        target = child;
        XTranslateCoordinates(display, hostWindow, target, x, y, &targetX, &targetY, &child);
    }
    int rootX = 0, rootY = 0;
    Window unused = None;
    XTranslateCoordinates(display, hostWindow, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &unused);

    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = display;
    event.xbutton.window = target;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = targetX;
    event.xbutton.y = targetY;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    event.xbutton.button = Button3;
    event.xbutton.same_screen = True;
    // XSendEvent reaches only clients that select ButtonPressMask on target, and it marks the
    // event as sent.
    XSendEvent(display, target, False, ButtonPressMask, &event);
    event.xbutton.type = ButtonRelease;
    // The release carries Button3Mask in state, the button held just before the release.
    event.xbutton.state = Button3Mask;
    XSendEvent(display, target, False, ButtonReleaseMask, &event);
    XSync(display, False);
}

tresult PLUGIN_API HostFrame::queryInterface(const TUID iid, void** object)
{
    // IPlugFrame and FUnknown share one base pointer. IRunLoop is a separate base, so it gets its
    // own cast.
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame_iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown_iid))
        *object = static_cast<IPlugFrame*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid))
        *object = static_cast<Linux::IRunLoop*>(this);
    else
    {
        *object = nullptr;
        return kNoInterface;
    }
    // Every successful query adds one reference, which heldReferences reports until the plug-in
    // releases it.
    addRef();
    return kResultOk;
}

// The test owns the frame: references are only counted.
uint32 PLUGIN_API HostFrame::addRef()
{
    // The count never deletes the frame, whatever value it reaches.
    return static_cast<uint32>(++references);
}

uint32 PLUGIN_API HostFrame::release()
{
    return static_cast<uint32>(--references);
}

tresult PLUGIN_API HostFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    // Unknown views are rejected before windows.at could throw.
    if (view == nullptr || newSize == nullptr || windows.count(view) == 0)
        return kInvalidArgument;
    XResizeWindow(display, windows.at(view), static_cast<unsigned>(newSize->getWidth()),
                  static_cast<unsigned>(newSize->getHeight()));
    XSync(display, False);
    // The window is resized and synced first, and the view's onSize result goes back to the
    // plug-in.
    return view->onSize(newSize);
}

tresult PLUGIN_API HostFrame::registerEventHandler(Linux::IEventHandler* handler,
                                                   Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // Duplicates are kept, so registering the same pair twice adds a second entry.
    handlers.emplace_back(handler, fd);
    return kResultTrue;
}

tresult PLUGIN_API HostFrame::unregisterEventHandler(Linux::IEventHandler* handler)
{
    // Every pair of this handler is removed, whatever its descriptor. An unknown handler leaves
    // the list as it was and still gets kResultTrue.
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [handler](const auto& entry) { return entry.first == handler; }),
                   handlers.end());
    return kResultTrue;
}

// JUCE's plug-ins ask for no timers.
tresult PLUGIN_API HostFrame::registerTimer(Linux::ITimerHandler*, Linux::TimerInterval)
{
    return kNotImplemented;
}

tresult PLUGIN_API HostFrame::unregisterTimer(Linux::ITimerHandler*)
{
    return kNotImplemented;
}

unsigned long HostFrame::windowOf(IPlugView& view) const
{
    // Throws std::out_of_range for a view that was never attached or has already been removed.
    return windows.at(&view);
}
