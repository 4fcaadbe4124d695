// Replacement of the global operator new and delete that counts the bytes in use (by the
// size of the heap block, as malloc_usable_size reports it) and keeps their peak.
#include "support/memory.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace vesk {
namespace {

// Bytes are counted by each heap block's usable size, which can exceed the size asked for, and all
// updates are relaxed, so the two counters are only roughly consistent with each other across
// threads.
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void* CountedAlloc(std::size_t size) {
  // A zero-byte request asks malloc for one byte, so it gets a distinct non-null block rather than
  // a null that operator new would turn into bad_alloc.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  // fetch_add returns the old total, so the block's size is added again: 100 bytes in use plus a
  // block of 24 usable gives now = 124.
  const std::size_t now = g_in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads peak, so the loop ends once this store succeeds or
  // another thread has already set a peak of at least now.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  // Subtracts the same usable size the allocation added, read before the block is freed, so the
  // pointer must come from CountedAlloc.
  g_in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

MemoryCounters CurrentMemory() {
  return {g_in_use.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed)};
}

}  // namespace vesk

void* operator new(std::size_t size) {
  void* p = vesk::CountedAlloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The array form goes through the scalar operator, so it shares the counting and the bad_alloc.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return vesk::CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return vesk::CountedAlloc(size); }
void operator delete(void* p) noexcept { vesk::CountedFree(p); }
void operator delete[](void* p) noexcept { vesk::CountedFree(p); }
// The passed size is ignored, because the count goes by the block's usable size.
void operator delete(void* p, std::size_t) noexcept { vesk::CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { vesk::CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vesk::CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { vesk::CountedFree(p); }
