#pragma once

#include "SavedStateCheck.h"
#include "TalvoreenPluginAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Plays a session of host calls, read from bytes, on a fresh processor: set-ups at any rate
// (refused ones too) and block size, layout changes, blocks of 0 to 8192 samples with NaN,
// infinities, denormals and huge values among the audio, fewer or more channels than the layout
// has, every host parameter and every modulation slot, bypass, freeze, clear, buffer resizes, saves
// and restores (truncated ones too) between blocks, release and set-up again. Every block must
// allocate nothing and give finite output wherever its input was finite, and the state saved at
// the end must restore the same values elsewhere. Needs JUCE's message thread.
class HostileSession
{
public:
    HostileSession();

    // What went wrong in the session these bytes describe, or an empty string.
    std::string run(const std::uint8_t* data, std::size_t size);

    // A session is a list of steps. Each starts with a byte whose remainder by 16 says what the
    // host does; the bytes after it, as listed, say how (u16: two bytes, high first; u32: four,
    // low first). Bytes past the end read as 0.
    enum Step : std::uint8_t
    {
        prepare = 0,              // rate index, announced block size index
        changeLayout = 1,         // layout index
        process = 2,              // (also 3, 4) audio kinds, density, seed u32, size byte [, u16]
        processOtherChannels = 5, // even: one channel fewer, odd: two more; then as process
        processBypassed = 6,      // as process, through processBlockBypassed
        setParameter = 7,         // (also 8) u16 index, u16 normalised value
        setSlot = 9,              // slot, target byte [, u16 target], kind, index, u16 amount, flag
        setBypass = 10,           // even: off, odd: on
        setFreeze = 11,           // even: off, odd: on
        request = 12,             // bit 0 clear, bit 2 trigger, bit 4 reset (randomizer bit 1, 3)
        resizeBuffer = 13,        // u16 normalised buffer size
        saveAndRestore = 14,      // choice, [u16 cut]
        release = 15,
    };

    static constexpr int maxChannels = 4;
    static constexpr int maxBlockSize = 8192;
    // Samples processed per session at most, so that every session runs in well under a second;
    // fewer at rates low enough for control ticks to count.
    static constexpr int maxSessionWork = 16384;
    // Magnitudes up to here pass every gain of the plug-in, 600 grains and thousands of passes of
    // a fed-back loop without overflowing. Above it an input may rightly overflow downstream, so
    // the output is no longer expected finite for the rest of the session.
    static constexpr float largestCarried = 1.0e20f;

private:
    juce::AudioBuffer<float> buffer{maxChannels, maxBlockSize};
    std::vector<float> input;
    SavedStateCheck savedStateCheck;
};
