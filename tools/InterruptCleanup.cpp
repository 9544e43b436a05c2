#include "InterruptCleanup.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{
// What the handler may touch: plain memory, prepared before it is installed.
char pathToRemove[PATH_MAX];
volatile std::sig_atomic_t armed = 0;

void removeAndEnd(int signal)
{
    if (armed != 0)
        unlink(pathToRemove);
    // The handler was reset to the default action on entry and does not block its own signal.
    raise(signal);
}
} // namespace

InterruptCleanup::InterruptCleanup(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= sizeof(pathToRemove))
        return;
    std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
    armed = 1;

    struct sigaction action
    {
    };
    action.sa_handler = removeAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (auto& h : handled)
    {
        if (sigaction(h.signal, nullptr, &h.previous) != 0 || h.previous.sa_handler == SIG_IGN)
            continue;
        h.installed = sigaction(h.signal, &action, nullptr) == 0;
    }
}

InterruptCleanup::~InterruptCleanup()
{
    for (auto& h : handled)
        if (h.installed)
            sigaction(h.signal, &h.previous, nullptr);
    armed = 0;
}
