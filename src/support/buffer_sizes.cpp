// The buffer size class table.
#include "support/buffer_sizes.hpp"

#include <limits>

namespace vesk {
namespace {

constexpr std::int32_t kBufferClassKiB[kBufferClassCount] = {2,   4,   6,   8,   10,  12,  14,   16,   32,   48,  64,
                                                             80,  96,  112, 128, 144, 176, 224,  256,  288,  320, 352,
                                                             384, 416, 512, 640, 768, 896, 1024, 1536, 2048, 2560};

}  // namespace

int BufferSizeClass(std::int64_t bytes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Only INT64_MIN lies below -kMax, and negating it would overflow, so it becomes kMax instead.
  if (bytes < 0) bytes = bytes < -kMax ? kMax : -bytes;
  if (bytes == 0) bytes = 32768;
  // A value of 256 or less counts as KiB. For example, 100 becomes 102400 bytes, and the loop then
  // returns class 13 (112 KiB), because 96 KiB is 98304 bytes and too small.
  if (bytes <= 256) bytes *= 1024;
  for (int n = 0; n < kBufferClassCount; ++n) {
    if (std::int64_t{kBufferClassKiB[n]} * 1024 >= bytes) return n;
  }
  // Any size above 2560 KiB falls into the largest class.
  return kBufferClassCount - 1;
}

std::int32_t BufferClassBytes(int size_class) {
  if (size_class < 0 || size_class >= kBufferClassCount) size_class = kDefaultBufferClass;
  return kBufferClassKiB[size_class] * 1024;
}

}  // namespace vesk
