// libFuzzer target: any bytes as a session of host calls on a fresh processor.
#include "FuzzEntry.h"
#include "HostileSession.h"

namespace
{
FuzzEntry<HostileSession> entry("hostile session", &HostileSession::run);
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return entry.initialise();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return entry.testOne(data, size);
}
