#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

// Removes a file if the program is interrupted (SIGINT) or asked to end (SIGTERM) while this
// lives, then lets the signal end the program as it would have without it, so that the exit
// status stays the signal's. Meant for the temporary file of a long render, which would otherwise
// stay behind, hidden, after every interrupted run. A signal the program was started ignoring
// stays ignored. One at a time.
class InterruptCleanup
{
public:
    explicit InterruptCleanup(const juce::File& file);
    ~InterruptCleanup();

private:
    struct Handled
    {
        int signal;
        bool installed = false;
        struct sigaction previous
        {
        };
    };
    Handled handled[2] = {{SIGINT}, {SIGTERM}};

    JUCE_DECLARE_NON_COPYABLE(InterruptCleanup)
};
