// The open container: writing and reading control records over the blocks.
#include "container/container.hpp"

#include <algorithm>
#include <cstring>

#include "crypto/aes_cipher.hpp"
#include "crypto/primitives.hpp"
#include "methods/zstd_method.hpp"
#include "support/buffer_sizes.hpp"
#include "support/system.hpp"

namespace vesk::container {
namespace {

constexpr std::uint8_t kHeaderKind = 0x30;
constexpr std::uint32_t kDefaultMaxBlock = 32767;
constexpr std::uint32_t kMaxCharacterBlock = 4095;
constexpr std::size_t kMaxCharacterLength = 0xFFF;
// Coded data a reader collects for one record-matrix segment, at most: 255 records of
// 32764 bytes coded with some room.
constexpr std::size_t kMaxMatrixCoded = 16u << 20;

// The end of the file inside a record or a segment is a format error.
Status InRecord(Status s) { return s == kEndOfData ? kContainerFormatError : s; }

}  // namespace

Container::~Container() = default;

std::uint32_t Container::blocks() const { return writer_ ? writer_->blocks() : reader_ ? reader_->blocks() : 0; }

std::uint64_t Container::bytes() const { return writer_ ? writer_->bytes() : reader_ ? reader_->bytes() : 0; }

void Container::SetRecordCounts(std::uint64_t bytes, std::uint64_t records, CountScope scope) {
  if (writing() && scope == CountScope::kMember) {
    tr_bytes_ = bytes - previous_bytes_;
    tr_records_ = records - previous_records_;
    previous_bytes_ = bytes;
    previous_records_ = records;
  } else {
    tr_bytes_ = bytes;
    tr_records_ = records;
    if (writing()) previous_bytes_ = previous_records_ = 0;
  }
}

// ---------------------------------------------------------------------------------------
// Writing

Result<std::unique_ptr<Container>> Container::OpenForWriting(BlockSink& sink, const WriteSettings& s) {
  std::unique_ptr<Container> c(new Container());
  if (!s.reserved_1.empty() || !s.reserved_2.empty()) return kExitFailed;
  const bool known = IsMatrixMethod(s.method) || IsFramedMethod(s.method) || s.method == MethodCode::kDc8;
  if (!known) return kMethodNotSupported;
  c->method_ = s.method;
  c->crypt_ = s.crypt;
  c->code_ = s.code;
  c->tables_ = CodeTables::Current();
  c->header_option_ = s.header_option == 0 || s.header_option == 1 ? s.header_option : 0;
  if ((IsFramedMethod(s.method) && s.crypt == CryptMode::kAes) || s.security_extension) c->header_option_ = 2;
  // Every zstd member has a file header: its format level is what a reader of the described
  // format refuses.
  if (s.method == MethodCode::kZstd && c->header_option_ == 0) c->header_option_ = 1;
  if (c->header_option_ == 2) c->security_state_ = SecurityState::kMemberOpen;
  if (s.fixed_time) {
    if (*s.fixed_time < 0 || *s.fixed_time > kMaxSourceDateEpoch) return Status::Internal();
    c->time_ = PackTimeUtc(*s.fixed_time);
    c->chain_.sequence = s.segment_sequence.value_or(static_cast<std::uint32_t>(*s.fixed_time));
    c->chain_.machine_word = s.machine_word.value_or(kNoMachineWord);
  } else {
    c->time_ = PackTimeNow();
    c->chain_.sequence = s.segment_sequence.value_or(TimerLow());
    c->chain_.machine_word = s.machine_word.value_or(MachineWord());
  }
  c->chain_.previous_sum = 0;
  c->buffer_class_ = BufferSizeClass(s.buffer_size);
  c->representation_ = s.method == MethodCode::kCx7 ? Representation::kCharacter : Representation::kBinary;

  BlockLayout layout;
  layout.representation = c->representation_;
  layout.code = s.code;
  layout.fixed_blocks = s.fixed_blocks;
  layout.max_block_length = s.max_block_length == 0 ? kDefaultMaxBlock : s.max_block_length;
  if (c->representation_ == Representation::kCharacter && layout.max_block_length > kMaxCharacterBlock) {
    return kCharacterBlockTooLong;
  }
  if (layout.max_block_length < 80 || layout.max_block_length > kDefaultMaxBlock) return Status::Internal();
  c->writer_ = std::make_unique<BlockWriter>(sink, layout);
  if (s.method > MethodCode::kVr8) c->writer_->SetMemberMarker(MemberMarkerOf(s.method));
  return c;
}

Status Container::WriteRecordLead(std::size_t n, bool short_form_up_to_127) {
  RETURN_IF_ERROR(writer_->Append(std::uint8_t{0x00}));
  if (n <= (short_form_up_to_127 ? 127u : 126u)) return writer_->Append(static_cast<std::uint8_t>(n));
  RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(0x80 | (n >> 8))));
  return writer_->Append(static_cast<std::uint8_t>(n));
}

Status Container::SetKey(ByteSpan key, const KdfSettings& kdf) {
  if (key.empty() || key.size() > kMaxCipherKey) return KeyFailed(KeyFailure::kWrong);
  // Writing, the cipher is chosen before anything is written, so that every segment uses it.
  if (writer_ && (writer_->blocks() != 0 || writer_->bytes() != 0)) return Status::Internal();
  for (auto& c : ciphers_) c.reset();
  key_.Assign(key);
  kdf_settings_ = kdf;
  key_set_ = true;
  if (!writer_) {
    // A header has named the AES key derivation: the key is checked against it at once.
    if (derivation_known_) return CipherFor(CryptMode::kAes).status();
    return Status::Ok();
  }
  const CryptMode mode = crypt_ == CryptMode::kNone ? CryptMode::kOwn : crypt_;
  if (mode == CryptMode::kAes) {
    auto drawn = NewKeyDerivation(kdf.write_cost);
    if (!drawn.ok()) {
      key_.Clear();
      key_set_ = false;
      return drawn.status();
    }
    key_salt_ = KeySalt{drawn->cost, drawn->salt, {}};
  }
  const Result<SegmentCipher*> made = CipherFor(mode);
  if (!made.ok()) {
    key_.Clear();
    key_set_ = false;
    key_salt_.reset();
    return made.status();
  }
  if (key_salt_) {
    const ByteSpan check = (*made)->key_check();
    if (check.size() != kKeyCheckSize) return Status::Internal();
    std::copy(check.begin(), check.end(), key_salt_->key_check.begin());
  }
  crypt_ = mode;
  return Status::Ok();
}

Status Container::KeyFailed(KeyFailure why) {
  key_failure_ = why;
  return kKeyCheckFailed;
}

Result<SegmentCipher*> Container::CipherFor(CryptMode mode) {
  if (!key_set_) return KeyFailed(KeyFailure::kMissing);
  if (mode != CryptMode::kOwn && mode != CryptMode::kAes) return Status::Internal();
  std::unique_ptr<SegmentCipher>& cipher = ciphers_[CryptCode(mode) - 1u];
  if (cipher) return cipher.get();
  KeyDerivation kdf;
  if (mode == CryptMode::kAes) {
    // What the container asks a reader to spend is weighed before anything is spent.
    if (!writer_ && key_salt_ && !kdf_settings_.Allows(key_salt_->cost)) return kKdfCostTooHigh;
    if (key_salt_) {
      kdf.form = KeyDerivation::Form::kSalted;
      kdf.cost = key_salt_->cost;
      kdf.salt = key_salt_->salt;
      kdf.max_memory = kdf_settings_.max_memory;
      kdf.max_work = kdf_settings_.max_work;
    } else {
      kdf.form = KeyDerivation::Form::kFixedSalt;
      kdf.iterations = kdf_settings_.fixed_salt_iterations;
    }
  }
  auto made = CreateSegmentCipher(static_cast<std::uint32_t>(mode), key_.view(), kdf);
  if (!made.ok()) {
    if (made.status() != kKeyCheckFailed) return made.status();
    // A key of a length the mode cannot take is a wrong key; a cost beyond the limits, or
    // one that cannot be computed, is a header that was changed.
    const bool key_fits = mode == CryptMode::kOwn || key_.size() <= kAesMaxKey;
    return KeyFailed(key_fits && key_salt_ ? KeyFailure::kChanged : KeyFailure::kWrong);
  }
  if (!writer_ && mode == CryptMode::kAes && key_salt_ &&
      !EqualInConstantTime((*made)->key_check(), key_salt_->key_check)) {
    return KeyFailed(KeyFailure::kWrong);
  }
  cipher = std::move(made).value();
  return cipher.get();
}

Status Container::PutFileHeader(const MemberDescription& description, bool defer) {
  if (!writer_) return Status::Internal();
  if (header_option_ == 0) return Status::Ok();
  builder_.Start(description, code_, tables_);
  if (method_ == MethodCode::kZstd) builder_.SetFormatLevel(kFormatLevelZstd);
  header_written_ = false;
  return defer ? Status::Ok() : WriteHeader();
}

Status Container::PutAttributes(ByteSpan attributes, bool defer) {
  if (!writer_) return Status::Internal();
  if (header_option_ == 0) return Status::Ok();
  if (!builder_.started() || header_written_) return Status::Internal();
  const Status s = builder_.AddAttributes(attributes);
  if (!defer) RETURN_IF_ERROR(WriteHeader());
  return s;
}

Status Container::PutUserData(ByteSpan user_data) {
  if (!writer_) return Status::Internal();
  if (header_option_ == 0) return Status::Ok();
  if (!builder_.started() || header_written_) return Status::Internal();
  SecurityExtension extension;
  const bool with_extension = security_state_ == SecurityState::kMemberOpen;
  if (with_extension) {
    extension.crypt_code = CryptCode(crypt_);
    extension.member_number = member_count_ + 1;
    extension.time = time_;
    // An AES member names the container's salted key derivation; without a key there is
    // none, and no AES member can be written.
    if (crypt_ == CryptMode::kAes) {
      if (!key_salt_) return KeyFailed(KeyFailure::kMissing);
      extension.key_salt = key_salt_;
    }
  }
  RETURN_IF_ERROR(builder_.Complete(user_data, with_extension ? &extension : nullptr, representation_));
  RETURN_IF_ERROR(WriteHeader());
  if (with_extension) {
    ++member_count_;
    member_numbered_ = true;
    member_header_ = builder_.binary();
    RETURN_IF_ERROR(Sha256(member_header_, member_digest_));
    next_segment_index_ = 0;
  }
  return Status::Ok();
}

Status Container::WriteHeader() {
  RETURN_IF_ERROR(writer_->StartNewBlock());
  RETURN_IF_ERROR(writer_->BeginRecord());
  header_written_ = true;
  if (representation_ == Representation::kBinary) {
    const Bytes& content = builder_.binary();
    RETURN_IF_ERROR(WriteRecordLead(content.size(), false));
    return writer_->Append(content);
  }
  const CharacterSet& cs = CharacterSet::For(code_);
  const Bytes chars = builder_.Characters(cs);
  if (chars.size() > kMaxCharacterLength) return kHeaderTooLong;
  scratch_.clear();
  scratch_.push_back(cs.header_type);
  cs.AppendNumber(scratch_, static_cast<std::uint32_t>(chars.size()), 3);
  AppendBytes(scratch_, chars);
  scratch_.push_back(scratch_[3]);
  return writer_->Append(scratch_);
}

Status Container::WritePieces(ByteSpan coded) {
  ByteReader r(coded, Status::Internal());
  const CharacterSet& cs = CharacterSet::For(code_);
  while (!r.empty()) {
    std::uint16_t length = 0;
    ByteSpan piece;
    RETURN_IF_ERROR(r.Be16(length));
    RETURN_IF_ERROR(r.Take(length, piece));
    if (length == 0) return Status::Internal();
    if (representation_ == Representation::kCharacter) {
      if (length > kMaxCharacterLength) return Status::Internal();
      scratch_.clear();
      cs.AppendNumber(scratch_, length, 3);
      RETURN_IF_ERROR(writer_->Append(scratch_));
      RETURN_IF_ERROR(writer_->Append(piece));
      RETURN_IF_ERROR(writer_->Append(scratch_[2]));
      continue;
    }
    if (length > 0x7FFF) return Status::Internal();
    if (length <= 126) {
      RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(length)));
    } else {
      RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(0x80 | (length >> 8))));
      RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(length)));
    }
    RETURN_IF_ERROR(writer_->Append(piece));
  }
  return Status::Ok();
}

Status Container::WriteSegment(SegmentRecord& segment, Bytes& coded, const FrameValues& values) {
  if (!writer_) return Status::Internal();
  const bool plane = IsFramedMethod(segment.method);
  SegmentCipher* cipher = nullptr;
  if (plane && crypt_ != CryptMode::kNone) {
    ASSIGN_OR_RETURN(cipher, CipherFor(crypt_));  // 29 without a key
  }
  if (plane && crypt_ == CryptMode::kAes && security_state_ == SecurityState::kMemberOpen && !member_numbered_) {
    // AES segments belong to a numbered member, whose trailer authenticates it: a member
    // begun without a header gets one.
    RETURN_IF_ERROR(PutFileHeader(MemberDescription(), true));
    RETURN_IF_ERROR(PutUserData({}));
  }
  if (segment.method == MethodCode::kZstd && !header_written_) {
    // A zstd member begun without a header (the handle puts none) gets an empty one.
    RETURN_IF_ERROR(PutFileHeader(MemberDescription(), true));
    RETURN_IF_ERROR(PutUserData({}));
  }
  segment.code = code_;
  segment.crypt = plane ? crypt_ : CryptMode::kNone;
  segment.encrypted = cipher != nullptr;
  segment.buffer_class = buffer_class_;
  const Bytes content = EncodeSegmentRecord(segment, representation_);
  if (representation_ == Representation::kCharacter) {
    const CharacterSet& cs = CharacterSet::For(code_);
    RETURN_IF_ERROR(writer_->BeginRecord());
    scratch_.clear();
    scratch_.push_back(cs.segment_type);
    cs.AppendNumber(scratch_, static_cast<std::uint32_t>(content.size()), 3);
    AppendBytes(scratch_, content);
    scratch_.push_back(scratch_[3]);
    RETURN_IF_ERROR(writer_->Append(scratch_));
    return WritePieces(coded);
  }
  RETURN_IF_ERROR(writer_->BeginRecord());
  RETURN_IF_ERROR(WriteRecordLead(content.size(), true));
  RETURN_IF_ERROR(writer_->Append(content));
  if (IsMatrixMethod(segment.method)) return WritePieces(coded);
  if (IsStreamMethod(segment.method)) return writer_->Append(coded);
  SegmentBinding binding;
  binding.member = member_count_;
  binding.record = content;
  binding.index = next_segment_index_++;
  binding.header_digest = member_digest_;
  RETURN_IF_ERROR(CompleteFrame(chain_, coded, values, cipher, binding));
  return writer_->Append(coded);
}

Status Container::WriteTrailer(TrailerKind kind) {
  Trailer t;
  t.kind = kind;
  t.crypt_code = CryptCode(crypt_);
  t.member_number = member_count_;
  t.time = time_;
  t.original_bytes = tr_bytes_;
  t.original_records = tr_records_;
  const std::size_t auth = TrailerAuthenticationLength(t.crypt_code);
  const std::size_t body = kTrailerBody + auth;
  const std::size_t size = representation_ == Representation::kBinary ? 3 + body : 5 + 2 * body;
  // The trailer ends its block, which is then written out as any other: cut to its content,
  // or at the max block length with fixed blocks. The counts take the blocks as they will
  // be: every block the trailer fills at the max block length, and the one it ends in at
  // its own length. (A reader compares them with the lengths it reads, so this holds for
  // cut and fixed blocks alike; earlier builds padded the trailer's block in any case.)
  const std::size_t capacity = writer_->capacity();
  const std::uint64_t full = writer_->max_block_length();
  const std::size_t content = (capacity - writer_->room()) + size;  // from the current block's start
  const std::uint64_t blocks = (content + capacity - 1) / capacity;
  const std::uint64_t last =
      writer_->layout().fixed_blocks ? full : content - (blocks - 1) * capacity + (full - capacity);
  const bool member = kind == TrailerKind::kMember;
  t.compressed_bytes = writer_->bytes() - (member ? base_bytes_ : 0) + full * (blocks - 1) + last;
  t.compressed_blocks = writer_->blocks() - (member ? base_blocks_ : 0) + blocks;

  Bytes record = EncodeTrailerBody(t);
  // The own cipher's value stays zero: only AES authenticates trailers.
  record.resize(body, 0);
  if (crypt_ == CryptMode::kAes) {
    ASSIGN_OR_RETURN(SegmentCipher * cipher, CipherFor(CryptMode::kAes));  // 29 without a key
    const ByteSpan header = member ? ByteSpan(member_header_) : ByteSpan();
    RETURN_IF_ERROR(
        cipher->SealTrailer(kind, ByteSpan(record.data(), kTrailerBody), header,
                            std::span<std::uint8_t, kTrailerAuthSize>(record.data() + kTrailerBody, kTrailerAuthSize)));
  }
  RETURN_IF_ERROR(writer_->BeginRecord());
  if (representation_ == Representation::kBinary) {
    RETURN_IF_ERROR(writer_->Append(std::uint8_t{0x00}));
    RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(0x80 | (body >> 8))));
    RETURN_IF_ERROR(writer_->Append(static_cast<std::uint8_t>(body)));
    RETURN_IF_ERROR(writer_->Append(record));
  } else {
    const CharacterSet& cs = CharacterSet::For(code_);
    scratch_.clear();
    scratch_.push_back(cs.trailer_type);
    cs.AppendNumber(scratch_, static_cast<std::uint32_t>(2 * body), 3);
    cs.AppendPairs(scratch_, record);
    scratch_.push_back(scratch_[3]);
    RETURN_IF_ERROR(writer_->Append(scratch_));
  }
  RETURN_IF_ERROR(writer_->StartNewBlock());
  base_bytes_ = writer_->bytes();
  base_blocks_ = writer_->blocks();
  return Status::Ok();
}

Status Container::CloseMember() {
  if (!writer_) return Status::Internal();
  // A trailer closes a member that its header numbered; without a header there is nothing
  // a trailer could refer to.
  if (security_state_ == SecurityState::kMemberOpen && member_numbered_) {
    RETURN_IF_ERROR(WriteTrailer(TrailerKind::kMember));
    member_numbered_ = false;
  } else {
    RETURN_IF_ERROR(writer_->StartNewBlock());
  }
  if (method_ > MethodCode::kVr8) writer_->SetMemberMarker(MemberMarkerOf(method_));
  header_written_ = false;
  builder_ = FileHeaderBuilder();
  return Status::Ok();
}

Status Container::CloseFile() {
  if (!writer_) return Status::Internal();
  if (security_state_ == SecurityState::kMemberOpen && member_count_ > 0) {
    writer_->SetMemberMarker(0);
    RETURN_IF_ERROR(WriteTrailer(TrailerKind::kFile));
    security_state_ = SecurityState::kFileSealed;
    return Status::Ok();
  }
  writer_->SetMemberMarker(0);
  return writer_->StartNewBlock();
}

// ---------------------------------------------------------------------------------------
// Reading

Result<std::unique_ptr<Container>> Container::OpenForReading(BlockSource& source, const ReadSettings& s) {
  std::unique_ptr<Container> c(new Container());
  c->info_level_ = s.info_level;
  c->split_ = s.split_tolerance ? Split::kNoSegmentYet : Split::kOff;
  c->requirement_ = s.requirement;
  c->defer_counts_ = s.defer_record_counts;
  c->tables_ = CodeTables::Current();

  Bytes first(kMaxBlockRead);
  std::size_t length = 0;
  const Status got = source.GetBlock(first, length);
  if (got == kEndOfData) return kNotCompressedFile;
  // A first record that the record layer found cut short is still looked at: it may be a
  // header that came without block framing.
  if (!got.ok() && !(got == kContainerFormatError && length > 0)) return got;
  const std::uint8_t* b = first.data();

  // One part of a split container: its first control record is of type 0x71.
  if (length >= 18 && b[4] == 0x00 && b[6] == 0x71 && std::memcmp(b + 13, "SPLIT", 5) == 0) {
    return b[8] == 2 ? kSplitPartType2 : b[8] == 1 ? kSplitPartType1 : kNotCompressedFile;
  }
  if (length >= 6 && (ReadBe16(b + 2) & 0x7FFF) == 4) {
    if (!got.ok()) return got;
    c->representation_ = Representation::kBinary;
  } else {
    bool character = false;
    if (length >= 5) {
      const std::uint8_t type = b[3];
      const bool ascii = type == 0x62 || type == 0x66;
      const bool ebcdic = type == 0x82 || type == 0x86;
      if (ascii || ebcdic) {
        const CharacterSet& cs = CharacterSet::For(ascii ? Charset::kAscii : Charset::kEbcdic);
        std::size_t n = 0;
        character = cs.NumberOf(ByteSpan(b, 3), n) && n + 3 < length && b[n + 3] == b[2];
      }
    }
    if (!character) {
      if (length >= 4 && b[0] == 0x30 && (b[3] == 0 || b[3] == 1) && length < 1201) return kHeaderWithoutBlocks;
      return kNotCompressedFile;
    }
    if (!got.ok()) return got;
    c->representation_ = Representation::kCharacter;
    c->method_ = MethodCode::kCx7;
  }
  c->reader_ = std::make_unique<BlockReader>(source, c->representation_);
  RETURN_IF_ERROR(c->reader_->Start(std::move(first), length));
  if (c->representation_ == Representation::kBinary) {
    c->expected_marker_ = c->reader_->marker();
    c->method_ = c->expected_marker_ == 2   ? MethodCode::kAdc
                 : c->expected_marker_ == 1 ? MethodCode::kDc8Alt
                                            : MethodCode::kCx8;
  }
  ReadEvent event = ReadEvent::kEnd;
  RETURN_IF_ERROR(c->Next(event));
  c->first_event_ = event;
  return c;
}

Status Container::Fail(Status s) {
  if (!s.ok() && error_.ok()) error_ = s;
  return s;
}

Status Container::Next(ReadEvent& event) {
  if (!reader_) return Status::Internal();
  if (!error_.ok()) return error_;
  if (first_event_) {
    event = *first_event_;
    first_event_.reset();
    return Status::Ok();
  }
  if (data_pending_) RETURN_IF_ERROR(SkipSegmentData());
  for (;;) {
    if (security_state_ == SecurityState::kFileSealed && container_crypt_ == CryptMode::kAes) {
      // The file trailer seals an AES container: nothing may follow it.
      RETURN_IF_ERROR(Fail(ExpectEndOfFile()));
      event = ReadEvent::kEnd;
      return Status::Ok();
    }
    Kind kind = Kind::kEnd;
    RETURN_IF_ERROR(Fail(ReadRecord(kind)));
    if (kind == Kind::kEnd) {
      if (security_state_ == SecurityState::kMemberOpen || security_state_ == SecurityState::kMemberSealed)
        return Fail(kContainerTruncated);
      // An AES container ends with its file trailer, whatever its last member is.
      if (container_crypt_ == CryptMode::kAes) return Fail(kContainerTruncated);
      // A key asks for encrypted data: a container that never named a crypt mode (file
      // headers without the extension and no segment) holds none.
      if (requirement_ != CryptRequirement::kNone && !container_crypt_)
        return Fail(KeyFailed(KeyFailure::kNotEncrypted));
      event = ReadEvent::kEnd;
      return Status::Ok();
    }
    if (security_state_ == SecurityState::kFileSealed)
      return Fail(kContainerFormatError);  // nothing follows the file trailer
    switch (kind) {
      case Kind::kHeader:
        RETURN_IF_ERROR(Fail(ProcessHeader()));
        event = ReadEvent::kFileHeader;
        return Status::Ok();
      case Kind::kSegment:
        RETURN_IF_ERROR(Fail(ProcessSegment()));
        data_pending_ = true;
        event = ReadEvent::kSegment;
        return Status::Ok();
      case Kind::kTrailer:
        // The marker only begins a member: a trailer never carries it.
        if (record_marker_ != 0) return Fail(kContainerFormatError);
        RETURN_IF_ERROR(Fail(ProcessTrailer()));
        break;
      default:
        if (record_marker_ != 0) return Fail(kContainerFormatError);
        // Records of other kinds are passed over, except among AES members: their writer
        // puts none there, and nothing that is not authenticated may slip in.
        if (container_crypt_ == CryptMode::kAes) return Fail(kContainerFormatError);
        break;
    }
  }
}

Status Container::ReadRecord(Kind& kind) {
  return representation_ == Representation::kBinary ? ReadBinaryRecord(kind) : ReadCharacterRecord(kind);
}

Status Container::SkipFinishedBlocks(bool& at_end) {
  at_end = false;
  while (reader_->remaining() == 0) {
    const Status s = reader_->Advance();
    if (s == kEndOfData) {
      at_end = true;
      return Status::Ok();
    }
    RETURN_IF_ERROR(s);
  }
  return Status::Ok();
}

Status Container::ReadBinaryLength(std::size_t& n) {
  std::uint8_t l0 = 0;
  RETURN_IF_ERROR(InRecord(reader_->ReadByte(l0)));
  n = l0;
  if ((l0 & 0x80) != 0) {
    std::uint8_t l1 = 0;
    RETURN_IF_ERROR(InRecord(reader_->ReadByte(l1)));
    n = (std::size_t{l0 & 0x7Fu} << 8) | l1;
  }
  return n == 0 ? kContainerFormatError : Status::Ok();
}

Status Container::ReadBinaryRecord(Kind& kind) {
  for (;;) {
    bool at_end = false;
    RETURN_IF_ERROR(SkipFinishedBlocks(at_end));
    if (at_end) {
      kind = Kind::kEnd;
      return Status::Ok();
    }
    if (reader_->Peek() != 0x00) return kContainerFormatError;  // lead byte
    // Zeros to the end of the block are padding; a lone last 0x00 is the lead byte of a
    // record continuing in the next block unless that block begins with a record itself.
    const ByteSpan rest = reader_->rest();
    bool padding = false;
    if (rest.size() == 1) {
      if (reader_->AtAnnouncedRecord()) {
        padding = false;
      } else if (reader_->first_record() == 0) {
        padding = true;
      } else {
        RETURN_IF_ERROR(reader_->NextBlockBeginsRecord(padding));
      }
    } else if (rest[1] == 0x00) {
      if (reader_->AtAnnouncedRecord()) return kContainerFormatError;
      if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x != 0; })) return kContainerFormatError;
      padding = true;
    }
    if (padding) {
      reader_->SkipRestOfBlock();
      continue;
    }
    record_offset_ = reader_->offset();
    record_marker_ = record_offset_ == 4 ? reader_->marker() : 0;
    RETURN_IF_ERROR(reader_->BeginRecord());
    std::uint8_t lead = 0;
    RETURN_IF_ERROR(InRecord(reader_->ReadByte(lead)));
    std::size_t n = 0;
    RETURN_IF_ERROR(ReadBinaryLength(n));
    content_.resize(n);
    RETURN_IF_ERROR(InRecord(reader_->Read(content_.data(), n)));
    const std::uint8_t first = content_[0];
    if (first == kHeaderKind) {
      kind = Kind::kHeader;
    } else if ((first & 0x80) != 0) {
      kind = Kind::kSegment;
    } else if ((first & 0x07) == 0x07) {
      kind = Kind::kTrailer;
    } else {
      kind = Kind::kOther;
    }
    return Status::Ok();
  }
}

Status Container::ReadCharacterRecord(Kind& kind) {
  for (;;) {
    bool at_end = false;
    RETURN_IF_ERROR(SkipFinishedBlocks(at_end));
    if (at_end) {
      kind = Kind::kEnd;
      return Status::Ok();
    }
    const CharacterSet& cs = reader_->characters();
    const std::uint8_t c = reader_->Peek();
    if (c == cs.pad) {
      reader_->SkipRestOfBlock();
      continue;
    }
    if (!cs.IsType(c)) return kContainerFormatError;
    std::uint8_t head[4];
    RETURN_IF_ERROR(InRecord(reader_->Read(head, 4)));
    std::size_t n = 0;
    if (!cs.NumberOf(ByteSpan(head + 1, 3), n) || n == 0) return kContainerFormatError;
    content_.resize(n);
    RETURN_IF_ERROR(InRecord(reader_->Read(content_.data(), n)));
    std::uint8_t closing = 0;
    RETURN_IF_ERROR(InRecord(reader_->ReadByte(closing)));
    if (closing != head[3]) return kCheckByteMismatch;
    kind = c == cs.header_type ? Kind::kHeader : c == cs.segment_type ? Kind::kSegment : Kind::kTrailer;
    return Status::Ok();
  }
}

Status Container::ProcessHeader() {
  headers_seen_ = true;
  Bytes binary;
  Status s;
  if (representation_ == Representation::kCharacter) {
    s = CharacterHeaderToBinary(content_, binary);
  } else {
    if (record_offset_ != 4) return kContainerFormatError;  // a file header begins its block
    binary = content_;
  }
  if (s.ok()) s = ParseFileHeader(binary, tables_, header_);
  if (!s.ok() && s != kNoMemberData) return s;
  header_status_ = s;
  if (!s.ok()) header_ = FileHeader();
  has_header_ = true;
  zstd_member_ = header_.format_level == kFormatLevelZstd;
  ++member_count_;
  member_header_ = binary;
  next_segment_index_ = 0;
  if (representation_ == Representation::kBinary) expected_marker_ = record_marker_;
  if (header_.extension) {
    if (security_state_ == SecurityState::kMemberOpen)
      return kContainerFormatError;  // the previous member has no trailer
    if (header_.extension->member_number != member_count_) return kMemberOutOfOrder;
    crypt_ = CryptModeOfCode(header_.extension->crypt_code);
    // Every member of an AES container carries the extension, the first one too: members
    // without it before the first AES member are of another crypt mode, though they have
    // no segment that would say so.
    if (crypt_ == CryptMode::kAes && !container_crypt_ && member_count_ > 1) return KeyFailed(KeyFailure::kMixed);
    RETURN_IF_ERROR(TakeCryptMode(crypt_));
    RETURN_IF_ERROR(CheckRequirement(crypt_ != CryptMode::kNone, crypt_));
    if (crypt_ == CryptMode::kAes) {
      // The members of one container share its time of compression: a member that carries
      // another comes from another container.
      if (time_known_ && header_.extension->time != time_) return kMemberOutOfOrder;
      time_known_ = true;
      RETURN_IF_ERROR(TakeKeyDerivation(*header_.extension));
      // Salted, every segment of the member is bound to its header.
      if (key_salt_) RETURN_IF_ERROR(Sha256(member_header_, member_digest_));
    }
    security_state_ = SecurityState::kMemberOpen;
    time_ = header_.extension->time;
  } else {
    // Every AES member carries the extension; own-cipher members carry none, and their
    // segments tell.
    if (requirement_ == CryptRequirement::kAes) return KeyFailed(KeyFailure::kNotEncrypted);
    if (security_state_ != SecurityState::kNone)
      return kContainerFormatError;  // a member without the extension among members with it
  }
  return Status::Ok();
}

Status Container::TakeKeyDerivation(const SecurityExtension& extension) {
  if (derivation_known_) {
    // Every member names the container's derivation: a member with another salt (or the
    // other form) comes from another container.
    return extension.key_salt == key_salt_ ? Status::Ok() : kMemberOutOfOrder;
  }
  key_salt_ = extension.key_salt;
  derivation_known_ = true;
  // A key given before the first AES header is checked against it now.
  if (key_set_) RETURN_IF_ERROR(CipherFor(CryptMode::kAes).status());
  return Status::Ok();
}

Status Container::CheckRequirement(bool encrypted, CryptMode mode) {
  bool fits = true;
  switch (requirement_) {
    case CryptRequirement::kNone: break;
    case CryptRequirement::kEncrypted: fits = encrypted; break;
    case CryptRequirement::kOwn: fits = encrypted && mode == CryptMode::kOwn; break;
    case CryptRequirement::kAes: fits = encrypted && mode == CryptMode::kAes; break;
  }
  return fits ? Status::Ok() : KeyFailed(KeyFailure::kNotEncrypted);
}

Status Container::TakeCryptMode(CryptMode mode) {
  if (!container_crypt_) {
    container_crypt_ = mode;
    return Status::Ok();
  }
  return *container_crypt_ == mode ? Status::Ok() : KeyFailed(KeyFailure::kMixed);
}

Status Container::ExpectEndOfFile() {
  const ByteSpan rest = reader_->rest();
  if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x != 0; })) return kContainerFormatError;
  reader_->SkipRestOfBlock();
  // No block may follow, nor bytes that the record layer would take for filler.
  const std::uint64_t passed_over = reader_->passed_over();
  const Status s = reader_->Advance();
  if (s == kEndOfData) return reader_->passed_over() == passed_over ? Status::Ok() : kContainerFormatError;
  return s.ok() ? kContainerFormatError : s;
}

Status Container::ProcessSegment() {
  RETURN_IF_ERROR(DecodeSegmentRecord(content_, representation_, segment_));
  segment_content_ = content_;
  segment_index_ = next_segment_index_++;
  const bool encrypted = IsFramedMethod(segment_.method) && segment_.encrypted;
  RETURN_IF_ERROR(TakeCryptMode(encrypted ? segment_.crypt : CryptMode::kNone));
  RETURN_IF_ERROR(CheckRequirement(encrypted, segment_.crypt));
  if (representation_ == Representation::kBinary) {
    // zstd segments stand in zstd members only, and zstd members hold nothing else. A
    // segment with the member start marker begins a member without a header, never zstd.
    if (record_marker_ != 0) zstd_member_ = false;
    if ((segment_.method == MethodCode::kZstd) != zstd_member_) return kUnsupportedFormatBits;
  }
  if (segment_.crypt == CryptMode::kAes) {
    // An AES segment belongs to a member whose header numbers it for AES, and which its
    // trailer closes.
    const bool numbered = security_state_ == SecurityState::kMemberOpen && header_.extension &&
                          header_.extension->crypt_code == CryptCode(CryptMode::kAes);
    if (!numbered) return kContainerFormatError;
  }
  if (representation_ == Representation::kBinary && headers_seen_) {
    // A marker stands only where a member begins and announces the family of all the
    // member's segments: in the block of its file header, or, for a member written without a
    // file header (noheader, added behind members with headers), on its first segment. A
    // member of the matrix methods has no marker; written without a header it begins a block
    // with a segment of its family. Such a member has no name or number of its own and reads
    // as the continuation of the member before it. Every member of a file with the security
    // extension has a header. Without file headers at all a member may begin in any block,
    // and the marker tells nothing that could be held against the segments.
    const int family = MemberMarkerOf(segment_.method);
    if (record_marker_ != 0) {
      if (family != record_marker_ || security_state_ != SecurityState::kNone) return kContainerFormatError;
      expected_marker_ = record_marker_;
    } else if (family != expected_marker_) {
      if (family != 0 || record_offset_ != 4 || security_state_ != SecurityState::kNone) return kContainerFormatError;
      expected_marker_ = 0;
    }
  }
  method_ = segment_.method;
  code_ = segment_.code;
  if (IsFramedMethod(segment_.method)) crypt_ = segment_.crypt;
  if (!IsFramedMethod(segment_.method)) buffer_class_ = segment_.buffer_class;
  return Status::Ok();
}

Status Container::ProcessTrailer() {
  Bytes body;
  if (representation_ == Representation::kCharacter) {
    const CharacterSet& cs = CharacterSet::For(CharacterSet::CodeOfBlock(content_[0]));
    if (!cs.AppendBytesOfPairs(content_, body)) return kContainerFormatError;
  } else {
    body = content_;
  }
  Trailer t;
  RETURN_IF_ERROR(DecodeTrailer(body, t));
  const bool member = t.kind == TrailerKind::kMember;
  if (member) {
    if (security_state_ != SecurityState::kMemberOpen) return kContainerFormatError;
    security_state_ = SecurityState::kMemberSealed;
  } else {
    if (security_state_ != SecurityState::kMemberSealed) return kContainerFormatError;
    security_state_ = SecurityState::kFileSealed;
  }
  if (!header_.extension || t.crypt_code != header_.extension->crypt_code) return kContainerFormatError;
  if (t.member_number != member_count_) return kMemberOutOfOrder;
  if (t.crypt_code == CryptCode(CryptMode::kAes) && t.time != time_) return kMemberOutOfOrder;
  TrailerCounts counts;
  counts.member = member;
  counts.compare = info_level_ != 2 && !(split_ == Split::kNoSegmentYet || (split_ == Split::kSegmentRead && !member));
  counts.bytes = t.original_bytes;
  counts.records = t.original_records;
  if (defer_counts_) {
    deferred_counts_.push_back(counts);
  } else {
    RETURN_IF_ERROR(ledger_.Check(counts, tr_bytes_, tr_records_));
  }
  if (info_level_ != 2) {
    if (t.compressed_bytes + (member ? base_bytes_ : 0) != reader_->bytes()) return kTrailerCountersMismatch;
    if (t.compressed_blocks + (member ? base_blocks_ : 0) != reader_->blocks()) return kTrailerCountersMismatch;
  }
  base_bytes_ = reader_->bytes();
  base_blocks_ = reader_->blocks();
  return CheckTrailerValue(t, ByteSpan(body.data(), kTrailerBody));
}

Status CountLedger::Check(const TrailerCounts& t, std::uint64_t bytes, std::uint64_t records) {
  if (t.compare) {
    if (t.bytes + (t.member ? previous_bytes_ : 0) != bytes) return kTrailerCountersMismatch;
    if (t.records + (t.member ? previous_records_ : 0) != records) return kTrailerCountersMismatch;
  }
  previous_bytes_ = bytes;
  previous_records_ = records;
  return Status::Ok();
}

Status CountLedger::PassOver(const TrailerCounts& t, std::uint64_t bytes, std::uint64_t records,
                             std::uint64_t& passed_bytes, std::uint64_t& passed_records) const {
  const std::uint64_t got_bytes = bytes - previous_bytes_;
  const std::uint64_t got_records = records - previous_records_;
  if (t.bytes < got_bytes || t.records < got_records) return kTrailerCountersMismatch;
  passed_bytes += t.bytes - got_bytes;
  passed_records += t.records - got_records;
  return Status::Ok();
}

void Container::TakeTrailerCounts(std::vector<TrailerCounts>& out) {
  out.insert(out.end(), deferred_counts_.begin(), deferred_counts_.end());
  deferred_counts_.clear();
}

Status Container::CheckTrailerValue(const Trailer& t, ByteSpan body) {
  // Only AES authenticates trailers. A member trailer is checked unless split tolerance has
  // no segment read yet, the file trailer only without split tolerance.
  if (t.crypt_code != CryptCode(CryptMode::kAes)) return Status::Ok();
  const bool member = t.kind == TrailerKind::kMember;
  if (member ? split_ == Split::kNoSegmentYet : split_ != Split::kOff) return Status::Ok();
  // Without the key the trailer cannot be checked, and the member cannot be vouched for.
  ASSIGN_OR_RETURN(SegmentCipher * cipher, CipherFor(CryptMode::kAes));
  const ByteSpan header = member ? ByteSpan(member_header_) : ByteSpan();
  const Status s = cipher->CheckTrailer(t.kind, body, header, t.authentication);
  if (s.ok()) return s;
  return s == kTrailerAuthenticationFailed ? kTrailerAuthenticationFailed : s;
}

Status Container::ReadSegmentData(ByteSpan& coded, SegmentHeader& header) {
  coded = {};
  if (!reader_) return Status::Internal();
  if (!error_.ok()) return error_;
  if (!data_pending_) return Status::Internal();
  data_pending_ = false;
  header = SegmentHeader();
  header.count = segment_.count;
  header.sorted = segment_.order_flag;
  header.layout = segment_.layout;
  RETURN_IF_ERROR(Fail(ReadData(&data_, &header)));
  coded = IsFramedMethod(segment_.method) && representation_ == Representation::kBinary
              ? ByteSpan(data_.data() + kFrameHeadSize, data_.size() - kFrameHeadSize)
              : ByteSpan(data_);
  if (split_ == Split::kNoSegmentYet) split_ = Split::kSegmentRead;
  return Status::Ok();
}

Status Container::SkipSegmentData() {
  if (!reader_) return Status::Internal();
  if (!error_.ok()) return error_;
  if (!data_pending_) return Status::Ok();
  data_pending_ = false;
  return Fail(ReadData(nullptr, nullptr));
}

Status Container::ReadData(Bytes* coded, SegmentHeader* header) {
  if (coded != nullptr) coded->clear();
  if (representation_ == Representation::kCharacter) return ReadCharacterPieces(coded);
  if (IsMatrixMethod(segment_.method)) return ReadMatrixPieces(coded);
  if (IsStreamMethod(segment_.method)) return ReadStream(coded);
  return ReadFrame(coded, header);
}

Status Container::ReadMatrixPieces(Bytes* coded) {
  for (;;) {
    bool at_end = false;
    RETURN_IF_ERROR(SkipFinishedBlocks(at_end));
    if (at_end) return Status::Ok();
    if (reader_->Peek() == 0x00) return Status::Ok();  // the next record's lead byte, or padding
    std::size_t n = 0;
    RETURN_IF_ERROR(ReadBinaryLength(n));
    if (coded == nullptr) {
      RETURN_IF_ERROR(InRecord(reader_->Skip(n)));
      continue;
    }
    if (coded->size() + 2 + n > kMaxMatrixCoded) return kContainerFormatError;
    AppendBe16(*coded, static_cast<std::uint32_t>(n));
    const std::size_t at = coded->size();
    coded->resize(at + n);
    RETURN_IF_ERROR(InRecord(reader_->Read(coded->data() + at, n)));
  }
}

Status Container::ReadCharacterPieces(Bytes* coded) {
  for (;;) {
    bool at_end = false;
    RETURN_IF_ERROR(SkipFinishedBlocks(at_end));
    if (at_end) return Status::Ok();
    const CharacterSet& cs = reader_->characters();
    const std::uint8_t c = reader_->Peek();
    if (c == cs.pad || cs.IsType(c)) return Status::Ok();
    std::uint8_t digits[3];
    RETURN_IF_ERROR(InRecord(reader_->Read(digits, 3)));
    std::size_t n = 0;
    if (!cs.NumberOf(ByteSpan(digits, 3), n) || n == 0) return kContainerFormatError;
    if (coded == nullptr) {
      RETURN_IF_ERROR(InRecord(reader_->Skip(n)));
    } else {
      if (coded->size() + 2 + n > kMaxMatrixCoded) return kContainerFormatError;
      AppendBe16(*coded, static_cast<std::uint32_t>(n));
      const std::size_t at = coded->size();
      coded->resize(at + n);
      RETURN_IF_ERROR(InRecord(reader_->Read(coded->data() + at, n)));
    }
    std::uint8_t closing = 0;
    RETURN_IF_ERROR(InRecord(reader_->ReadByte(closing)));
    if (closing != digits[2]) return kCheckByteMismatch;
  }
}

Status Container::ReadStream(Bytes* coded) {
  if (segment_.method == MethodCode::kDc8) {
    // The piece is introduced by 0x80; 0x00 (the next record) ends an empty segment.
    bool at_end = false;
    RETURN_IF_ERROR(SkipFinishedBlocks(at_end));
    if (at_end) return segment_.count == 0 ? Status::Ok() : kContainerFormatError;
    const std::uint8_t b = reader_->Peek();
    if (b == 0x00 && segment_.count == 0) return Status::Ok();
    if (b != 0x80) return kContainerFormatError;
    RETURN_IF_ERROR(InRecord(reader_->Skip(1)));
  }
  std::uint8_t length[2];
  RETURN_IF_ERROR(InRecord(reader_->Read(length, 2)));
  const std::size_t n = ReadBe16(length);
  if (coded == nullptr) return InRecord(reader_->Skip(n));
  coded->assign(length, length + 2);
  coded->resize(2 + n);
  return InRecord(reader_->Read(coded->data() + 2, n));
}

Status Container::ReadFrame(Bytes* coded, SegmentHeader* header) {
  const bool aes = segment_.crypt == CryptMode::kAes;
  Bytes& frame = coded != nullptr ? *coded : scratch_;
  frame.resize(kFrameCheckedHead);
  RETURN_IF_ERROR(InRecord(reader_->Read(frame.data(), kFrameCheckedHead)));
  std::size_t size = 0;
  // The most coded bytes the segment record allows: a frame above it is refused before it
  // is read whole.
  std::size_t max_data = kMaxFrameData;
  if (segment_.method == MethodCode::kZstd) {
    SegmentHeader allowed;
    allowed.layout = segment_.layout;
    allowed.count = segment_.count;
    allowed.data_length = segment_.data_length;
    max_data = ZstdMaxCodedBytes(allowed);
  }
  RETURN_IF_ERROR(FrameSize(frame, aes, size, max_data));
  frame.resize(size);
  RETURN_IF_ERROR(InRecord(reader_->Read(frame.data() + kFrameCheckedHead, size - kFrameCheckedHead)));
  if (coded == nullptr) {
    // Passed over: only its chain value is taken, and its end checked.
    if (std::memcmp(frame.data() + size - 4, "VESK", 4) != 0) return kContainerFormatError;
    chain_.previous_sum = ReadBe32(frame.data() + size - (aes ? 42 : 8));
    return Status::Ok();
  }
  SegmentCipher* cipher = nullptr;
  if (segment_.encrypted && key_set_) {
    ASSIGN_OR_RETURN(cipher, CipherFor(segment_.crypt));
  }
  SegmentBinding binding;
  binding.member = member_count_;
  binding.record = segment_content_;
  binding.index = segment_index_;
  binding.header_digest = member_digest_;
  ByteSpan data;
  FrameValues values;
  KeyFailure failure = KeyFailure::kNone;
  const Status opened = OpenFrame(frame, segment_.encrypted, aes, cipher, chain_, data, values, binding, &failure);
  // A salted key was confirmed by the header's key check value before it was used: a
  // frame whose check value does not fit it was changed.
  if (opened == kKeyCheckFailed && failure == KeyFailure::kWrong && key_salt_ && aes) {
    return KeyFailed(KeyFailure::kChanged);
  }
  if (opened == kKeyCheckFailed) return KeyFailed(failure);
  RETURN_IF_ERROR(opened);
  // The frame is opened in place: its data stay where they are, behind the head, and the
  // rest is cut off.
  frame.resize(kFrameHeadSize + data.size());
  header->data_length = values.data_length;
  header->plane_length = values.plane_length;
  if (segment_.method == MethodCode::kZstd && segment_.layout == kZstdLayout2) {
    // Layout 2 carries D in the segment record; its frames hold 0.
    if (values.data_length != 0) return kContainerFormatError;
    header->data_length = segment_.data_length;
  }
  return Status::Ok();
}

}  // namespace vesk::container
