/*
 * Steps one stream by one output sample: the template takes the head before it moves, and every
 * interval samples a grain is due if the stream is enabled.
 */
#include "StreamState.h"

bool StreamState::advance() noexcept
{
    grainTemplate.position = static_cast<std::int64_t>(readHead);
    grainTemplate.length = length;
    grainTemplate.speed = signedRate;
    grainTemplate.channelMix = channelMix;
    grainTemplate.pan = pan;
    grainTemplate.gain = gain;

    readHead = readHead + static_cast<double>(increment);

    counter = counter + 1;
    if (counter < interval)
        return false;

    counter = 0;
    return enabled;
}
