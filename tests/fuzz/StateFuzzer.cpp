// libFuzzer entry: any bytes as a saved state. A crash, a sanitizer report, a leak, a timeout or a
// broken round trip (reported here by aborting) is a finding.
#include "StateRoundTrip.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
StateRoundTrip* roundTrip = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // JUCE stays up for the whole run, with this thread as its message thread. Neither it nor
    // the processors are ever torn down: at exit, JUCE's own statics would already be gone.
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    roundTrip = new StateRoundTrip();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto problem = roundTrip->check(data, size);
    if (!problem.empty())
    {
        std::fprintf(stderr, "state round trip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
