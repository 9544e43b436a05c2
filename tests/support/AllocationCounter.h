#pragma once

// Counts the allocations a thread makes through operator new while it counts, and the heap
// memory that thread takes meanwhile. A program that links AllocationCounter.cpp has its global
// operator new and delete replaced for this, and its malloc and free watched.
class AllocationCounter
{
public:
    // Starts counting this thread's allocations and heap bytes from zero.
    static void start();
    // Stops counting and returns the allocations this thread made since start().
    static long stop();
    // The most heap memory, in bytes, that this thread had taken beyond what it held at start()
    // (what it allocated less what it freed, through operator new and malloc alike) at any
    // moment between start() and stop().
    static long long peakBytes();
};
