// Fuzz target: the dc8 stream decoder, either a whole coded segment through the method (and
// the stream's record layout taken apart afterwards) or a bare payload, which reaches the
// bit-stream decoder without the header's checks in front.
//
// Input: byte 0 bit 0 the character set (1 ASCII), bit 1 the bare payload; for a payload
// bytes 1-2 the input length L (at most 65521); the rest is the coded segment or payload.
// Checks: status 0 or 60 (25 for a negative record length); a decoded segment is one record;
// split records add up to the string; a second decode gives the same bytes.
#include <memory>

#include "fuzz_util.hpp"
#include "methods/dc8_codec.hpp"
#include "methods/dc8_method.hpp"
#include "methods/method.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  const std::uint8_t options = input.Byte();
  const Charset charset = (options & 1) != 0 ? Charset::kAscii : Charset::kEbcdic;

  if ((options & 2) != 0) {
    const std::size_t length = input.Be16();
    if (length > dc8::kMaxInput) return 0;
    static dc8::Codec codecs[2] = {dc8::Codec(Charset::kEbcdic), dc8::Codec(Charset::kAscii)};
    dc8::Codec& codec = codecs[charset == Charset::kAscii ? 1 : 0];
    Bytes out(length);
    const Status s = codec.DecodePayload(input.Rest(), out);
    FUZZ_CHECK(s.ok() || s == kMalformedData);
    Bytes again(length);
    FUZZ_CHECK(codec.DecodePayload(input.Rest(), again) == s);
    if (s.ok()) FUZZ_CHECK(again == out);
    return 0;
  }

  // One context per character set, used from input to input as the handle uses it from
  // segment to segment, failures included.
  static std::unique_ptr<Method> contexts[2];
  std::unique_ptr<Method>& method = contexts[charset == Charset::kAscii ? 1 : 0];
  if (method == nullptr) {
    auto opened = OpenMethod(8, charset, Direction::kDecompress);
    FUZZ_CHECK(opened.ok());
    method = std::move(opened).value();
  }
  Segment stream;
  const Status s = method->Decompress(input.Rest(), SegmentHeader(), stream);
  FUZZ_CHECK(s.ok() || s == kMalformedData);
  if (!s.ok()) return 0;
  FUZZ_CHECK(stream.count() == 1 && stream.data().size() <= dc8::kMaxInput);
  Segment again;
  FUZZ_CHECK(method->Decompress(input.Rest(), SegmentHeader(), again).ok());
  FUZZ_CHECK(again.data() == stream.data());

  Segment records;
  const Status split = SplitStreamRecords(stream.data(), records);
  FUZZ_CHECK(split.ok() || split == Status::Msg(25) || split == Status::Msg(60));
  if (split.ok()) {
    FUZZ_CHECK(records.count() <= kStreamRecordLimit);
    FUZZ_CHECK(records.empty() ? records.data().empty() : records.ends().back() == records.data().size());
  }
  return 0;
}
