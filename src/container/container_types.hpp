// Values shared by the layers of the compressed-file container: its two representations,
// the crypt modes and the mode word, the method families as the container frames them, and
// the numbered statuses it returns.
#pragma once

#include <cstdint>

#include "crypto/segment_cipher.hpp"
#include "methods/method.hpp"
#include "support/status.hpp"

namespace vesk::container {

// Binary blocks with checksums (cx8, vr8, adc, ndc, dc8) or printable characters (cx7).
enum class Representation : std::uint8_t { kBinary, kCharacter };

// The crypt modes and the encryption interface are the encryption library's
// (crypto/segment_cipher.hpp); the container uses them as they are.
using ::vesk::CryptMode;
using ::vesk::KdfSettings;
using ::vesk::KeyFailure;
using ::vesk::SegmentCipher;
using ::vesk::TrailerKind;

// What a reader holds every member and segment to: nothing; encrypted in either crypt mode
// (a key was given); encrypted with the own cipher or with AES (that crypt mode was given).
// A segment or member that falls short is 29 (KeyFailure::kNotEncrypted).
enum class CryptRequirement : std::uint8_t { kNone, kEncrypted, kOwn, kAes };

// Method codes as the container uses them (the low nibble of the mode word).
inline constexpr std::uint32_t kMethodCx8 = 0;
inline constexpr std::uint32_t kMethodCx7 = 1;
inline constexpr std::uint32_t kMethodVr8 = 2;
inline constexpr std::uint32_t kMethodAdc = 3;
inline constexpr std::uint32_t kMethodNdc = 4;
inline constexpr std::uint32_t kMethodZstd = 6;  // this build's own method
inline constexpr std::uint32_t kMethodDc8 = 8;
inline constexpr std::uint32_t kMethodDc8Read = 9;  // dc8 as read from a segment without bit 2 of A

constexpr bool IsMatrixMethod(std::uint32_t m) { return m <= kMethodVr8; }
constexpr bool IsPlaneMethod(std::uint32_t m) { return m == kMethodAdc || m == kMethodNdc; }
constexpr bool IsStreamMethod(std::uint32_t m) { return m == kMethodDc8 || m == kMethodDc8Read; }
// The methods whose segments travel in the adc frame (sequence, checks, encryption): adc,
// ndc and zstd.
constexpr bool IsFramedMethod(std::uint32_t m) { return IsPlaneMethod(m) || m == kMethodZstd; }

// The member start marker of a method: 2 adc/ndc/zstd (the adc frame), 1 dc8, 0 the
// record-matrix methods.
constexpr std::uint8_t MemberMarkerOf(std::uint32_t m) {
  return IsFramedMethod(m) ? 2 : IsStreamMethod(m) ? 1 : 0;
}

// Signals and statuses of the container and its handle.
inline constexpr Status kMarkedEmptyRecord = Status::Msg(3);   // empty record marked in the bitmap
inline constexpr Status kBadPositionKey = Status::Msg(5);
inline constexpr Status kEncryptionMismatch = Status::Msg(7);  // segment encryption vs. key state
inline constexpr Status kNothingToReturn = Status::Msg(9);     // no header, attributes or user data
inline constexpr Status kNotContainer = Status::Msg(10);
inline constexpr Status kFormatError = Status::Msg(11);
inline constexpr Status kCharacterBlockTooLong = Status::Msg(12);
inline constexpr Status kTruncated = Status::Msg(13);          // end of file where a record is due
inline constexpr Status kBlockChecksum = Status::Msg(14);
inline constexpr Status kRecordTooLongForMatrix = Status::Msg(15);
inline constexpr Status kRecordTooLongForSegment = Status::Msg(16);
inline constexpr Status kHeaderWithoutBlocks = Status::Msg(17);
inline constexpr Status kSplitPartType2 = Status::Msg(18);
inline constexpr Status kSplitPartType1 = Status::Msg(19);
inline constexpr Status kBadDirection = Status::Msg(20);
inline constexpr Status kNoSuchMethod = Status::Msg(22);
inline constexpr Status kNegativeLength = Status::Msg(25);
inline constexpr Status kKeyProblem = Status::Msg(29);         // key and method or crypt mode
inline constexpr Status kReservedNames = Status::Msg(43);
inline constexpr Status kHeaderTooLong = Status::Msg(56);
inline constexpr Status kMalformedData = Status::Msg(60);
inline constexpr Status kFrameSum = Status::Msg(63);
inline constexpr Status kFrameHeaderCrc = Status::Msg(64);
inline constexpr Status kUnsupportedBits = Status::Msg(70);
inline constexpr Status kCheckCharacter = Status::Msg(74);
inline constexpr Status kBadOption = Status::Msg(81);
inline constexpr Status kBadOptionValue = Status::Msg(82);
inline constexpr Status kSameFile = Status::Msg(85);
inline constexpr Status kRecordCut = Status::Msg(111);
inline constexpr Status kMemberNumber = Status::Msg(351);
inline constexpr Status kTrailerCounters = Status::Msg(352);
inline constexpr Status kTrailerAuthentication = Status::Msg(354);
inline constexpr Status kAesTrailerCrc = Status::Msg(356);
inline constexpr Status kAesSampledCrc = Status::Msg(357);
// The checks of the compressed file's description (OpenFile), marked as record-layer codes.
inline constexpr Status kBadOrganisation = Status::FromRaw(0xF0000021u);
inline constexpr Status kBadRecordFormat = Status::FromRaw(0xF0000022u);
inline constexpr Status kBadMaxBlockLength = Status::FromRaw(0xF0000023u);
inline constexpr Status kBadBlockSize = Status::FromRaw(0xF0000024u);

}  // namespace vesk::container
