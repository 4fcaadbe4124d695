// Memory accounting: the bytes of heap memory in use by the program and their peak.
//
// Ownership is RAII everywhere (containers, unique_ptr); what remains of the memory
// services is the count, kept by the program's replacement of the global operator new and
// delete and read by the statistics.
#pragma once

#include <cstddef>

namespace vesk {

struct MemoryCounters {
  std::size_t in_use = 0;  // bytes allocated and not yet freed
  std::size_t peak = 0;    // highest value of in_use so far
};

MemoryCounters CurrentMemory();

}  // namespace vesk
