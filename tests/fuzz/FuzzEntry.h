#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// libFuzzer's two entry points over one check: JUCE starts once, with this thread as its message
// thread, the check is made once, and any problem it reports ends the run as a finding (as do a
// crash, a sanitizer report, a leak or a timeout). Neither is ever torn down: at exit, JUCE's own
// statics would already be gone.
template <typename Check> class FuzzEntry
{
public:
    using Method = std::string (Check::*)(const std::uint8_t*, std::size_t);

    FuzzEntry(const char* nameToReport, Method methodToRun)
        : name(nameToReport), method(methodToRun)
    {
    }

    int initialise()
    {
        juceRunning = new juce::ScopedJuceInitialiser_GUI();
        check = new Check();
        return 0;
    }

    int testOne(const std::uint8_t* data, std::size_t size)
    {
        const auto problem = (check->*method)(data, size);
        if (!problem.empty())
        {
            std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
            std::abort();
        }
        return 0;
    }

private:
    const char* name;
    Method method;
    // Held only so that they stay reachable for the leak check.
    juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
    Check* check = nullptr;
};
