// The open container: its blocks, control records, file headers, trailers and
// counters, for writing or for reading.
//
// A container is a sequence of blocks (see block_writer.hpp) carrying one stream of control
// records. Binary: a lead byte 0x00, a length n (one byte up to 126, for data segment headers
// up to 127; otherwise two bytes, the first with bit 7 set, 15 bits high byte first) and n
// content bytes. Character (cx7): a type character ('f', 'b', 't'), three digits of n, n
// characters and a copy of the third digit. The first content byte tells the kind: 0x30 a
// file header, bit 7 set a data segment header, bit 7 clear with the low three bits 7 a
// trailer; other records are passed over. A file header always begins a block.
//
// After a data segment header comes the segment's data:
//   cx8, vr8   the coder's pieces, each a length in the record length form (never 0) and its
//              bytes; the list ends at a 0x00 byte (the next record's lead byte or padding)
//   cx7        pieces of three digits, the characters and a copy of the third digit; the list
//              ends at a type or pad character
//   dc8        the coded segment as it is (it begins with its own two-byte length)
//   adc, ndc   one adc frame (adc_frame.hpp)
// Blocks begin with a record at their first byte where a member begins; there byte 4
// carries the member start marker of adc/ndc (2) and dc8 (1) containers. In a container with
// file headers the reader holds every data segment of a member to the family that the marker
// in its header's block announces (none: cx8, cx7, vr8); a member added without a header
// begins a block with its own marker, or, without one, with a segment of a matrix method.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/adc_frame.hpp"
#include "container/block_reader.hpp"
#include "container/block_writer.hpp"
#include "container/container_types.hpp"
#include "container/file_header.hpp"
#include "container/segment_record.hpp"
#include "container/trailer.hpp"
#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/secret.hpp"
#include "support/status.hpp"

namespace vesk::container {

struct WriteSettings {
  MethodCode method = MethodCode::kCx8;  // cx8, cx7, vr8, adc, ndc, zstd or dc8
  CryptMode crypt = CryptMode::kNone;
  Charset code = Charset::kAscii;
  std::int32_t buffer_size = 0;  // bytes; 0 is 32768, up to 256 counts in KiB
  // 0 no file headers, 1 file headers. Other values count as 0. The security extension
  // (member numbers and trailers) is added for adc/ndc with AES, or when asked for below.
  std::int32_t header_option = 1;
  bool security_extension = false;
  bool fixed_blocks = false;
  std::uint32_t max_block_length = 0;  // 0 means 32767
  std::string reserved_1;              // must be empty (43)
  std::string reserved_2;
  // The time the container stores (seconds since 1970-01-01 00:00:00 UTC, at most
  // kMaxSourceDateEpoch): with it, the time of compression is that time in UTC, the adc frame
  // chain begins at its low 32 bits and the machine word is kNoMachineWord, so that the bytes
  // depend on the input and the settings only. Without it, the clock's local time, the
  // timer and the machine.
  std::optional<std::int64_t> fixed_time;
  // The first values of the adc frame chain, before the above.
  std::optional<std::uint32_t> segment_sequence;
  std::optional<std::uint32_t> machine_word;
};

struct ReadSettings {
  std::int32_t info_level = 0;   // 2 (hold): trailer counters are not compared
  bool split_tolerance = false;  // trailers of a split part: original counts are not compared
  CryptRequirement requirement = CryptRequirement::kNone;
  // The original counts of trailers are handed to the caller (TakeTrailerCounts) instead of
  // being compared at once: a caller that reads ahead of the records it hands out compares
  // them when it has handed out every record before the trailer.
  bool defer_record_counts = false;
};

// The original counts a trailer states (reading).
struct TrailerCounts {
  bool member = false;  // a member trailer: counted from the previous trailer
  bool compare = true;  // false: not compared (hold, split tolerance), yet counted from
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
};

// Compares trailers' original counts with the records got up to each (352), and keeps the
// counts at the previous trailer that a member trailer counts from.
class CountLedger {
 public:
  Status Check(const TrailerCounts& t, std::uint64_t bytes, std::uint64_t records);
  // The member trailer `t` closes a member whose records were passed over, not all handed
  // out: its counts stand for them. Adds to the passed counts what the trailer states beyond
  // the records handed out of the member (bytes and records got so far, passed ones
  // included), so that Check then holds this trailer and every later one, the file
  // trailer's totals too, to the records as the trailers count them. 352 when the trailer
  // states fewer than were handed out.
  Status PassOver(const TrailerCounts& t, std::uint64_t bytes, std::uint64_t records, std::uint64_t& passed_bytes,
                  std::uint64_t& passed_records) const;

 private:
  std::uint64_t previous_bytes_ = 0;
  std::uint64_t previous_records_ = 0;
};

enum class ReadEvent : std::uint8_t {
  kFileHeader,  // header() holds the member's file header
  kSegment,     // segment() holds the data segment's header; its data follows
  kEnd,         // the end of the container
};

class Container {
 public:
  // Writing. Statuses: 12 cx7 with a max block length above 4095, 43 reserved strings not
  // empty, 22 a method code without a method.
  static Result<std::unique_ptr<Container>> OpenForWriting(BlockSink& sink, const WriteSettings& settings);
  // Reading: reads the first block, tells the representation, and reads the first control
  // record. Statuses: 10 not a container, 17 a header without block framing, 18 and 19 a
  // part of a split container, 14 block checksum, and those of Next.
  static Result<std::unique_ptr<Container>> OpenForReading(BlockSource& source, const ReadSettings& settings);

  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container();

  bool writing() const { return writer_ != nullptr; }
  // Writing: whether members get file headers (header option 1 or 2).
  bool writes_headers() const { return header_option_ != 0; }
  Representation representation() const { return representation_; }
  bool extension_active() const { return security_state_ != SecurityState::kNone; }
  // The method, crypt mode and code in effect (reading: those of the last segment read, or
  // the family the first block announces until then).
  MethodCode method() const { return method_; }
  CryptMode crypt_mode() const { return crypt_; }
  // Reading: the crypt mode of the container, which its first member that carries a segment
  // or the security extension fixes (nothing before). Every member and segment after it must
  // have it (29, crypt modes mixed).
  std::optional<CryptMode> crypt_of_container() const { return container_crypt_; }
  // Reading: the cost of scrypt the container's AES members name (nothing before the first
  // one, or for the fixed-salt form).
  std::optional<ScryptCost> kdf_cost() const {
    return key_salt_ ? std::optional<ScryptCost>(key_salt_->cost) : std::nullopt;
  }
  Charset code() const { return code_; }
  int buffer_class() const { return buffer_class_; }
  // Writing, headers written with the extension; reading, file headers read.
  std::uint32_t member_count() const { return member_count_; }
  // Reading: the end of the file was reached (after the last block, or inside a block); after
  // a format error (11) this tells a file cut short from one damaged inside. With a cut at a
  // member start, the file ends inside the first block of a further member, so that the
  // member read before the cut was complete.
  bool reached_end() const { return reader_ != nullptr && reader_->reached_end(); }
  bool cut_at_member_start() const { return reader_ != nullptr && reader_->cut_at_member_start(); }
  // zks and zkb: blocks and bytes written or read so far.
  std::uint32_t blocks() const;
  std::uint64_t bytes() const;

  // The key (password or exit key, 1 to 255 bytes, else 29). Writing, before the first
  // block: makes the cipher of the crypt mode at once, the own cipher when none is set (29
  // when the mode cannot take the key); AES draws the container's random salt. Reading: the
  // key is kept, and the cipher of a crypt mode is made when a segment or a trailer of that
  // mode needs it, or at once for AES when a header has named the derivation; a salted AES
  // key is checked against the headers' key check value then (29 for a key that does not
  // fit; 355 for a cost above kdf's limits, before anything is derived). `kdf` sets the
  // limits of a reader; tests and fuzzing lower the cost of both sides (KdfSettings::Cheap()).
  Status SetKey(ByteSpan key, const KdfSettings& kdf = {});
  bool key_set() const { return key_set_; }
  // Why the last 29 came (KeyFailure::kNone before any).
  KeyFailure key_failure() const { return key_failure_; }

  // The original counts of the handle layer. Writing: member-relative (the values at the
  // previous member's end are subtracted), or with kFileTotals as they are. Reading: what
  // has been got so far; trailers compare them.
  enum class CountScope { kMember, kFileTotals };
  void SetRecordCounts(std::uint64_t bytes, std::uint64_t records, CountScope scope);

  // --- Writing ---
  // The parts of a member's file header; each writes the header unless deferred, and the
  // user data completes it. A part after the header was written is -1; with header option 0
  // the parts are passed over. PutAttributes: 9 for a length other than 0..3 or 44 (no
  // attributes are stored). PutUserData: 56 header too long.
  Status PutFileHeader(const MemberDescription& description, bool defer);
  Status PutAttributes(ByteSpan attributes, bool defer);
  Status PutUserData(ByteSpan user_data);
  // Writes a data segment: its header record, then the coded data of the method. For adc/ndc
  // `coded` begins with kFrameHeadSize bytes of room in front of the method's output, and the
  // frame is built in place with `values` (coded is changed). The segment's method, code,
  // count, order flag and bitmap come from `segment`; its crypt mode, buffer class and
  // encryption are filled in here. 29 for an adc/ndc segment of a crypt mode without a key.
  // With AES every member is numbered: a member whose header the caller left out gets one
  // with an empty description before its first segment.
  Status WriteSegment(SegmentRecord& segment, Bytes& coded, const FrameValues& values = {});
  // Ends a member: its trailer with the extension, else the current block is written out;
  // the next block gets the member start marker. 29 for an AES trailer without a key.
  Status CloseMember();
  // Ends the file: the file trailer with the extension, and the last block.
  Status CloseFile();

  // --- Reading ---
  // The next file header or data segment; trailers are checked on the way (11 out of order,
  // 351 member number or, with AES, a time of compression or key derivation other than the
  // container's, 352 counters, 354 authentication, 29 an AES trailer due for its check
  // without a key). With AES a segment outside a member numbered for AES is 11, and after
  // the file trailer the file ends (11 for anything that follows). A header or segment
  // that falls short of the requirement of ReadSettings is 29. The data of a segment not
  // read is passed over. At the end: kEnd, or 13 when the extension is active and the file
  // trailer is missing. Errors stay: every later call returns the first.
  Status Next(ReadEvent& event);
  const SegmentRecord& segment() const { return segment_; }
  // The coded data of the current segment for its method's Decompress, as a view valid until
  // the next read: matrix methods get their pieces with two-byte lengths; dc8 its coded
  // segment; adc/ndc the frame's data (opened in place) with D and P in `header`. The frame
  // reports 63, 64, 11, 356, 357 and 29 (see adc_frame.hpp).
  Status ReadSegmentData(ByteSpan& coded, SegmentHeader& header);
  Status SkipSegmentData();
  // The last file header read; header_status() is 9 when it was shorter than its fixed part.
  bool has_header() const { return has_header_; }
  const FileHeader& header() const { return header_; }
  Status header_status() const { return header_status_; }
  // With ReadSettings::defer_record_counts: appends the counts of the trailers read since the
  // last call, in their order.
  void TakeTrailerCounts(std::vector<TrailerCounts>& out);
  // Split tolerance (reading): trailer counts of the original data are not compared until a
  // segment has been read, and the file trailer's not at all.
  void SetSplitTolerance(bool on) { split_ = on ? Split::kNoSegmentYet : Split::kOff; }

 private:
  // Where the security extension stands.
  enum class SecurityState : std::uint8_t {
    kNone,          // no extension (or none found yet)
    kMemberOpen,    // a member with the extension is open
    kMemberSealed,  // after its member trailer
    kFileSealed,    // after the file trailer: nothing may follow
  };
  // Split tolerance (reading).
  enum class Split : std::uint8_t { kOff, kNoSegmentYet, kSegmentRead };

  Container() = default;

  enum class Kind { kHeader, kSegment, kTrailer, kOther, kEnd };

  // Writing.
  Status WriteRecordLead(std::size_t n, bool short_form_up_to_127);
  Status WriteHeader();
  Status WriteTrailer(TrailerKind kind);
  Status WritePieces(ByteSpan coded);

  // Reading.
  Status ReadRecord(Kind& kind);
  // Moves the reader over finished blocks; at_end when the container has no more.
  Status SkipFinishedBlocks(bool& at_end);
  // The length of a binary record or piece: one byte up to 127, else two with the top bit
  // set; never 0.
  Status ReadBinaryLength(std::size_t& n);
  Status ReadBinaryRecord(Kind& kind);
  Status ReadCharacterRecord(Kind& kind);
  Status ReadData(Bytes* coded, SegmentHeader* header);
  Status ReadMatrixPieces(Bytes* coded);
  Status ReadCharacterPieces(Bytes* coded);
  Status ReadStream(Bytes* coded);
  Status ReadFrame(Bytes* coded, SegmentHeader* header);
  Status ProcessHeader();
  Status ProcessSegment();
  Status ProcessTrailer();
  Status CheckTrailerValue(const Trailer& t, ByteSpan body);
  Status TakeKeyDerivation(const SecurityExtension& extension);
  Status CheckRequirement(bool encrypted, CryptMode mode);
  // Reading: the container's crypt mode fixed by the first member or segment that names
  // one; a later one that names another is 29 (crypt modes mixed).
  Status TakeCryptMode(CryptMode mode);
  Status ExpectEndOfFile();
  Result<SegmentCipher*> CipherFor(CryptMode mode);
  Status KeyFailed(KeyFailure why);
  Status Fail(Status s);

  Representation representation_ = Representation::kBinary;
  MethodCode method_ = MethodCode::kCx8;
  CryptMode crypt_ = CryptMode::kNone;
  Charset code_ = Charset::kAscii;
  int buffer_class_ = 8;
  int header_option_ = 1;
  SecurityState security_state_ = SecurityState::kNone;
  std::uint32_t member_count_ = 0;
  CodeTables tables_;
  FrameChain chain_;
  std::array<std::uint8_t, 7> time_{};

  // The key and the cipher made from it.
  bool key_set_ = false;
  SecretBuffer<kMaxCipherKey> key_;
  KdfSettings kdf_settings_;
  // AES: how the container key is derived. Writing, the salt drawn when the key is set;
  // reading, what the first AES member's header named (nothing: the fixed salt).
  std::optional<KeySalt> key_salt_;
  bool derivation_known_ = false;  // reading: an AES member's header has been read
  KeyFailure key_failure_ = KeyFailure::kNone;
  // The ciphers made from the key, by crypt code - 1 (own cipher, AES): each is made once,
  // however the crypt modes of a container's members alternate.
  std::array<std::unique_ptr<SegmentCipher>, 2> ciphers_;
  // The content of the open member's file header record, which its AES trailer covers, its
  // SHA-256 (salted AES binds every segment to it) and the index of the member's next
  // segment.
  Bytes member_header_;
  std::array<std::uint8_t, 32> member_digest_{};
  std::uint32_t next_segment_index_ = 0;
  std::uint32_t segment_index_ = 0;  // reading: the current segment's

  // Original counts (tr_origbyt, tr_origrec) and their previous values.
  std::uint64_t tr_bytes_ = 0;
  std::uint64_t tr_records_ = 0;
  std::uint64_t previous_bytes_ = 0;
  std::uint64_t previous_records_ = 0;
  // Compressed counts at the previous member end (writer) or trailer (reader).
  std::uint64_t base_bytes_ = 0;
  std::uint64_t base_blocks_ = 0;

  // Writing.
  std::unique_ptr<BlockWriter> writer_;
  FileHeaderBuilder builder_;
  bool header_written_ = false;
  bool member_numbered_ = false;  // the open member's header carries the extension
  Bytes scratch_;
  Bytes data_;  // the segment data read, or the frame opened in place

  // Reading.
  std::unique_ptr<BlockReader> reader_;
  std::int32_t info_level_ = 0;
  bool defer_counts_ = false;
  CountLedger ledger_;
  std::vector<TrailerCounts> deferred_counts_;
  CryptRequirement requirement_ = CryptRequirement::kNone;
  std::optional<CryptMode> container_crypt_;
  Split split_ = Split::kOff;
  Bytes content_;  // content of the control record just read (binary form)
  std::size_t record_offset_ = 0;
  std::uint8_t record_marker_ = 0;
  int expected_marker_ = -1;  // the family the member's marker announced, -1 not known
  bool headers_seen_ = false;
  bool has_header_ = false;
  bool zstd_member_ = false;  // reading: the member's header has the zstd format level
  FileHeader header_;
  Status header_status_;
  SegmentRecord segment_;
  Bytes segment_content_;    // the current segment's header record as read
  bool time_known_ = false;  // AES: time_ holds the container's time of compression
  bool data_pending_ = false;
  std::optional<ReadEvent> first_event_;
  Status error_;
};

}  // namespace vesk::container
