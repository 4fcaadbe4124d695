// Fuzz target: the zstd segment reader over any coded bytes with any header values.
//
// Input: byte 0 the coded layout (1 and 2 are read, any other is refused), bytes 1-3 the
// record count, bytes 4-6 D (both big-endian); the rest is the coded segment.
// Checks: status 0 or 60; a decoded segment has the header's count of records whose lengths
// add up to D, never more than kZstdMaxSegmentBytes; a failed one is empty; a second decode
// gives the same result. Decompression bombs: the reader must refuse any frame whose stated
// size is not one the segment header allows (layout 1 and K = 3 D + count to D + 4 x count,
// K = 1 D, K = 2 D + count) before it decodes (an input of 1 MiB at most cannot make the
// fuzzer's memory limit otherwise, but a stated size of gigabytes could).
#include "fuzz_util.hpp"
#include "methods/zstd_method.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  SegmentHeader header;
  header.layout = input.Byte();
  header.count = input.Be24();
  header.data_length = input.Be24();
  constexpr Status kMalformed = Status::Msg(60);

  Segment first;
  const Status s = ZstdDecodeSegment(input.Rest(), header, first);
  FUZZ_CHECK(s.ok() || s == kMalformed);
  if (s.ok()) {
    FUZZ_CHECK(first.count() == header.count);
    FUZZ_CHECK(first.data().size() == header.data_length);
    FUZZ_CHECK(first.data().size() <= kZstdMaxSegmentBytes);
    FUZZ_CHECK(first.ends().back() == header.data_length);
  } else {
    FUZZ_CHECK(first.empty() && first.data().empty());
  }
  Segment again;
  FUZZ_CHECK(ZstdDecodeSegment(input.Rest(), header, again) == s);
  FUZZ_CHECK(again.data() == first.data() && again.ends() == first.ends());
  return 0;
}
