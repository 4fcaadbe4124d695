// The adc frame: how one adc or ndc segment of n coded bytes travels in a container.
//
// Frame (integers big-endian):
//   0   4  length of the frame after this field: n + 30, with AES n + 64
//   4   1  0x22 with AES, else 0
//   5   3  D, the segment's data length
//   8   4  segment sequence number s
//   12  4  (machine word XOR s) rotated left by s mod 32
//   16  2  c16: CRC-16/X-25 of bytes 0..15
//   18  4  chain word: (c16 << 16) XOR s XOR the previous frame's sum, XOR this frame's sum
//   22  4  tail check: bytes 22-23 the scrambled tail's CRC-16 c' and 24-25 P, the plane part
//          length, each exchanged with one of the last four data bytes (AES: 22-23 = c')
//   26  n  the coded segment; its last min(n, 64) bytes (the tail) XORed with c16 in their
//          first two bytes and scrambled by the CRC-16
//   26+n 4 sum: CRC-32 of bytes 18 .. 25+n before they were scrambled by the CRC-32
//   30+n 34  AES only: AES trailer (sampled CRC, fields of the segment encryption, its own
//          CRC-16, 0x22 and the frame length's low three bytes)
//   then 4 end marker "VESK"
// Bytes 18 .. 25+n are scrambled by the CRC-32 as the last step, after the encryption.
// A reader checks in this order: c16 (64), the end marker (11), with AES the AES trailer's
// CRC (356), the sum (63), with AES the sampled CRC (357), a key for an encrypted frame (29),
// with AES the chain word against the frame read before it, or 0 for the first (29), the
// decryption (29), the tail check (63, or 29 for an encrypted frame).
//
// The writer chains all frames of a container, across its members, beginning with 0. In AES
// containers of earlier builds (fixed-salt keys) the chain word is authenticated by the
// segment's tag, and holding it to the previous frame's sum is what makes segments that were
// dropped, reordered or doubled fail at once, the first one included; with salted keys the
// tag binds each segment to its member and its index there instead, so that no segment's
// encryption depends on the coding of the one before, and the chain is one check more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

inline constexpr std::size_t kFrameHeadSize = 26;
inline constexpr std::size_t kFrameCheckedHead = 18;  // bytes up to and including c16
inline constexpr std::size_t kAesTrailerSize = 34;
// The largest n a reader takes: a plane part of 4095 lengths and 65536 data bytes, coded or
// stored, stay well below it.
inline constexpr std::size_t kMaxFrameData = 0x20000;

// The values that carry from frame to frame of one container.
struct FrameChain {
  std::uint32_t sequence = 0;      // s of the next frame written
  std::uint32_t machine_word = 0;  // written frames only
  // Reading: that of the frame read before, and the next AES frame must chain to it. The
  // writer begins with 0, so the container's first frame chains to 0.
  std::uint32_t previous_sum = 0;
};

// What a frame carries besides its data.
struct FrameValues {
  std::uint32_t data_length = 0;   // D, at most 0xFFFFFF
  std::uint16_t plane_length = 0;  // P
};

// Completes a frame in place: `frame` holds kFrameHeadSize bytes of room followed by the n
// coded bytes of the segment; the frame's head is written into the room, the tail, sum, AES
// trailer and end marker are appended. With a cipher the frame is encrypted in its mode (own
// cipher or AES, the AES frame with its trailer, bound to `binding`); without one it is not.
// Status: Internal() for a frame shorter than its head or a failure of the cipher.
Status CompleteFrame(FrameChain& chain, Bytes& frame, const FrameValues& values, SegmentCipher* cipher,
                     const SegmentBinding& binding = {});
// The same for data held elsewhere: appends the frame of `data` to `out`.
Status BuildFrame(FrameChain& chain, ByteSpan data, const FrameValues& values, SegmentCipher* cipher, Bytes& out,
                  const SegmentBinding& binding = {});

// The whole length of a frame (length field included) from its first 18 bytes: 64 when c16
// does not match, 11 for a length too small or with more than max_data data bytes (the
// bound of the frame's method: kMaxFrameData for adc and ndc).
Status FrameSize(ByteSpan head, bool aes, std::size_t& size, std::size_t max_data = kMaxFrameData);

// Checks and opens a whole frame in place; `data` then views its n data bytes. The stored sum
// becomes chain.previous_sum. `encrypted` and `aes` come from the
// segment header; `cipher` is the key's cipher, nullptr without a key; `binding` what the
// writer bound the frame to. With 29, `failure` (when given) tells why.
Status OpenFrame(std::span<std::uint8_t> frame, bool encrypted, bool aes, SegmentCipher* cipher, FrameChain& chain,
                 ByteSpan& data, FrameValues& values, const SegmentBinding& binding = {},
                 KeyFailure* failure = nullptr);

}  // namespace vesk::container
