#pragma once

// Counts the global heap allocations that one thread makes while counting is
// on. AllocationCounter.cpp replaces the global operator new for this, so an
// executable that links it holds only tests that may share that replacement.
namespace AllocationCounter
{
// Starts counting the calling thread's allocations from 0.
void start();

// Stops counting and returns how many allocations the calling thread made since start().
int stop();

// How many allocations fn makes on the calling thread.
template <typename Function>
int during (Function&& fn)
{
    start();
    fn();
    return stop();
}
} // namespace AllocationCounter
