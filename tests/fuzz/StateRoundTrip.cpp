/*
 * Checks that restoring arbitrary bytes as a saved state stays within its memory bound, leaves the
 * processor producing finite audio, and saves a state that passes SavedStateCheck. The constructor
 * prepares the processor for 64-sample blocks at 8000 Hz, keeps its first save as the known state
 * and measures a bare-root restore as the memory baseline. Each check restores that known state,
 * then the input under measurement, processes one sine block and checks the save, delivering
 * queued messages before returning.
 */
#include "StateRoundTrip.h"

#include "RestoreMemory.h"

#include <cmath>
#include <limits>

StateRoundTrip::StateRoundTrip()
{
    processor.prepareToPlay(8000.0, buffer.getNumSamples());
    processor.getStateInformation(knownState);
    processor.setStateInformation(knownState.getData(), (int)knownState.getSize());
    bareRootPeak = restore_memory::peakOf(
        [&] {
            processor.setStateInformation(restore_memory::bareRoot,
                                          (int)restore_memory::bareRootSize);
        });
    deliverPendingMessages();
}

std::string StateRoundTrip::check(const std::uint8_t* data, std::size_t size)
{
    // setStateInformation takes an int size, so an oversized block is cut to INT_MAX bytes, while
    // the memory bound still uses the full size.
    const auto sizeInBytes = (int)std::min<std::size_t>(size, std::numeric_limits<int>::max());
    // Resetting first keeps an earlier input's settings from reaching this one.
    processor.setStateInformation(knownState.getData(), (int)knownState.getSize());
    const auto peak =
        restore_memory::peakOf([&] { processor.setStateInformation(data, sizeInBytes); });
    if (const auto problem = restore_memory::problem(peak, bareRootPeak, size); !problem.empty())
    {
        // Messages the restore queued are delivered on this early return too, so none carry over
        // into the next input.
        deliverPendingMessages();
        return problem;
    }

    // Refilled for every input because processBlock writes its output into this buffer; sample n
    // of channel c is sin(0.1 * (n + c)), so the two channels differ by one step.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample(c, n, std::sin(0.1f * float(n + c)));
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    std::string problem;
    // The channel loop also tests problem.empty(), so the first non-finite sample ends both loops.
    for (int c = 0; c < buffer.getNumChannels() && problem.empty(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (!std::isfinite(buffer.getSample(c, n)))
            {
                problem = "non-finite output";
                break;
            }
    if (problem.empty())
        problem = savedStateCheck.check(processor);
    deliverPendingMessages();
    return problem;
}
