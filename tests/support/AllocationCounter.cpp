#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define TALVOREEN_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALVOREEN_SANITIZER_HEAP 1
#endif

#ifdef TALVOREEN_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <cerrno>
#include <malloc.h>
#endif

namespace
{
// Per thread: JUCE's own threads (its timer thread, for one) may allocate meanwhile.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long long heldBytes = 0;
thread_local long long peakHeldBytes = 0;

void tookFromHeap(std::size_t bytes)
{
    if (!counting)
        return;
    heldBytes += static_cast<long long>(bytes);
    peakHeldBytes = std::max(peakHeldBytes, heldBytes);
}

void gaveBackToHeap(std::size_t bytes)
{
    if (counting)
        heldBytes -= static_cast<long long>(bytes);
}

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The heap is watched where every allocation passes, JUCE's own blocks and arrays included,
// which take memory with malloc and realloc rather than operator new.
#ifdef TALVOREEN_SANITIZER_HEAP
// The sanitizer owns malloc; it tells its hooks of every allocation and free.
namespace
{
void onMalloc(const volatile void*, std::size_t size)
{
    tookFromHeap(size);
}

void onFree(const volatile void* p)
{
    if (counting && p != nullptr && __sanitizer_get_ownership(p) != 0)
        gaveBackToHeap(__sanitizer_get_allocated_size(p));
}

[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#else
// The C library's own allocator, under its exported names, with the usable size of every block
// counted when it is taken and when it is given back.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* p);
}

namespace
{
void* took(void* p)
{
    if (counting && p != nullptr)
        tookFromHeap(malloc_usable_size(p));
    return p;
}

void givingBack(void* p)
{
    if (counting && p != nullptr)
        gaveBackToHeap(malloc_usable_size(p));
}
} // namespace

extern "C"
{
    void* malloc(std::size_t size) noexcept
    {
        return took(__libc_malloc(size));
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        return took(__libc_calloc(count, size));
    }

    void* realloc(void* old, std::size_t size) noexcept
    {
        const auto oldBytes = counting && old != nullptr ? malloc_usable_size(old) : 0;
        void* p = __libc_realloc(old, size);
        if (p != nullptr || size == 0)
            gaveBackToHeap(oldBytes);
        return took(p);
    }

    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        return took(__libc_memalign(alignment, size));
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        return took(__libc_memalign(alignment, size));
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = took(__libc_memalign(alignment, size));
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free(void* p) noexcept
    {
        givingBack(p);
        __libc_free(p);
    }
}
#endif

void AllocationCounter::start()
{
    allocations = 0;
    heldBytes = 0;
    peakHeldBytes = 0;
    counting = true;
}

long AllocationCounter::stop()
{
    counting = false;
    return allocations;
}

long long AllocationCounter::peakBytes()
{
    return peakHeldBytes;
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
