// Counts the heap allocations made while counting is on: the program that includes alloc_counter.cpp
// replaces the global operator new, which the component and the platform library use as well.
#pragma once

#include <cstdint>

namespace bench::alloc {

struct Tally {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
};

void Start();
Tally Stop();

}  // namespace bench::alloc
