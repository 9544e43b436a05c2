#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread: JUCE's own threads (its timer thread, for one) may allocate meanwhile.
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void AllocationCounter::start()
{
    allocations = 0;
    counting = true;
}

long AllocationCounter::stop()
{
    counting = false;
    return allocations;
}

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
// The library declares the sized forms only when the compiler has sized deallocation on.
#ifndef __cpp_sized_deallocation
void operator delete(void* p, std::size_t) noexcept;
void operator delete[](void* p, std::size_t) noexcept;
#endif
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
