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
using ::vesk::ScryptCost;
using ::vesk::SegmentCipher;
using ::vesk::TrailerKind;

// What a reader holds every member and segment to: nothing; encrypted in either crypt mode
// (a key was given); encrypted with the own cipher or with AES (that crypt mode was given).
// A segment or member that falls short is 29 (KeyFailure::kNotEncrypted).
enum class CryptRequirement : std::uint8_t { kNone, kEncrypted, kOwn, kAes };

// The method code is the low nibble of the mode word (MethodCode, methods/method.hpp);
// kDc8Alt is dc8 as read from a segment without bit 2 of A.
using ::vesk::MethodCode;

constexpr bool IsMatrixMethod(MethodCode m) { return m <= MethodCode::kVr8; }
constexpr bool IsPlaneMethod(MethodCode m) { return m == MethodCode::kAdc || m == MethodCode::kNdc; }
constexpr bool IsStreamMethod(MethodCode m) { return m == MethodCode::kDc8 || m == MethodCode::kDc8Alt; }
// The methods whose segments travel in the adc frame (sequence, checks, encryption): adc,
// ndc and zstd.
constexpr bool IsFramedMethod(MethodCode m) { return IsPlaneMethod(m) || m == MethodCode::kZstd; }

// The method's part of a mode word (ContainerSpec::mode): the low nibble.
constexpr std::uint32_t ModeWord(MethodCode m) { return static_cast<std::uint32_t>(m); }
// The method code of a mode word.
constexpr MethodCode MethodOfModeWord(std::uint32_t mode) { return static_cast<MethodCode>(mode & 0x0F); }

// The member start marker of a method: 2 adc/ndc/zstd (the adc frame), 1 dc8, 0 the
// record-matrix methods.
constexpr std::uint8_t MemberMarkerOf(MethodCode m) { return IsFramedMethod(m) ? 2 : IsStreamMethod(m) ? 1 : 0; }

// The checks of the compressed file's description (OpenFile), marked as record-layer codes.
inline constexpr Status kCompressedFileNotSequential = kNotSequential.With(Status::Origin::kRecordLayer);
inline constexpr Status kCompressedFileFormatNotSupported =
    kRecordFormatNotSupported.With(Status::Origin::kRecordLayer);
inline constexpr Status kCompressedFileRecordSizeInvalid = kRecordSizeMissing.With(Status::Origin::kRecordLayer);
inline constexpr Status kCompressedFileBlockSizeOutOfRange = kBlockSizeOutOfRange.With(Status::Origin::kRecordLayer);

}  // namespace vesk::container
