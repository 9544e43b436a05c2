#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

struct _XDisplay;

// A DAW's frame for plug-in views on the X display: a window of the host's for each view attached,
// sized as the view asks, and the host's run loop, the same for every view, which serves the file
// descriptors that plug-ins register with it on the caller's thread (the host's GUI thread). It
// counts the event handlers registered and the references the plug-in holds on it.
class HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    // Connects to the display that DISPLAY names.
    HostFrame();
    ~HostFrame();

    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    bool isConnected() const { return display != nullptr; }

    // Opens a window at `left` on the screen and attaches `view` to it.
    bool attach(Steinberg::IPlugView& view, int left);
    // Takes `view` away as a host closing its window does: removed(), then the frame cleared; or
    // the frame cleared first, as some hosts do. Then closes the window.
    void remove(Steinberg::IPlugView& view, bool clearFrameFirst);

    // The registered pairs of event handler and file descriptor, and the descriptors among them.
    size_t registrations() const { return handlers.size(); }
    std::set<Steinberg::Linux::FileDescriptor> descriptors() const;

    // Serves the registered descriptors, calling each readable one's handlers, until `done` holds
    // or `timeoutMs` have passed; gives `done`'s last answer.
    bool serveUntil(const std::function<bool()>& done, int timeoutMs);

    // The size of the view's window, and the colour (0xRRGGBB) the display shows at x, y in it.
    std::pair<int, int> size(Steinberg::IPlugView& view) const;
    uint32_t pixelAt(Steinberg::IPlugView& view, int x, int y) const;
    // Unmaps the view's window and maps it again: what the plug-in drew there is gone until it
    // paints again.
    void hideAndShow(Steinberg::IPlugView& view);
    // A right click at x, y of the view's window, sent to the plug-in's window there.
    void rightClick(Steinberg::IPlugView& view, int x, int y);

    // References the plug-in holds on the frame or its run loop.
    int heldReferences() const { return references; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API registerEventHandler(
        Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API
    unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval) override;
    Steinberg::tresult PLUGIN_API
    unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    void serve(int waitMs);
    unsigned long windowOf(Steinberg::IPlugView& view) const;

    _XDisplay* display = nullptr;
    std::map<Steinberg::IPlugView*, unsigned long> windows;
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>>
        handlers;
    int references = 0;
};
