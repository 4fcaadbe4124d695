// Fuzz target: the LZ decoder of the adc method over any bit stream, beside the reference
// decoder that it must match.
//
// Input: bytes 0-1 the output room (0xFFFF stands for the maximum, 65536 bytes); the rest is
// the stream. The output buffer has exactly that room, so a write past it is seen.
// Checks: status 0 or 60; produced and consumed stay within the buffers; the same codec
// decodes the stream again to the same result (no state carries over); the reference decoder
// (lz_reference_decoder.hpp) gives the same status and, on success, the same bytes, produced
// and consumed lengths.
#include <cstring>
#include <memory>

#include "fuzz_util.hpp"
#include "lz_reference_decoder.hpp"
#include "methods/lz_coder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  const std::uint32_t room = input.Be16();
  const std::size_t out_size = room == 0xFFFF ? kLzMaxInput : room;
  const ByteSpan stream = input.Rest();

  static LzCodec codec;
  Bytes out(out_size);
  LzDecodeResult result;
  const Status s = codec.Decode(stream, out, result);
  FUZZ_CHECK(s.ok() || s == kMalformedData);
  FUZZ_CHECK(result.produced <= out_size);
  FUZZ_CHECK(result.consumed <= stream.size());

  Bytes again(out_size);
  LzDecodeResult result2;
  const Status s2 = codec.Decode(stream, again, result2);
  FUZZ_CHECK(s2 == s);
  if (s.ok()) {
    FUZZ_CHECK(result2.produced == result.produced && result2.consumed == result.consumed);
    FUZZ_CHECK(std::memcmp(out.data(), again.data(), result.produced) == 0);
  }

  static const auto model = std::make_unique<lz::Model>();
  Bytes want(out_size);
  LzDecodeResult want_result;
  lz::reference::Decoder reference(*model, stream, want);
  const Status want_status = reference.Run(want_result);
  FUZZ_CHECK(want_status == s);
  if (s.ok()) {
    FUZZ_CHECK(want_result.produced == result.produced && want_result.consumed == result.consumed);
    FUZZ_CHECK(std::memcmp(out.data(), want.data(), result.produced) == 0);
  }
  return 0;
}
