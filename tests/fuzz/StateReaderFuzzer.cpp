// libFuzzer entry: any bytes read as a saved state by the state reader alone. A crash, a sanitizer
// report, a leak, a timeout or a broken check (reported here by aborting) is a finding.
#include "StateReaderCheck.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
StateReaderCheck* readerCheck = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never torn down: at exit, JUCE's own statics would already be gone.
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    readerCheck = new StateReaderCheck();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto problem = readerCheck->check(data, size);
    if (!problem.empty())
    {
        std::fprintf(stderr, "state reader: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
