// The buffer size classes of the compressed file: 32 sizes from 2 KiB to 2560 KiB. The
// parameters round a requested buffer size to a class, and the container carries the class
// index in its segment headers, so both use this one table.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr int kBufferClassCount = 32;
// The class used for a size of 0 and for an index outside the table: 32 KiB.
inline constexpr int kDefaultBufferClass = 8;

// The class of a size in bytes: a negative size counts as its absolute value, 0 means
// 32768, a size of at most 256 is taken in KiB; the class is the first whose size is not
// smaller, at most the last (31).
int BufferSizeClass(std::int64_t bytes);
// The size in bytes of a class; an index outside 0..31 gives the default class (32768).
std::int32_t BufferClassBytes(int size_class);

}  // namespace vesk
