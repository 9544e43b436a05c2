#pragma once

// Counts the allocations a thread makes through operator new while it counts. A program that
// links AllocationCounter.cpp has its global operator new and delete replaced for this.
class AllocationCounter
{
public:
    // Starts counting this thread's allocations from zero.
    static void start();
    // Stops counting and returns the allocations this thread made since start().
    static long stop();
};
