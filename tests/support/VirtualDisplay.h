#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// An X server of the test program's own (Xvfb, 1920 x 1080 at 24 bits), for tests that open
// windows in their own process: started by the constructor (on the main thread), named in DISPLAY
// while it lives, ended by the destructor or, should the program crash, with the program. Tests
// running side by side each get a display of their own. No JUCE here: the VST3 module tests use
// it too.
class VirtualDisplay
{
public:
    // `serverOptions` go to Xvfb as well, e.g. {"-extension", "GLX"} for a display without OpenGL.
    explicit VirtualDisplay(const std::vector<std::string>& serverOptions = {});
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Why there is no display; empty once the server accepts connections.
    const std::string& error() const { return failure; }

private:
    // Starts Xvfb on display `number`; false when it cannot have it or does not come up in time.
    bool start(int number, const std::vector<std::string>& serverOptions,
               std::chrono::steady_clock::time_point giveUpAt);

    pid_t server = 0;
    std::optional<std::string> displayBefore;
    std::string failure;
};
