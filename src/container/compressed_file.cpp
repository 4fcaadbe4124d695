// The compressed-file handle.
#include "container/compressed_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "methods/dc8_method.hpp"
#include "methods/plane_method.hpp"
#include "methods/zstd_method.hpp"
#include "recordio/record_format.hpp"
#include "support/buffer_sizes.hpp"
#include "support/system.hpp"

namespace vesk::container {
namespace {

// Lower bound shared by the given block size and, when writing, the largest block length taken
// from record_size; the upper bounds differ: 32760 for that block length, 65532 for a given block
// size.
constexpr std::uint32_t kMinBlock = 80;
constexpr std::uint32_t kMaxWrittenBlock = 32760;
constexpr std::int32_t kMaxCompressedBlockSize = 65532;
// Cap on max_block_length_ for the cx7 method: OpenContainer refuses a larger one for writing with
// kNegativeLength.
constexpr std::uint32_t kMaxCharacterBlock = 4095;
// The per-member state bits: EndMember clears only these, so the file-open and container-open bits
// stay and another member can follow.
constexpr std::uint16_t kMemberBits = kStateHeader | kStateAttributes | kStateUserData | kStateData;

// The status the close operations hand back: above 11 it carries the record-layer origin.
Status CloseStatus(Status s) {
  // Success, internal errors, statuses that already carry an origin and raw codes up to 11 pass
  // through unchanged; only a plain raw code of 12 or more gets the record-layer origin, e.g. raw
  // 14 with no origin comes back as 14 from the record layer.
  if (s.ok() || s.internal() || s.origin() != Status::Origin::kNone || s.raw() <= 11) return s;
  return s.With(Status::Origin::kRecordLayer);
}

}  // namespace

// Splits a count into whole kSplitUnit units and the rest; the quotient is narrowed to 32 bits, so
// it is exact only while v is below kSplitUnit times 2^32.
std::uint32_t SplitQuotient(std::uint64_t v) { return static_cast<std::uint32_t>(v / kSplitUnit); }
std::uint32_t SplitRemainder(std::uint64_t v) { return static_cast<std::uint32_t>(v % kSplitUnit); }

// The direction is checked before anything is allocated, and kWriteToo and kAppend both count as
// writing. With OpenNow::kYes the record file opens with record size 512, then the container with
// default settings; any failure returns the status and the new handle is destroyed.
Result<std::unique_ptr<CompressedFile>> CompressedFile::Create(HandleDirection direction, const std::string& file_name,
                                                               std::int32_t info_level, OpenNow open_now) {
  // The value comes from a caller and may be any number.
  switch (direction) {
    case HandleDirection::kRead:
    case HandleDirection::kWrite:
    case HandleDirection::kWriteToo:
    case HandleDirection::kAppend: break;
    default: return kInvalidDirection;
  }
  std::unique_ptr<CompressedFile> h(new CompressedFile());
  h->direction_ = direction;
  h->writing_ = direction != HandleDirection::kRead;
  h->info_level_ = info_level;
  h->file_name_ = file_name;
  // The handle starts in kStateCreated; OpenFile and OpenContainer add their bits to it.
  h->state_ = kStateCreated;
  if (open_now == OpenNow::kYes) {
    CompressedFileSpec spec;
    spec.file_name = file_name;
    spec.record_size = 512;
    RETURN_IF_ERROR(h->OpenFile(spec));
    RETURN_IF_ERROR(h->OpenContainer(ContainerSpec()));
  }
  return h;
}

CompressedFile::~CompressedFile() = default;

Status CompressedFile::OpenFile(const CompressedFileSpec& spec) {
  // Every failure below returns before record_file_ is set, so the handle keeps no record file and
  // its state is unchanged.
  if (!Usable() || state_ >= 5) return Status::Internal();
  recordio::RecordFileSpec rs;
  // An empty name in the spec falls back to the name given at Create.
  rs.file_name = spec.file_name.empty() ? file_name_ : spec.file_name;
  rs.organisation = spec.organisation;
  if (writing_) {
    // Writing, a record format that is not given counts as 0, and the value moves away from zero
    // by kDetect while keeping its sign: 3 becomes 3 + kDetect and -3 becomes -3 - kDetect.
    // Reading always asks for kDetect.
    const std::int32_t f = spec.record_format == recordio::format::kNotGivenValue ? 0 : spec.record_format;
    rs.record_format = f < 0 ? f - recordio::format::kDetect : f + recordio::format::kDetect;
  } else {
    rs.record_format = recordio::format::kDetect;
  }
  rs.record_size = spec.record_size;
  rs.record_delimiter = spec.record_delimiter;
  rs.block_size = spec.block_size;
  // A close disposition outside -3..3 or a device outside -4..7 becomes 0 and does not fail the
  // open.
  rs.close_disposition = spec.close_disposition >= -3 && spec.close_disposition <= 3 ? spec.close_disposition : 0;
  const std::int32_t device = spec.device >= -4 && spec.device <= 7 ? spec.device : 0;
  rs.device = device;
  rs.fill = spec.fill;
  // kWrite and kWriteToo both open for writing; only kAppend opens for appending.
  const std::int32_t mode = !writing_                                ? recordio::kOpenRead
                            : direction_ == HandleDirection::kAppend ? recordio::kOpenAppend
                                                                     : recordio::kOpenWrite;
  auto opened = recordio::RecordFile::Open(mode, rs);
  // The open error is translated by direction, as the reader's or the writer's status.
  if (!opened.ok()) return writing_ ? FromRecordWriter(opened.status()) : FromRecordReader(opened.status());
  std::unique_ptr<recordio::RecordFile> file = std::move(opened).value();

  const std::int32_t format = rs.record_format;
  // Files on the user I/O device skip these checks. Other files must be sequential, in kVar2b,
  // kFix or kText format, and have a block size of 0 or 80..65532; on failure the file just opened
  // is closed before returning.
  if (device != recordio::kUserIoDevice) {
    Status check;
    if (rs.organisation != 0) {
      check = kCompressedFileNotSequential;
    } else if (format != recordio::format::kVar2b && format != recordio::format::kFix &&
               format != recordio::format::kText) {
      check = kCompressedFileFormatNotSupported;
    } else if (rs.block_size != 0 &&
               (rs.block_size < static_cast<std::int32_t>(kMinBlock) || rs.block_size > kMaxCompressedBlockSize)) {
      check = kCompressedFileBlockSizeOutOfRange;
    }
    if (!check.ok()) {
      (void)file->Close();
      return check;
    }
  }
  std::int32_t max_block = rs.record_size;
  // For kVar2b, 2 comes off the record size's magnitude and the sign is kept: 512 becomes 510 and
  // -512 becomes -510.
  if (format == recordio::format::kVar2b) max_block = max_block > 0 ? max_block - 2 : max_block + 2;
  // Only a writer needs 80..32760; a reader takes any size, and a size of 0 or below leaves
  // max_block_length_ at 0.
  if (writing_ &&
      (max_block < static_cast<std::int32_t>(kMinBlock) || max_block > static_cast<std::int32_t>(kMaxWrittenBlock))) {
    (void)file->Close();
    return kCompressedFileRecordSizeInvalid;
  }
  max_block_length_ = max_block > 0 ? static_cast<std::uint32_t>(max_block) : 0;
  fixed_format_ = format == recordio::format::kFix;
  file_spec_ = rs;
  record_file_ = std::move(file);
  // blocks_ refers to *record_file_, so Close destroys blocks_ before it closes and frees the
  // record file.
  blocks_ = std::make_unique<RecordFileBlocks>(*record_file_);
  state_ |= kStateFileOpen;
  return Status::Ok();
}

// Chooses from the method code how Put fills segments: capacity_ is one segment's byte budget,
// max_records_ caps its record count, and remaining_ starts full.
Status CompressedFile::SetUpFamily(std::int32_t max_records, std::int32_t buffer_size, int level) {
  std::uint32_t limit = kMatrixSegmentRecords;
  const std::size_t buffer = static_cast<std::size_t>(BufferClassBytes(BufferSizeClass(buffer_size)));
  if (IsMatrixMethod(method_code_)) {
    family_ = MethodFamily::kRecordMatrix;
    // Matrix segments lose 7 bytes of the buffer, the same 7 bytes Put charges for each record.
    capacity_ = buffer - 7;
  } else if (IsPlaneMethod(method_code_)) {
    family_ = MethodFamily::kBytePlane;
    limit = kPlaneSegmentRecords;
    capacity_ = kPlaneMaxData;
  } else if (method_code_ == MethodCode::kZstd) {
    // Segments are measured in bytes; a max_records given bounds them too.
    family_ = MethodFamily::kZstd;
    capacity_ = ZstdSegmentBytes(level);
    // zstd returns early: a max_records of 0 or below means kZstdMaxSegmentRecords, and a larger
    // request is cut down to it.
    max_records_ = max_records <= 0 ? kZstdMaxSegmentRecords
                                    : std::min(static_cast<std::uint32_t>(max_records), kZstdMaxSegmentRecords);
    remaining_ = capacity_;
    return Status::Ok();
  } else {
    family_ = MethodFamily::kStream;
    limit = kStreamSegmentRecords;
    // E.g. if the buffer class holds 32768 bytes and kStreamSegmentLimit is larger, capacity_
    // becomes 32764.
    capacity_ = std::min(buffer, kStreamSegmentLimit) - 4;  // the count closes the stream
  }
  // For the other families a max_records of 0 or below means kMatrixSegmentRecords; a positive one
  // is capped by the family's limit.
  max_records_ = max_records <= 0 ? kMatrixSegmentRecords : std::min(static_cast<std::uint32_t>(max_records), limit);
  remaining_ = capacity_;
  return Status::Ok();
}

Status CompressedFile::OpenContainer(const ContainerSpec& spec) {
  // Allowed only once, and only before any member state is set; without an earlier OpenFile the
  // record file opens here with record size 512.
  if (!Usable() || (state_ & kStateContainerOpen) != 0 || state_ > kStateContainerOpen) return Status::Internal();
  if ((state_ & kStateFileOpen) == 0) {
    CompressedFileSpec defaults;
    defaults.record_size = 512;
    RETURN_IF_ERROR(OpenFile(defaults));
  }
  if (!writing_) {
    ReadSettings rs;
    rs.info_level = info_level_;
    rs.split_tolerance = split_tolerance_;
    rs.requirement = requirement_;
    // Counts are deferred so that NextEvent and CheckCounts compare each trailer with the records
    // Get has actually handed out.
    rs.defer_record_counts = true;  // compared here, with the records handed out
    auto opened = Container::OpenForReading(*blocks_, rs);
    if (!opened.ok()) {
      // Before any key is set, the first header or segment can only fail the requirement.
      if (opened.status() == kKeyCheckFailed) key_failure_ = KeyFailure::kNotEncrypted;
      return opened.status();
    }
    container_ = std::move(opened).value();
    // The member's header read at open is the one GetHeader returns; Get begins with data.
    if (container_->has_header()) {
      ReadEvent event = ReadEvent::kEnd;
      // NextEvent also checks any trailer counts met on the way, and its failure fails the open.
      RETURN_IF_ERROR(NextEvent(event));
    }
    method_code_ = container_->method();
    code_ = container_->code();
    crypt_ = container_->crypt_mode();
    // Workers exist only when WorkersFor gives a positive count; without them LoadSegment decodes
    // each segment itself.
    if (const unsigned workers = WorkersFor(threads_); workers > 0) {
      pool_ = std::make_unique<WorkPool>(workers);
      decompressor_ = std::make_unique<ParallelDecompressor>(*pool_);
    }
    state_ |= kStateContainerOpen;
    return Status::Ok();
  }

  method_code_ = MethodOfModeWord(spec.mode);
  // Bits 0xF0 of the mode give the crypt mode; only 0x00, 0x10 and 0x20 pass, and kDc8Alt cannot
  // be written.
  const std::uint32_t crypt_bits = spec.mode & 0xF0;
  if (FindMethod(method_code_) == nullptr || method_code_ == MethodCode::kDc8Alt || crypt_bits > 0x20) {
    return kMethodNotSupported;
  }
  // A crypt mode set through SetOption option 1 (0x10 or 0x20) overrides the mode's bits.
  crypt_ = static_cast<CryptMode>(crypt_option_ != 0 ? crypt_option_ : crypt_bits);
  // zstd is encrypted with AES only.
  if (method_code_ == MethodCode::kZstd && crypt_ == CryptMode::kOwn) return kMethodNotSupported;
  code_ = spec.code;
  if (method_code_ == MethodCode::kCx7 && max_block_length_ > kMaxCharacterBlock) return kNegativeLength;
  WriteSettings ws;
  ws.method = method_code_;
  ws.crypt = crypt_;
  ws.code = code_;
  ws.buffer_size = spec.buffer_size;
  ws.header_option = spec.header_option;
  ws.security_extension = extension_option_;
  // A fixed-format record file forces fixed blocks whatever the spec says.
  ws.fixed_blocks = spec.fixed_blocks || fixed_format_;
  ws.max_block_length = max_block_length_;
  ws.reserved_1 = spec.reserved_1;
  ws.reserved_2 = spec.reserved_2;
  ws.fixed_time = spec.fixed_time;
  ASSIGN_OR_RETURN(container_, Container::OpenForWriting(*blocks_, ws));
  // The handle's method context and the workers' are made alike.
  auto make = [code = method_code_, charset = code_, level = spec.level,
               effort = spec.effort]() -> Result<std::unique_ptr<Method>> {
    ASSIGN_OR_RETURN(std::unique_ptr<Method> m, OpenMethod(code, charset, Direction::kCompress, level));
    if (effort > 0) m->SetEffort(effort);
    return m;
  };
  ASSIGN_OR_RETURN(method_, make());
  // SetUpFamily reads method_code_, so it runs after the method is chosen; it fixes the segment
  // limits Put uses.
  RETURN_IF_ERROR(SetUpFamily(spec.max_records, spec.buffer_size, spec.level));
  if (const unsigned workers = WorkersFor(threads_); workers > 0) {
    pool_ = std::make_unique<WorkPool>(workers);
    compressor_ = std::make_unique<ParallelCompressor>(*pool_, method_code_, make, *method_);
  }
  state_ |= kStateContainerOpen;
  return Status::Ok();
}

Status CompressedFile::SetKey(ByteSpan key) {
  // Only framed methods take a key; for any other method the call fails with kKeyCheckFailed.
  if (!Usable() || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  if (!IsFramedMethod(method_code_)) return kKeyCheckFailed;
  // zstd is encrypted with AES only, which its writer must know at open.
  if (writing_ && method_code_ == MethodCode::kZstd && crypt_ != CryptMode::kAes) return kMethodNotSupported;
  // Writing, the key comes before the first member.
  if (writing_ && (state_ & (kStateHeader | kStateData)) != 0) return Status::Internal();
  RETURN_IF_ERROR(container_->SetKey(key, kdf_settings_));
  // A writer's crypt_ then follows the mode the container chose for the key.
  if (writing_) crypt_ = container_->crypt_mode();
  key_set_ = true;
  return Status::Ok();
}

KeyFailure CompressedFile::key_failure() const {
  // The container's own failure wins; key_failure_ holds the ones the handle found itself: at
  // open, and in AfterNext's key mismatch.
  if (container_ && container_->key_failure() != KeyFailure::kNone) return container_->key_failure();
  return key_failure_;
}

Status CompressedFile::SetOption(std::int32_t option, std::int32_t value) {
  if (!Usable()) return Status::Internal();
  // Option 1 chooses the crypt mode for a later OpenContainer; option 2 with value 1 asks for the
  // security extension, and with 0 or 3 turns split tolerance on, passing it at once to a
  // container already open for reading.
  if (option == 1) {
    if (value != 0x10 && value != 0x20) return kMalformedValue;
    crypt_option_ = static_cast<std::uint8_t>(value);
    return Status::Ok();
  }
  if (option == 2) {
    if (value == 1) {
      extension_option_ = true;
    } else if (value == 0 || value == 3) {
      split_tolerance_ = true;
      if (container_ && !writing_) container_->SetSplitTolerance(true);
    } else {
      return kMalformedValue;
    }
    return Status::Ok();
  }
  return kUnknownKeyword;
}

// ---------------------------------------------------------------------------------------
// Writing

Status CompressedFile::PutHeader(const MemberDescription& description, Defer defer) {
  // WriteCoded runs first, so segments still with the workers are written before the header and
  // the container keeps member order.
  if (!Usable() || !writing_ || (state_ & kStateContainerOpen) == 0 || state_ >= 0x41) return Status::Internal();
  RETURN_IF_ERROR(WriteCoded());
  RETURN_IF_ERROR(container_->PutFileHeader(description, defer == Defer::kYes));
  state_ |= kStateHeader;
  // Without file headers nothing was written: a member without records still needs its
  // empty segment at the close.
  if (container_->writes_headers()) event_ = HandleEvent::kHeaderWritten;
  member_open_ = true;
  return Status::Ok();
}

Status CompressedFile::PutAttributes(ByteSpan attributes, Defer defer) {
  if (!Usable() || !writing_ || (state_ & kStateHeader) == 0 || state_ >= 0x101) return Status::Internal();
  RETURN_IF_ERROR(WriteCoded());
  const Status s = container_->PutAttributes(attributes, defer == Defer::kYes);
  // kNoMemberData from the container is handed back, but unlike other failures the attributes bit
  // is still set.
  if (!s.ok() && s != kNoMemberData) return s;
  state_ |= kStateAttributes;
  return s;
}

Status CompressedFile::PutUserData(ByteSpan user_data) {
  if (!Usable() || !writing_ || (state_ & kStateHeader) == 0 || state_ >= 0x401) return Status::Internal();
  RETURN_IF_ERROR(WriteCoded());
  RETURN_IF_ERROR(container_->PutUserData(user_data));
  state_ |= kStateUserData;
  return Status::Ok();
}

// Records gather in segment_; when the next record would not fit in remaining_, or the segment
// already holds max_records_, the segment is flushed first and the record starts a new one.
Status CompressedFile::Put(ByteSpan record) {
  if (!Usable() || !writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  const bool header = (state_ & kStateHeader) != 0;
  const bool user_data = (state_ & kStateUserData) != 0;
  // Data may start without a header, but once a header is put, user data must be put too before
  // any record.
  if (header != user_data) return Status::Internal();
  // An encrypting handle refuses data until SetKey has run.
  if (crypt_ != CryptMode::kNone && !key_set_) return kKeyCheckFailed;
  state_ |= kStateData;
  member_open_ = true;
  const std::size_t n = record.size();
  const std::size_t count = segment_.count();
  switch (family_) {
    case MethodFamily::kBytePlane:
      if (n > capacity_) return kRecordTooLongForSegment;
      if (n > remaining_ || count >= max_records_) RETURN_IF_ERROR(FlushSegment());
      remaining_ -= n;
      break;
    case MethodFamily::kZstd:
      // A segment holds its records' bytes and 4 bytes a record (their ends once read).
      if (n + 4 > capacity_) return kRecordTooLongForSegment;
      // E.g. with capacity 1000 and 100 bytes left, a 97-byte record needs 101: the segment is
      // flushed and remaining_ becomes 1000 - 101 = 899.
      if (n + 4 > remaining_ || count >= max_records_) RETURN_IF_ERROR(FlushSegment());
      remaining_ -= n + 4;
      break;
    case MethodFamily::kRecordMatrix:
      if (n + 7 > capacity_) return kRecordTooLongForSegment;
      if (n > kMaxMatrixRecordLength) return kRecordTooLongForMatrix;
      if (n + 4 > remaining_ || count >= max_records_) RETURN_IF_ERROR(FlushSegment());
      // The flush test asks only n + 4 bytes of room while n + 7 is charged, so the charge can
      // exceed remaining_ and is clamped at 0 so that it does not wrap.
      remaining_ = remaining_ > n + 7 ? remaining_ - (n + 7) : 0;
      break;
    case MethodFamily::kStream:
      if (n + 4 > capacity_) return kRecordTooLongForSegment;
      if (n + 4 > remaining_ || count >= max_records_) RETURN_IF_ERROR(FlushSegment());
      remaining_ -= n + 4;
      break;
  }
  // The record goes into the segment after any flush, so it begins the new segment and never the
  // one just written.
  segment_.Add(record);
  return Status::Ok();
}

// An empty segment writes nothing. A coding failure kept from an earlier worker segment stops
// every later flush.
Status CompressedFile::FlushSegment() {
  if (segment_.empty()) return Status::Ok();
  RETURN_IF_ERROR(coding_status_);
  if (compressor_) {
    // The workers code it; it is written once the segments before it are.
    original_bytes_ += segment_.data().size();
    original_records_ += segment_.count();
    compressor_->Add(segment_);
    remaining_ = capacity_;
    event_ = HandleEvent::kSegmentWritten;
    while (compressor_->full()) RETURN_IF_ERROR(WriteOldest());
    return Status::Ok();
  }
  SegmentRecord record;
  FrameValues values;
  // coded_ is one buffer that each segment coded here is written from.
  RETURN_IF_ERROR(CompressRecords(*method_, method_code_, segment_, coded_, record, values));
  original_bytes_ += segment_.data().size();
  original_records_ += segment_.count();
  segment_.Clear();
  remaining_ = capacity_;
  RETURN_IF_ERROR(container_->WriteSegment(record, coded_, values));
  event_ = HandleEvent::kSegmentWritten;
  return Status::Ok();
}

// A worker's failure is kept, and that segment is not written; the entry is popped either way, and
// any failure is stored in coding_status_ so that later flushes and writes stop with it.
Status CompressedFile::WriteOldest() {
  ParallelCompressor::Coded& c = compressor_->Front();
  Status s = c.status;
  if (s.ok()) s = container_->WriteSegment(c.record, c.coded, c.values);
  compressor_->Pop();
  if (!s.ok()) coding_status_ = s;
  return s;
}

// Writes every segment coded ahead: before anything else is written into the container.
Status CompressedFile::WriteCoded() {
  RETURN_IF_ERROR(coding_status_);
  if (!compressor_) return Status::Ok();
  while (!compressor_->empty()) RETURN_IF_ERROR(WriteOldest());
  return Status::Ok();
}

// Codes an empty Segment so that a member without records still leaves a segment in the container.
Status CompressedFile::WriteEmptySegment() {
  SegmentRecord record;
  FrameValues values;
  const Segment none;
  RETURN_IF_ERROR(CompressRecords(*method_, method_code_, none, coded_, record, values));
  RETURN_IF_ERROR(container_->WriteSegment(record, coded_, values));
  event_ = HandleEvent::kSegmentWritten;
  return Status::Ok();
}

Status CompressedFile::EndMember() {
  // The partial segment is flushed and the workers drained before the member closes; an empty
  // segment follows only if nothing was written since open (event_ still kNone).
  RETURN_IF_ERROR(FlushSegment());
  RETURN_IF_ERROR(WriteCoded());
  if (event_ == HandleEvent::kNone) RETURN_IF_ERROR(WriteEmptySegment());
  // The counts given are the running totals since open, not the member's own.
  container_->SetRecordCounts(original_bytes_, original_records_, Container::CountScope::kMember);
  RETURN_IF_ERROR(container_->CloseMember());
  member_open_ = false;
  state_ = static_cast<std::uint16_t>(state_ & ~kMemberBits);
  return Status::Ok();
}

Status CompressedFile::CloseMember(CloseStatistics& statistics) {
  // The statistics are filled even when EndMember fails; the member figures are differences from
  // the totals at the last CloseMember, and the baseline then moves up to the current totals.
  statistics = CloseStatistics();
  if (!Usable() || !writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  const Status s = EndMember();
  statistics.event = event_;
  statistics.original_records = original_records_;
  statistics.original_bytes = original_bytes_;
  statistics.member_records = original_records_ - member_start_records_;
  statistics.member_bytes = original_bytes_ - member_start_bytes_;
  statistics.blocks = container_->blocks();
  statistics.compressed_bytes = container_->bytes();
  member_start_records_ = original_records_;
  member_start_bytes_ = original_bytes_;
  return CloseStatus(s);
}

Status CompressedFile::Close(CloseStatistics& statistics) {
  statistics = CloseStatistics();
  if (!Usable()) return Status::Internal();
  Status s;
  if (writing_ && container_) {
    // A writer ends a member that is still open or a file where nothing was written, then records
    // the file totals and closes the container file; any failure skips those steps.
    if (member_open_ || event_ == HandleEvent::kNone) s = EndMember();
    if (s.ok()) {
      container_->SetRecordCounts(original_bytes_, original_records_, Container::CountScope::kFileTotals);
      s = container_->CloseFile();
    }
  }
  statistics.event = event_;
  statistics.original_records = original_records_;
  statistics.original_bytes = original_bytes_;
  statistics.member_records = original_records_ - member_start_records_;
  statistics.member_bytes = original_bytes_ - member_start_bytes_;
  if (container_) {
    statistics.blocks = container_->blocks();
    statistics.compressed_bytes = container_->bytes();
  }
  // The workers end before the contexts and buffers they use go.
  compressor_.reset();
  decompressor_.reset();
  pool_.reset();
  method_.reset();
  container_.reset();
  blocks_.reset();
  if (record_file_) {
    const Status c = record_file_->Close();
    // A record-file close error is reported only when everything before it succeeded, translated
    // by direction.
    if (s.ok()) s = writing_ ? FromRecordWriter(c) : FromRecordReader(c);
    record_file_.reset();
  }
  closed_ = true;
  state_ = 0;
  return CloseStatus(s);
}

// ---------------------------------------------------------------------------------------
// Reading

bool CompressedFile::KeyMismatch(const SegmentRecord& s) const {
  // Only framed methods are compared: an encrypted segment without a key, or an unencrypted one
  // with a key, is a mismatch.
  return IsFramedMethod(s.method) && s.encrypted != key_set_;
}

Status CompressedFile::PrepareMethod(MethodCode method, Charset code) {
  // The decompression context is kept while method and charset stay the same; otherwise the old
  // one is freed before the new one opens.
  if (method_ && method_code_ == method && code_ == code) return Status::Ok();
  method_.reset();
  ASSIGN_OR_RETURN(method_, OpenMethod(method, code, Direction::kDecompress));
  method_code_ = method;
  code_ = code;
  return Status::Ok();
}

Status CompressedFile::LoadSegment() {
  // Something left pending by an earlier call is settled first: a file header returns kNextMember
  // again until GetHeader clears it, a key mismatch is tested again so the same segment decodes
  // after SetKey, and a method change decodes the segment that caused it.
  switch (pending_) {
    case Pending::kFileHeader: return kNextMember;
    case Pending::kKeyMismatch:
      if (KeyMismatch(container_->segment())) return kEncryptionMismatch;
      pending_ = Pending::kNone;
      return DecodeSegment();
    case Pending::kMethodChange: pending_ = Pending::kNone; return DecodeSegment();
    case Pending::kNone: break;
  }
  if (decompressor_) return LoadAhead();
  ReadEvent event = ReadEvent::kEnd;
  RETURN_IF_ERROR(NextEvent(event));
  return AfterNext(event);
}

// The container's next event, with the original counts of the trailers passed on the way
// compared with the records handed out so far.
Status CompressedFile::NextEvent(ReadEvent& event) {
  // counts_ is reused for each call; the trailer checks run even when Next failed, and a check
  // failure is returned in place of Next's status.
  const Status s = container_->Next(event);
  counts_.clear();
  container_->TakeTrailerCounts(counts_);
  for (const TrailerCounts& t : counts_) RETURN_IF_ERROR(CheckCounts(t));
  return s;
}

Status CompressedFile::CheckCounts(const TrailerCounts& t) {
  // While a member is being skipped, its first member trailer with counts to compare goes through
  // the ledger's PassOver, with the passed-over counters, before the usual check; the totals
  // compared add the passed-over counts to those handed out.
  if (t.member && passing_over_) {
    passing_over_ = false;
    if (t.compare) {
      RETURN_IF_ERROR(ledger_.PassOver(t, original_bytes_ + passed_bytes_, original_records_ + passed_records_,
                                       passed_bytes_, passed_records_));
    }
  }
  return ledger_.Check(t, original_bytes_ + passed_bytes_, original_records_ + passed_records_);
}

// Returns true, with the status to hand back, at the end of data or at a new file header; the
// header is also left pending so LoadSegment repeats kNextMember until GetHeader.
bool CompressedFile::EndsMember(ReadEvent event, Status& status) {
  if (event == ReadEvent::kEnd) {
    event_ = HandleEvent::kEndOfData;
    status = kEndOfData;
    return true;
  }
  if (event == ReadEvent::kFileHeader) {
    pending_ = Pending::kFileHeader;
    event_ = HandleEvent::kNextMember;
    status = kNextMember;
    return true;
  }
  return false;
}

// What the handle makes of the container's next event: the end, the next member, a method
// change, a segment whose encryption does not match the key, or a segment to decode.
Status CompressedFile::AfterNext(ReadEvent event) {
  if (Status end; EndsMember(event, end)) return end;
  const SegmentRecord& s = container_->segment();
  // Once a method is known, a segment with another method, charset or, for framed methods, crypt
  // mode ends the member with kNextMember and is decoded on the next load.
  if (have_method_ &&
      (s.method != method_code_ || s.code != code_ || (IsFramedMethod(s.method) && s.crypt != crypt_))) {
    pending_ = Pending::kMethodChange;
    event_ = HandleEvent::kNextMember;
    return kNextMember;
  }
  if (KeyMismatch(s)) {
    pending_ = Pending::kKeyMismatch;
    // kNotEncrypted when a key is set but the segment is not encrypted, kMissing when the segment
    // is encrypted and no key is set.
    key_failure_ = key_set_ ? KeyFailure::kNotEncrypted : KeyFailure::kMissing;
    return kEncryptionMismatch;
  }
  return DecodeSegment();
}

Status CompressedFile::DecodeSegment() {
  const SegmentRecord& s = container_->segment();
  RETURN_IF_ERROR(PrepareMethod(s.method, s.code));
  if (IsFramedMethod(s.method)) crypt_ = s.crypt;
  have_method_ = true;
  SegmentHeader header;
  ByteSpan coded;
  RETURN_IF_ERROR(container_->ReadSegmentData(coded, header));
  // The read position resets and the segment's bitmap is kept for Get's marked-empty test before
  // the records are decoded into segment_.
  next_ = 0;
  bitmap_ = s.bitmap;
  return DecompressRecords(*method_, s, coded, header, segment_);
}

// Reading with workers: the next segment decoded ahead, or what stopped the reading ahead
// once every segment before it is handed out.
Status CompressedFile::LoadAhead() {
  // A held stop is handled only when no decoded segment waits: its trailer counts are checked, its
  // status returned, or its event taken as AfterNext takes it, so events come in the same order as
  // without workers.
  ReadAhead();
  if (!decompressor_->empty()) return TakeDecoded();
  Held held = std::move(held_);
  held_ = Held();
  for (const TrailerCounts& t : held.counts) RETURN_IF_ERROR(CheckCounts(t));
  RETURN_IF_ERROR(held.status);
  return AfterNext(held.event);
}

// Reads segments, checking them in order, and hands them to the workers while they can be
// decoded as the ones before them, up to the segments in flight allowed.
void CompressedFile::ReadAhead() {
  // With nothing queued, the ahead_ values start from the segment handed out; after that they
  // follow the last segment queued, so each read segment is compared with the one before it.
  if (decompressor_->empty()) {
    ahead_have_method_ = have_method_;
    ahead_method_ = method_code_;
    ahead_code_ = code_;
    ahead_crypt_ = crypt_;
  }
  while (!held_.valid && !decompressor_->full()) {
    ReadEvent event = ReadEvent::kEnd;
    Status s = container_->Next(event);
    container_->TakeTrailerCounts(held_.counts);
    // Reading ahead stops at an error, any event but a segment, any trailer counts, a change of
    // method, charset or crypt mode, or a key mismatch; that event is kept in held_ and not read
    // again.
    bool stop = !s.ok() || event != ReadEvent::kSegment || !held_.counts.empty();
    if (!stop) {
      const SegmentRecord& r = container_->segment();
      stop = (ahead_have_method_ && (r.method != ahead_method_ || r.code != ahead_code_ ||
                                     (IsFramedMethod(r.method) && r.crypt != ahead_crypt_))) ||
             KeyMismatch(r);
    }
    if (!stop) {
      const SegmentRecord& r = container_->segment();
      SegmentHeader header;
      ByteSpan coded;
      s = container_->ReadSegmentData(coded, header);
      if (s.ok()) {
        decompressor_->Add(r, coded, header);
        ahead_have_method_ = true;
        ahead_method_ = r.method;
        ahead_code_ = r.code;
        if (IsFramedMethod(r.method)) ahead_crypt_ = r.crypt;
        continue;
      }
    }
    held_.valid = true;
    held_.status = s;
    held_.event = event;
  }
  // Send lets the workers start on what was queued.
  decompressor_->Send();
}

// Hands out the oldest segment decoded ahead: it becomes the current one.
Status CompressedFile::TakeDecoded() {
  ParallelDecompressor::Decoded& d = decompressor_->Front();
  const SegmentRecord& s = d.record;
  // A different method or charset frees the context, so a later DecodeSegment opens the right one
  // through PrepareMethod.
  if (s.method != method_code_ || s.code != code_) method_.reset();  // made again when needed
  method_code_ = s.method;
  code_ = s.code;
  if (IsFramedMethod(s.method)) crypt_ = s.crypt;
  have_method_ = true;
  const Status status = d.status;
  // Swapping avoids copying the records and the bitmap; the entry popped next takes the old ones.
  std::swap(segment_, d.records);
  std::swap(bitmap_, d.record.bitmap);
  next_ = 0;
  decompressor_->Pop();
  // After a failed decode segment_ is emptied, so a later Get does not hand out its records.
  if (!status.ok()) segment_.Clear();
  return status;
}

// Drops what was read ahead (SkipMember): the segments, and what stopped the reading, taken
// as the skip would have met it. `ended` tells that it was the end of the member or file.
Status CompressedFile::DropAhead(bool& ended) {
  ended = false;
  // With nothing queued or held there is nothing to drop. A held segment event lets the skip go on
  // reading; a held end or file header ends the skip with kEndOfData or kNextMember, the header
  // left pending.
  if (!decompressor_ || (decompressor_->empty() && !held_.valid)) return Status::Ok();
  decompressor_->Clear();
  if (!held_.valid) return Status::Ok();
  Held held = std::move(held_);
  held_ = Held();
  for (const TrailerCounts& t : held.counts) RETURN_IF_ERROR(CheckCounts(t));
  RETURN_IF_ERROR(held.status);
  if (held.event == ReadEvent::kSegment) return Status::Ok();
  ended = true;
  if (held.event == ReadEvent::kEnd) {
    event_ = HandleEvent::kEndOfData;
    return kEndOfData;
  }
  pending_ = Pending::kFileHeader;
  event_ = HandleEvent::kNextMember;
  return kNextMember;
}

Status CompressedFile::Get(ByteSpan& record) {
  record = {};
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  state_ |= kStateData;
  while (next_ >= segment_.count()) RETURN_IF_ERROR(LoadSegment());
  record = segment_.record(next_);
  // An empty record marked in the bitmap returns kMarkedEmptyRecord with the empty record; it
  // still counts in the totals.
  const bool marked = record.empty() && BitmapMarks(bitmap_, next_);
  ++next_;
  ++original_records_;
  original_bytes_ += record.size();
  return marked ? kMarkedEmptyRecord : Status::Ok();
}

Status CompressedFile::GetCopy(std::span<std::uint8_t> buffer, std::size_t& length) {
  length = 0;
  ByteSpan record;
  const Status s = Get(record);
  if (!s.ok() && s != kMarkedEmptyRecord) return s;
  // A 100-byte record in a 64-byte buffer copies 64 bytes and gives kRecordCut; a marked empty
  // record gives length 0 and kMarkedEmptyRecord.
  length = std::min(record.size(), buffer.size());
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length), buffer.begin());
  return length < record.size() ? kRecordCut : s;
}

Status CompressedFile::GetHeader(MemberDescription& description, std::size_t name_room) {
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  // Only the state bits below kStateHeader are kept, so the attributes, user data and data of the
  // new member can be read.
  if (state_ > kStateHeader) state_ &= kStateHeader - 1;
  passing_over_ = false;
  if (pending_ == Pending::kFileHeader) {
    pending_ = Pending::kNone;
    // Forgetting the method keeps the new member's first segment from counting as a method change,
    // and the old member's leftover records are dropped.
    have_method_ = false;
    segment_.Clear();
    next_ = 0;
  }
  if (!container_->has_header()) return kNoMemberData;
  if (!container_->header_status().ok()) return container_->header_status();
  description = container_->header().description;
  // name_room counts a terminator: a room of 10 keeps at most 9 characters, and 0 leaves the name
  // empty.
  const std::size_t room = name_room > 0 ? name_room - 1 : 0;
  if (description.name.size() > room) description.name.resize(room);
  state_ |= kStateHeader;
  return Status::Ok();
}

Status CompressedFile::GetAttributes(Bytes& attributes) {
  attributes.clear();
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0 || state_ >= 0x101) return Status::Internal();
  // The attributes bit is set before the checks, so a call that returns kNoMemberData still
  // counts.
  state_ |= kStateAttributes;
  if (!container_->has_header() || !container_->header_status().ok()) return kNoMemberData;
  const FileHeader& h = container_->header();
  // Attributes are handed out only when their origin passes AttributesUsable.
  if (h.attributes.empty() || !AttributesUsable(h.description.origin)) return kNoMemberData;
  attributes = h.attributes;
  return Status::Ok();
}

Status CompressedFile::GetUserData(Bytes& user_data, std::size_t room) {
  user_data.clear();
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0 || state_ >= 0x401) return Status::Internal();
  state_ |= kStateUserData;
  if (!container_->has_header() || !container_->header().has_user_data) return kNoMemberData;
  const Bytes& u = container_->header().user_data;
  // At most room bytes are copied; a longer user data is cut without any status.
  user_data.assign(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(std::min(room, u.size())));
  return Status::Ok();
}

Status CompressedFile::SkipMember(std::int32_t key, SkipResult& result) {
  result = SkipResult();
  // Only kSkipRestOfMember is handled; negative keys and the two values named here give
  // kPositionKeyNotSupported, any other key an internal error.
  if (key < 0 || key == 2147483647 || key == 99999999) return kPositionKeyNotSupported;
  if (key != kSkipRestOfMember) return Status::Internal();
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  // The member's records are passed over, not its checks: its trailer's original counts stand
  // for the records not handed out; everything else is checked as when reading.
  passing_over_ = pending_ != Pending::kFileHeader;
  segment_.Clear();
  next_ = 0;
  // Records the container's method, charset, crypt mode and buffer class; it runs again after each
  // event, so the result describes the last segment passed.
  const auto note_method = [this, &result] {
    result.method = static_cast<std::uint32_t>(container_->method());
    result.code = container_->code();
    result.crypt = container_->crypt_mode();
    result.buffer_class = container_->buffer_class();
  };
  note_method();
  bool ended = false;
  // Work read ahead is dropped first; if it had already met the member's end, that result is
  // returned.
  if (const Status dropped = DropAhead(ended); ended || !dropped.ok()) return dropped;
  if (pending_ == Pending::kFileHeader) return kNextMember;
  pending_ = Pending::kNone;
  // Reads events until the end of data or the next file header, without decoding the segments in
  // between.
  for (;;) {
    ReadEvent event = ReadEvent::kEnd;
    RETURN_IF_ERROR(NextEvent(event));
    if (Status end; EndsMember(event, end)) return end;
    note_method();
  }
}

Status CompressedFile::NextRecord() {
  if (!Usable() || writing_ || (state_ & kStateContainerOpen) == 0) return Status::Internal();
  state_ |= kStateData;
  // The rest of the current segment is thrown away, and LoadSegment's status is returned,
  // kNextMember among them.
  segment_.Clear();
  next_ = 0;
  return LoadSegment();
}

std::uint32_t CompressedFile::QueryMethod(std::uint32_t given) const {
  // A given 0 while a method change is pending becomes the method of the segment that caused it;
  // any other value comes back as given.
  if (given == 0 && pending_ == Pending::kMethodChange && container_) {
    return static_cast<std::uint32_t>(container_->segment().method);
  }
  return given;
}

Result<std::uint32_t> CompressedFile::Query(std::int32_t key) const {
  // Both accepted keys give the container's member count; any other key, or no container, is an
  // internal error.
  if (!Usable() || !container_ || (key != 351 && key != 352)) return Status::Internal();
  return container_->member_count();
}

Status SameFile(const std::string& a, const std::string& b) {
  // A standard stream name never counts as the same file. Otherwise the full paths are compared
  // ignoring letter case, and failing that, two files that stat finds match when device and inode
  // agree; a missing file can match only by path.
  if (recordio::IsStandardStreamName(a) || recordio::IsStandardStreamName(b)) return Status::Ok();
  const std::string fa = FullPath(a);
  const std::string fb = FullPath(b);
  auto same_letter = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  const bool equal_paths = fa.size() == fb.size() && std::equal(fa.begin(), fa.end(), fb.begin(), same_letter);
  if (equal_paths) return kSameFile;
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
    return kSameFile;
  }
  return Status::Ok();
}

}  // namespace vesk::container
