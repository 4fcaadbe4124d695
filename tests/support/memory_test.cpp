// The memory counters follow allocation and release and keep the peak.
#include "support/memory.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

TEST(MemoryTest, CountsFollowAllocationAndKeepThePeak) {
  const MemoryCounters before = CurrentMemory();
  auto block = std::make_unique<std::uint8_t[]>(1 << 20);  // value-initialised: zero-filled
  const MemoryCounters during = CurrentMemory();
  EXPECT_GE(during.in_use, before.in_use + (1u << 20));
  EXPECT_GE(during.peak, during.in_use);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[(1 << 20) - 1], 0);
  block.reset();
  const MemoryCounters after = CurrentMemory();
  EXPECT_EQ(after.in_use, before.in_use);
  EXPECT_GE(after.peak, during.in_use);
}

}  // namespace
}  // namespace vesk
