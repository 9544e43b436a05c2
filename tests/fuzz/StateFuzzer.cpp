// libFuzzer target: any bytes as a saved state, restored, processed, saved and restored again.
#include "FuzzEntry.h"
#include "StateRoundTrip.h"

namespace
{
FuzzEntry<StateRoundTrip> entry("state round trip", &StateRoundTrip::check);
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return entry.initialise();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return entry.testOne(data, size);
}
