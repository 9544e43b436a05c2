// libFuzzer target: any bytes read as a saved state by the state reader alone.
#include "FuzzEntry.h"
#include "StateReaderCheck.h"

namespace
{
FuzzEntry<StateReaderCheck> entry("state reader", &StateReaderCheck::check);
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return entry.initialise();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return entry.testOne(data, size);
}
