// The LZ coder of the adc method: one buffer of at most 65536 bytes becomes one bit stream
// and back. The decoder defines the format (the grammar is in lz_model.hpp); the coder
// writes only what the decoder accepts, updating the same model at every token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

namespace lz {
class Model;
}

inline constexpr std::size_t kLzMaxInput = 65536;
// The coder gives up (expansion stop) once more than this many bytes have been read and
// the output is longer than the input read so far.
inline constexpr std::size_t kLzStopAfter = 16383;

enum class LzOutcome : std::uint8_t {
  kCoded,    // the coded bytes were appended
  kStopped,  // the coder gave up on expansion; nothing was appended, store the data
};

// How hard the coder works: 1 and 2 choose each token greedily (2 probes more candidates),
// 3 plans ahead over windows of positions for fewer bits at about a tenth of the speed.
// Every level writes a stream for the same decoder.
inline constexpr int kLzMinEffort = 1;
inline constexpr int kLzMaxEffort = 3;
inline constexpr int kLzDefaultEffort = 2;

// What the coder may use. Every subset writes a stream that the decoder accepts; the
// switches exist so that each part of the coder can be checked on its own.
struct LzEncodeOptions {
  int effort = kLzDefaultEffort;  // clamped to kLzMinEffort..kLzMaxEffort
  bool distance_matches = true;   // repeats up to 1023 bytes back, with their predictions
  bool prediction_codes = true;   // keep or adjust predictions (else always drop them)
  bool held_bytes = true;         // post-match bytes held back for a periodic repeat
  bool phrases = true;            // dictionary phrases
  bool escapes = true;            // widen the age classes to reach older phrases
  bool expansion_stop = true;
};

struct LzDecodeResult {
  std::size_t produced = 0;  // bytes written to the output
  std::size_t consumed = 0;  // input bytes up to the last one holding bits read
};

// A coder and decoder with their tables, reused from call to call (a call allocates
// nothing). Every call starts from the same initial state; no state carries over.
class LzCodec {
 public:
  LzCodec();
  ~LzCodec();
  LzCodec(const LzCodec&) = delete;
  LzCodec& operator=(const LzCodec&) = delete;

  // Codes `in` and appends the stream to `out` (outcome kCoded), or leaves `out` as it was
  // when the coder stopped on expansion (kStopped). An empty input has no stream and
  // always gives kStopped. Status: Internal() when `in` is longer than kLzMaxInput.
  Status Encode(ByteSpan in, Bytes& out, LzOutcome& outcome, const LzEncodeOptions& options = {});

  // Decodes one stream into `out`, which bounds every write. Status: kMalformedData (60) for
  // a code that fits no form, a copy from before the output's start, output that would not
  // fit, or a stream that ends before its end code. Never reads or writes out of bounds.
  Status Decode(ByteSpan in, std::span<std::uint8_t> out, LzDecodeResult& result);

  // The model as the last call left it (for inspection in tests).
  const lz::Model& model() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// One-shot forms of the above.
Status LzEncode(ByteSpan in, Bytes& out, LzOutcome& outcome);
Status LzDecode(ByteSpan in, std::span<std::uint8_t> out, std::size_t& produced);

}  // namespace vesk
