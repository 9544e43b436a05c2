// libFuzzer entry: any bytes as a session of host calls on a fresh processor. A crash, a sanitizer
// report, a leak, a timeout or a broken check (reported here by aborting) is a finding.
#include "HostileSession.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
HostileSession* session = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never torn down: at exit, JUCE's own statics would already be gone.
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    session = new HostileSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto problem = session->run(data, size);
    if (!problem.empty())
    {
        std::fprintf(stderr, "hostile session: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
