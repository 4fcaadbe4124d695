// Buffer size classes: rounding of requested sizes and the sizes of the classes.
#include "support/buffer_sizes.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vesk {
namespace {

TEST(BufferSizesTest, ClassOfSize) {
  struct Case {
    std::int64_t bytes;
    int size_class;
  };
  // clang-format off
  const Case cases[] = {
      {0, 8},            // 0 means 32768
      {32768, 8},        // exactly a class
      {-32768, 8},       // negative counts as its absolute value
      {1, 0},            // 1 KiB
      {2, 0},            // 2 KiB
      {3, 1},            // 3 KiB rounds up to 4 KiB
      {256, 18},         // 256 is taken in KiB
      {257, 0},          // 257 bytes: the first class
      {2048, 0},
      {2049, 1},
      {65536, 10},
      {65537, 11},
      {2560 * 1024, 31},
      {2560 * 1024 + 1, 31},  // above the table: the last class
      {INT64_MIN, 31},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(BufferSizeClass(c.bytes), c.size_class);
  }
}

TEST(BufferSizesTest, SizeOfClass) {
  EXPECT_EQ(BufferClassBytes(0), 2048);
  EXPECT_EQ(BufferClassBytes(8), 32768);
  EXPECT_EQ(BufferClassBytes(16), 176 * 1024);
  EXPECT_EQ(BufferClassBytes(31), 2560 * 1024);
  EXPECT_EQ(BufferClassBytes(-1), 32768);
  EXPECT_EQ(BufferClassBytes(32), 32768);
}

}  // namespace
}  // namespace vesk
