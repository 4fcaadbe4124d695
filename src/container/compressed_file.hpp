// The compressed-file handle: the one interface through which the job driver
// compresses records into a container and takes them out again.
//
// The handle owns the compressed file as a record file (its records are the container's
// blocks), the open container and the method. Writing, it collects the records put into
// segments, compresses each full segment and has the container frame it; reading, it takes
// the segments back, decompresses them and hands the records out one by one.
//
// Order of calls (a state word checks it; a call out of order is -1):
//   writing: Create -> OpenFile -> OpenContainer -> SetKey (optional) -> for each member:
//            PutHeader, PutAttributes, PutUserData (as far as the job asks; the header is
//            written by the last part, the others deferred) -> Put ... -> CloseMember;
//            finally Close.
//   reading: Create -> OpenFile -> OpenContainer -> SetKey (optional) -> GetHeader,
//            GetAttributes, GetUserData -> Get ... until 6 (the next member: the header calls
//            again) or 2 (end) -> Close.
// Statuses are those of the container (container_types.hpp) and the method, the record
// layer's with their origin bits, and -1 for a call out of order or a closed handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "container/container.hpp"
#include "container/container_types.hpp"
#include "container/file_header.hpp"
#include "container/segment_coding.hpp"
#include "methods/method.hpp"
#include "recordio/record_file.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

// What a handle does, by the values its callers pass: read (decompress); write (1, and 2 which
// does the same); or write behind the end of an existing compressed file, adding members to it.
enum class HandleDirection : std::int32_t { kRead = 0, kWrite = 1, kWriteToo = 2, kAppend = 9 };

// The handle's event word: what the handle did last, handed on in the close statistics.
// Reading, it holds the status that ended the last segment.
enum class HandleEvent : std::uint16_t {
  kNone = 0,            // writing: neither a header part nor a segment written yet
  kHeaderWritten = 1,   // writing: a header operation
  kSegmentWritten = 2,  // writing: a segment
  kEndOfData = 2,       // reading: the end of the file ended the last segment
  kNextMember = 6,      // reading: the next member (or a method change) ended it
};

// The skip key of SkipMember that passes over the rest of a member.
inline constexpr std::int32_t kSkipRestOfMember = 99999998;

// State word bits.
inline constexpr std::uint16_t kStateCreated = 0x0001;
inline constexpr std::uint16_t kStateFileOpen = 0x0004;
inline constexpr std::uint16_t kStateContainerOpen = 0x0010;
inline constexpr std::uint16_t kStateHeader = 0x0040;
inline constexpr std::uint16_t kStateAttributes = 0x0100;
inline constexpr std::uint16_t kStateUserData = 0x0400;
inline constexpr std::uint16_t kStateData = 0x8000;

// The description of the compressed file (OpenFile).
struct CompressedFileSpec {
  std::string file_name;          // empty or beginning with a blank: standard input/output
  std::int32_t organisation = 0;  // must be 0 (sequential)
  // 0 var_2b, 1 fix, 3 text (cx7 only); the record layer's kNotGivenValue counts as 0. A fix
  // compressed file is always written in fixed blocks.
  std::int32_t record_format = 0;
  // Writing: the max block length, for var_2b plus 2 (the record's own length field);
  // 80 .. 32760 after that adjustment. Reading: found by detection.
  std::int32_t record_size = 0;
  std::uint32_t record_delimiter = 0;  // text: the line delimiter (default CR LF)
  std::int32_t block_size = 0;         // 0, or 80 .. 65532
  std::int32_t close_disposition = 0;
  std::int32_t device = 0;
  recordio::FillSpec fill;
};

// The settings of the container (OpenContainer). When reading, only the defaults matter:
// method, code and crypt mode come from the file.
struct ContainerSpec {
  Charset code = Charset::kAscii;
  std::uint32_t mode = 0;          // low nibble method code, high nibble crypt mode (0, 0x10, 0x20)
  std::int32_t buffer_size = 0;    // bytes (0: 32768; up to 256 in KiB), rounded to a size class
  std::int32_t header_option = 1;  // 0 no file headers, 1 file headers
  std::int32_t max_records = 0;    // per segment; 0 or less gives 255; clamped to the family
                                   // (zstd: segments of ZstdSegmentBytes(level); 0 or less:
                                   // no bound of records but the segment's bytes)
  int level = 0;                   // zstd: 1..19, 0 its default (3)
  std::int32_t effort = 0;         // the adc coder's effort, 1..3; 0 the default (2)
  bool fixed_blocks = false;
  std::string reserved_1;  // must be empty
  std::string reserved_2;
  // Seconds since 1970-01-01 00:00:00 UTC (0..kMaxSourceDateEpoch) that stand for the time of
  // compression: the container then holds no value of the clock, the timer or the machine
  // (WriteSettings::fixed_time). None: the clock's.
  std::optional<std::int64_t> fixed_time;
};

enum class Defer : bool { kNo = false, kYes = true };
enum class OpenNow : bool { kNo = false, kYes = true };

// What the close operations hand back for the listing.
struct CloseStatistics {
  HandleEvent event = HandleEvent::kNone;
  std::uint64_t original_records = 0;  // records put since the handle was created
  std::uint64_t original_bytes = 0;    // their bytes
  std::uint64_t member_records = 0;    // CloseMember: the member's records and bytes
  std::uint64_t member_bytes = 0;
  std::uint32_t blocks = 0;            // compressed blocks written so far (zks)
  std::uint64_t compressed_bytes = 0;  // compressed bytes written so far (zkb)
};
// Byte counts beyond 32 bits travel as quotient and remainder of a division by 2,000,000,000.
std::uint32_t SplitQuotient(std::uint64_t v);
std::uint32_t SplitRemainder(std::uint64_t v);

// What SkipMember tells about the member it passed over.
struct SkipResult {
  std::uint32_t method = 0;  // the raw code, as QueryMethod answers it
  Charset code = Charset::kAscii;
  CryptMode crypt = CryptMode::kNone;
  int buffer_class = 8;
};

class CompressedFile {
 public:
  // A handle for a direction (20 for a value outside HandleDirection). With OpenNow::kYes the
  // compressed file is opened at once with the defaults (var_2b records of 512 bytes when
  // writing, detection when reading) and the container with ContainerSpec's defaults.
  static Result<std::unique_ptr<CompressedFile>> Create(HandleDirection direction, const std::string& file_name,
                                                        std::int32_t info_level, OpenNow open_now = OpenNow::kNo);
  ~CompressedFile();
  CompressedFile(const CompressedFile&) = delete;
  CompressedFile& operator=(const CompressedFile&) = delete;

  // Opens the compressed file through the record layer and checks its
  // description: 0xF0000021 organisation, 0xF0000022 record format, 0xF0000023 max block
  // length (writing), 0xF0000024 block size; the record layer's statuses with their origin.
  Status OpenFile(const CompressedFileSpec& spec);
  // Opens the container (and the compressed file with the defaults when it
  // is not open yet) and, writing, the method. 22 unknown method, 25 cx7 with a max block
  // length above 4095, and the container's statuses (reading: 10, 14, 17, 18, 19, 70 ...).
  Status OpenContainer(const ContainerSpec& spec);
  // The password or the exit's key, after OpenContainer; adc/ndc/zstd only (else
  // 29; writing zstd, 22 unless the crypt mode is AES).
  // Writing, before the first member: without a crypt mode the own cipher is chosen; 29 for
  // a key the crypt mode cannot take (own cipher 1..255 bytes, AES 1..64). Reading: the key
  // serves whichever crypt mode the segments have; a wrong key is 29, for AES with salted
  // keys at once (the first header names the derivation and a key check value), otherwise
  // at the first encrypted segment (see Get). key_failure() then tells why.
  Status SetKey(ByteSpan key);
  // Why the last 29 came: a key missing or wrong, data not encrypted as required, or data
  // changed (KeyFailure::kNone before any).
  KeyFailure key_failure() const;
  // Tests and fuzzing only: the cost of key derivation (KdfSettings::Cheap()), so that key
  // setup stays cheap. A writer stores its cost in the container; a reader refuses one above
  // the limits. Takes effect at the next SetKey.
  void SetKdfSettingsForTesting(const KdfSettings& kdf) { kdf_settings_ = kdf; }
  // Reading, before SetKey: the most the key derivation of the container may cost, in
  // multiples of the default cost (memory and work each; kDefaultKdfLimit unless set). A
  // container that asks for more is 355 before anything is derived; kdf_cost() tells its cost.
  void SetKdfLimit(std::uint32_t factor) { kdf_settings_.SetLimit(factor); }
  std::optional<ScryptCost> kdf_cost() const { return container_ ? container_->kdf_cost() : std::nullopt; }
  // Reading: the container's crypt mode, once a member or segment has fixed it (see
  // Container::crypt_of_container).
  std::optional<CryptMode> crypt_of_container() const {
    return container_ ? container_->crypt_of_container() : std::nullopt;
  }
  // Reading, before OpenContainer: what every member and segment must be (a key or a crypt
  // mode was given). A member or segment that falls short is 29 before any of its records
  // is handed out.
  void RequireCrypt(CryptRequirement requirement) { requirement_ = requirement; }
  // Option 1 crypt mode 0x10 or 0x20 (else 82); option 2: 1 writes the
  // security extension (member numbers and trailers) whatever the method and crypt mode,
  // 0 and 3 switch split tolerance on (else 82); other options 81. Takes effect at
  // OpenContainer, split tolerance also later.
  Status SetOption(std::int32_t option, std::int32_t value);

  // The workers that code segments beside the caller's thread, which codes too: threads=N
  // N of them, 0 one for each available core but one, 1 (the default) none. Before
  // OpenContainer. The bytes written and the records handed out do not depend on it; a
  // status comes as it would with one thread, from the call that reaches the segment
  // (writing: Put, CloseMember or Close may report the coding of an earlier segment).
  void SetThreads(std::int32_t threads) { threads_ = threads; }

  // PutHeader, PutAttributes, PutUserData: the parts of a member's file header. The
  // last part written writes the header; defer the parts that others follow. With header
  // option 0 they write nothing. PutAttributes: 9 for attributes of another length than
  // 0..3 or 44 (left out). PutUserData: 56 header too long.
  Status PutHeader(const MemberDescription& description, Defer defer);
  Status PutAttributes(ByteSpan attributes, Defer defer);
  Status PutUserData(ByteSpan user_data);
  // One record. 16 longer than the segment capacity, 15 (cx8, cx7, vr8) longer than
  // 32764 bytes, 29 a crypt mode without a key, and the statuses of writing a segment.
  Status Put(ByteSpan record);

  // The next record, as a view valid until the next call. 2 at the end of the file;
  // 6 when another member follows (call GetHeader) or the method changes (the next Get goes
  // on with it); 7 when a segment's encryption does not match the key state; 3 for an empty
  // record marked in the record bitmap (the record is delivered).
  //
  // Verification contract (what a caller may rely on to release decrypted output):
  //   - A record is handed out only from a segment whose frame passed all its checks, with
  //     AES its authentication tag (a wrong key: 29 at the first encrypted segment).
  //   - The end of a member is reported (6 for the next member, 2 for the end of the file)
  //     only after the member's trailer, and before 2 the file trailer, passed their checks
  //     (351, 352, 354; with AES 29 when a trailer is due for its check and no key is set).
  //     A failing trailer is reported by the Get that would have reported the end, in place
  //     of 6 or 2; that status and every later one is the error.
  //   So a caller writing a member's records under a temporary name gives the output its
  //   final name only once Get has answered 6 or 2 for it; any other status means the output
  //   must be discarded. Only AES authenticates: without it (no crypt mode, or the own
  //   cipher, which has no authentication of its own) the checks are the frames' CRCs, the
  //   tail check and, with the security extension, the trailers' counters.
  Status Get(ByteSpan& record);
  // As Get, copying into buffer; a longer record is cut to it and gives 111.
  Status GetCopy(std::span<std::uint8_t> buffer, std::size_t& length);
  // The member's description, its name cut to name_room - 1 characters (the
  // caller's buffer with its NUL). 9 when there is no header.
  Status GetHeader(MemberDescription& description, std::size_t name_room = 260);
  // The member's attribute record; 9 when there is none or its system of
  // origin writes attributes this system does not understand.
  Status GetAttributes(Bytes& attributes);
  // The user data, cut to room bytes; 9 when there is none.
  Status GetUserData(Bytes& user_data, std::size_t room = SIZE_MAX);
  // With kSkipRestOfMember passes over the rest of the current member (its
  // data and trailer) and tells about the member; returns 6 when another member follows, 2
  // at the end. Only what needs the member's records is left out: its segments are not
  // decoded, and its trailer's original counts stand for the records not handed out (the
  // file trailer's totals are held to them). Every trailer's authentication, member
  // number and compressed counts, the file trailer and the seal of an AES container, and
  // the crypt mode of every member and segment are checked as when reading (with AES a
  // trailer due for its check needs the key: 29 without one). Keys below 0, 2147483647 and
  // 99999999 give 5, other keys -1.
  Status SkipMember(std::int32_t key, SkipResult& result);
  // Passes over the records left in the current segment and reads the next
  // control record: a data segment becomes the current one (the next Get hands out its first
  // record); a file header answers 6, the end 2.
  Status NextRecord();
  // While a Get answered 6 for a method change, a 0 given is replaced by the
  // method of the segment that caused it.
  std::uint32_t QueryMethod(std::uint32_t given) const;
  // Key 351 or 352 gives the member counter, other keys -1.
  Result<std::uint32_t> Query(std::int32_t key) const;

  // Writing: writes the last segment (or, when nothing at all was written
  // through the handle, one empty segment) and ends the member.
  Status CloseMember(CloseStatistics& statistics);
  // Writing, ends the open member as CloseMember does and then the file; closes
  // the method and the compressed file. Afterwards every call is -1. A status above 11 gets
  // the record-layer origin.
  Status Close(CloseStatistics& statistics);

  bool writing() const { return writing_; }
  std::uint16_t state() const { return state_; }
  HandleEvent event() const { return event_; }
  MethodCode method() const { return method_code_; }
  CryptMode crypt_mode() const { return crypt_; }
  Charset code() const { return code_; }
  bool key_set() const { return key_set_; }
  // The security extension is active (written, or found in the file).
  bool extension_active() const { return container_ != nullptr && container_->extension_active(); }
  // The max block length of the compressed file (its record size after the adjustment).
  std::uint32_t max_block_length() const { return max_block_length_; }
  // The compressed file's name as opened, and its description in effect.
  const recordio::RecordFileSpec& file_spec() const { return file_spec_; }
  // The compressed file as a record file (nullptr before OpenFile).
  const recordio::RecordFile* record_file() const { return record_file_.get(); }
  const Container* container() const { return container_.get(); }

 private:
  enum class Pending : std::uint8_t { kNone, kFileHeader, kMethodChange, kKeyMismatch };

  CompressedFile() = default;
  bool Usable() const { return (state_ & kStateCreated) != 0 && !closed_; }
  Status SetUpFamily(std::int32_t max_records, std::int32_t buffer_size, int level);
  Status FlushSegment();
  Status WriteEmptySegment();
  Status WriteOldest();
  Status WriteCoded();
  Status EndMember();
  Status LoadSegment();
  Status NextEvent(ReadEvent& event);
  Status AfterNext(ReadEvent event);
  // A trailer's original counts against the records handed out, and passed over.
  Status CheckCounts(const TrailerCounts& t);
  // The events that end a member: the end of the file (2) and the next member's file header
  // (6), with the status to return for them; false for any other event.
  bool EndsMember(ReadEvent event, Status& status);
  Status DecodeSegment();
  Status LoadAhead();
  void ReadAhead();
  Status TakeDecoded();
  Status DropAhead(bool& ended);
  Status PrepareMethod(MethodCode method, Charset code);
  bool KeyMismatch(const SegmentRecord& s) const;

  HandleDirection direction_ = HandleDirection::kRead;
  bool writing_ = false;
  bool closed_ = false;
  std::int32_t info_level_ = 0;
  std::uint16_t state_ = 0;
  HandleEvent event_ = HandleEvent::kNone;
  std::string file_name_;
  recordio::RecordFileSpec file_spec_;
  std::unique_ptr<recordio::RecordFile> record_file_;
  std::unique_ptr<RecordFileBlocks> blocks_;
  std::unique_ptr<Container> container_;
  std::unique_ptr<Method> method_;
  MethodCode method_code_ = MethodCode::kCx8;
  CryptMode crypt_ = CryptMode::kNone;
  Charset code_ = Charset::kAscii;
  MethodFamily family_ = MethodFamily::kRecordMatrix;
  std::uint32_t max_block_length_ = 0;
  bool fixed_format_ = false;

  // Options and key.
  std::uint8_t crypt_option_ = 0;  // option 1
  bool extension_option_ = false;  // option 2, value 1
  bool split_tolerance_ = false;   // option 2, values 0 and 3
  bool key_set_ = false;
  KdfSettings kdf_settings_;
  CryptRequirement requirement_ = CryptRequirement::kNone;
  // A 29 decided here rather than in the container: a requirement not met at open, or a
  // segment whose encryption does not match the key state (7).
  KeyFailure key_failure_ = KeyFailure::kNone;

  // Segment being built (writing) or handed out (reading).
  Segment segment_;
  std::size_t next_ = 0;
  std::uint32_t max_records_ = 255;
  std::size_t capacity_ = 0;
  std::size_t remaining_ = 0;
  Bytes coded_;  // writing: the method's output (adc/ndc: behind the frame's room)
  Bytes bitmap_;
  Pending pending_ = Pending::kNone;
  bool have_method_ = false;
  bool member_open_ = false;

  // Workers (threads_ above 1, or 0 on a machine with several cores): writing, segments
  // are coded ahead and written in order (a failure stays: coding_status_); reading,
  // segments are read and checked in order up to what cannot be decoded as the ones before
  // (a header, a trailer, the end, a method change, an error: held_), and decoded ahead.
  struct Held {
    bool valid = false;
    Status status;
    ReadEvent event = ReadEvent::kEnd;
    std::vector<TrailerCounts> counts;
  };
  std::int32_t threads_ = 1;
  std::unique_ptr<WorkPool> pool_;
  std::unique_ptr<ParallelCompressor> compressor_;
  std::unique_ptr<ParallelDecompressor> decompressor_;
  Status coding_status_;
  Held held_;
  // The method, code and crypt mode of the last segment read ahead.
  bool ahead_have_method_ = false;
  MethodCode ahead_method_ = MethodCode::kCx8;
  Charset ahead_code_ = Charset::kAscii;
  CryptMode ahead_crypt_ = CryptMode::kNone;
  // Reading: trailers' original counts compared with the records handed out, and with those
  // of members passed over (SkipMember) as their trailers count them.
  CountLedger ledger_;
  std::vector<TrailerCounts> counts_;
  bool passing_over_ = false;  // the current member is being passed over
  std::uint64_t passed_bytes_ = 0;
  std::uint64_t passed_records_ = 0;

  // Original counts (records and bytes put or got) and their values at the member's start.
  std::uint64_t original_records_ = 0;
  std::uint64_t original_bytes_ = 0;
  std::uint64_t member_start_records_ = 0;
  std::uint64_t member_start_bytes_ = 0;
};

// 85 when both names name the same file (equal full paths, compared without
// regard to case, or the same file found under both), else 0. Names of the standard streams
// (empty or beginning with a blank) never match.
Status SameFile(const std::string& a, const std::string& b);

}  // namespace vesk::container
