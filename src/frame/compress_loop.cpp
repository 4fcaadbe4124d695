// The compress loop: every file that matches an input name becomes a member of a compressed
// file, through the compressed-file handle.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "frame/file_safety.hpp"
#include "frame/file_search.hpp"
#include "frame/handle_settings.hpp"
#include "frame/job_files.hpp"
#include "frame/job_run.hpp"
#include "frame/listing.hpp"
#include "frame/member_name.hpp"
#include "frame/staged_file.hpp"
#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "methods/lz_coder.hpp"
#include "recordio/record_file.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

using container::CompressedFile;

constexpr std::int32_t kVar2b = 0;
constexpr std::int32_t kText = 3;
constexpr std::int32_t kTextCarried = 11;  // the record layer's code of text input
// The largest block of a binary container, and of a character (cx7) one.
constexpr std::int32_t kMaxBinaryBlock = 32760;
constexpr std::int32_t kMaxCharacterBlock = 4095;

// The regular file a name stands for (through symbolic links), or the one the standard
// stream is (standard input for an input, standard output for a compressed file).
bool RegularFileOf(const std::string& name, int stream, struct stat& st) {
  const int rc = recordio::IsStandardStreamName(name) ? fstat(stream, &st) : stat(name.c_str(), &st);
  return rc == 0 && S_ISREG(st.st_mode);
}

}  // namespace

MethodCode MethodOf(const JobControlBlock& jcb) {
  return IsGiven(jcb.mode) ? static_cast<MethodCode>(jcb.mode) : MethodCode::kCx8;
}

void AesBringsSecurityExtension(JobControlBlock& jcb) {
  if (CryptModeIs(jcb, CryptMode::kAes)) jcb.secure_info = 1;
}

// The description of the compressed file to write. A record format or size left at its
// default is chosen for the method: cx7 writes its printable blocks as text lines of at
// most 4095 characters, the others var_2b records of up to 32760 bytes.
container::CompressedFileSpec CompressedSpec(const JobControlBlock& jcb, const std::string& name) {
  const FileDescription& k = jcb.k;
  container::CompressedFileSpec spec;
  spec.file_name = name;
  auto value = [](std::int32_t v) { return IsGiven(v) ? DescriptionValue(v) : 0; };
  spec.organisation = value(k.organisation);
  const bool cx7 = MethodOf(jcb) == MethodCode::kCx7;
  const bool user_format = jcb.parse.defaults_overridden == 'k' && IsGiven(k.record_format) && k.record_format >= 0;
  std::int32_t format = value(k.record_format);
  if (cx7 && !user_format) format = kText;
  spec.record_format = format;
  std::int32_t size = value(k.record_size);
  if (IsDefaultValue(k.record_size) || size == 0) {
    const std::int32_t block = cx7 ? kMaxCharacterBlock : kMaxBinaryBlock;
    if (format == kVar2b) size = block + 2;  // the record's own length field
    if (format == kText) size = block;
  }
  spec.record_size = size;
  spec.record_delimiter = k.record_delimiter;
  spec.block_size = value(k.block_size);
  spec.close_disposition = value(k.close_disposition);
  spec.device = DescriptionValue(k.user_io) == 1 ? recordio::kUserIoDevice : 0;
  return spec;
}

// A compressed file must be readable back: the printable blocks of cx7 travel as text lines
// or fixed blocks (var_2b records would hide them from recognition), and binary blocks never
// as text lines (their bytes would break the lines). Other combinations are refused before
// the file is created.
Status CheckRepresentation(const JobControlBlock& jcb, const container::CompressedFileSpec& spec) {
  const bool cx7 = MethodOf(jcb) == MethodCode::kCx7;
  const bool fits = cx7 ? spec.record_format != kVar2b : spec.record_format != kText;
  if (fits) return Status::Ok();
  IssueMessage(kError, kRecordFormatNotSupported.message(),
               Format("recformat=%s mode=%s",
                      {ValueName(names::kRecordFormat, spec.record_format), ValueName(names::kMode, jcb.mode)}));
  return container::kCompressedFileFormatNotSupported;
}

static_assert(kMinEffort == kLzMinEffort && kMaxEffort == kLzMaxEffort, "effort levels of the keyword and the coder");

container::ContainerSpec ContainerSettings(const JobControlBlock& jcb) {
  container::ContainerSpec spec;
  spec.code = IsGiven(jcb.character_set) && jcb.character_set == 0 ? Charset::kEbcdic : Charset::kAscii;
  const MethodCode method = MethodOf(jcb);
  const std::uint32_t crypt =
      IsGiven(jcb.crypt_mode) && jcb.crypt_mode > 0 ? static_cast<std::uint32_t>(jcb.crypt_mode) : 0;
  spec.mode = container::ModeWord(method) | crypt;
  spec.buffer_size = IsGiven(jcb.buffer_size) ? jcb.buffer_size : 0;
  spec.header_option = IsGiven(jcb.header) && jcb.header == 0 ? 0 : 1;
  spec.max_records = IsGiven(jcb.max_records) ? jcb.max_records : 0;
  if (method == MethodCode::kZstd && jcb.max_records_from_site) spec.max_records = 0;
  spec.level = IsGiven(jcb.level) ? jcb.level : 0;
  spec.effort = IsGiven(jcb.effort) ? jcb.effort : 0;
  spec.fixed_blocks = IsGiven(jcb.block_mode) && jcb.block_mode == 1;
  // The exits of the compressed file travel in the container's reserved strings.
  spec.reserved_1 = jcb.key_exit_2.str();
  spec.reserved_2 = jcb.data_exit_2.str();
  spec.fixed_time = jcb.source_date;
  return spec;
}

namespace {

class CompressJob {
 public:
  CompressJob(JobControlBlock& jcb, JobRun& run) : jcb_(jcb), run_(run) {}

  Status Run() {
    const std::vector<std::string> inputs = NamesOf(jcb_.i_names);
    const std::vector<std::string> compressed_names = NamesOf(jcb_.k_names);
    if (const Status own = RefuseOwnInputs(inputs, compressed_names); !own.ok()) return own;
    std::size_t next_name = 0;
    std::string compressed_name;
    for (const std::string& input : inputs) {
      if (next_name < compressed_names.size()) {
        CloseCompressedFile();
        compressed_name = compressed_names[next_name++];
      }
      CompressMatches(input, compressed_name);
    }
    CloseCompressedFile();
    Status status = error_;
    if (next_name < compressed_names.size()) status = kTooManyNames;
    return status;
  }

 private:
  // A compressed file that exists may not be among the inputs that go into it: the job would
  // replace it with a container of part of itself, or add it to itself. Each input name is
  // paired with its compressed file's name as Run pairs them, and every file the input name
  // matches is compared with the compressed file by identity (device and inode: hard and
  // symbolic links, wildcards and standard streams included), before anything is written; 85
  // when one is the same. A bracket form names a compressed file per input, which
  // CompressedNameFor checks when that input comes.
  Status RefuseOwnInputs(const std::vector<std::string>& inputs, const std::vector<std::string>& compressed_names) {
    FileSearch search;
    std::size_t next_name = 0;
    std::string compressed_name;
    for (const std::string& input : inputs) {
      if (next_name < compressed_names.size()) compressed_name = compressed_names[next_name++];
      if (!compressed_name.empty() && compressed_name[0] == '[') continue;
      struct stat compressed {};
      if (!RegularFileOf(compressed_name, STDOUT_FILENO, compressed)) continue;
      std::int32_t state = kSearchFirst;
      for (;;) {
        std::string found = input;
        // A search that fails is reported by the loop.
        if (!FindNextMatch(search, state, input, found).ok()) break;
        struct stat st {};
        if (!RegularFileOf(found, STDIN_FILENO, st) || st.st_dev != compressed.st_dev ||
            st.st_ino != compressed.st_ino) {
          continue;
        }
        IssueNote(kNoteInputFile, found.empty() ? std::string("STDIN$") : found);
        return kSameFile;
      }
      search.Close();
    }
    return Status::Ok();
  }

  // An error of one input file: it ends that file's member at its last good record, and the
  // job goes on with the next file; the compressed file keeps the members written.
  void Remember(Status s) { error_ = s; }

  // An error of the compressed file itself: it is given up when it is closed.
  void FailCompressedFile(Status s) {
    error_ = s;
    out_failed_ = true;
  }

  void CompressMatches(const std::string& input, const std::string& compressed_name) {
    std::int32_t state = kSearchFirst;
    // An interrupted job takes no further file.
    while (!run_.progress.interrupted()) {
      std::string found = input;
      const Status s = FindNextMatch(run_.search, state, input, found);
      if (s == kEndOfData) {
        if (state == kSearchFirst && DescriptionValue(jcb_.i.user_io) != 1) {
          if (ShowsNotes(jcb_)) IssueNote(kNoteInputFile, input);
          Remember(kNoFileFound);
        }
        return;
      }
      if (!s.ok()) {
        run_.search.Close();
        if (ShowsNotes(jcb_)) {
          IssueNote(kNoteInputFile, input);
          ReportFileError(input, s);
        }
        Remember(s);
        return;
      }
      CompressFile(found, compressed_name);
    }
  }

  void CompressFile(const std::string& input, const std::string& compressed_spec) {
    ++jcb_.member_number;
    std::string compressed_name;
    if (!CompressedNameFor(input, compressed_spec, compressed_name)) return;
    if (out_ && compressed_name != out_name_) CloseCompressedFile();
    if (!out_) {
      if (const Status refused = RefuseTerminal(compressed_name, true); !refused.ok()) {
        run_.reported_message = refused.message();
        Remember(refused);
        return;
      }
    }

    recordio::RecordFileSpec spec = PlainFileSpec(jcb_, jcb_.cur, input);
    spec.attribute_room = kInfoSize;
    auto opened = recordio::RecordFile::Open(recordio::kOpenRead, spec);
    if (!opened.ok()) {
      run_.reported_message = ReportFileError(input.empty() ? std::string("STDIN$") : input, opened.status());
      Remember(opened.status().With(Status::Origin::kPlainFile));
      return;
    }
    std::unique_ptr<recordio::RecordFile> file = std::move(opened).value();
    ListInputFile(jcb_, input, jcb_.cur);

    if (!out_) {
      const Status s = OpenCompressedFile(compressed_name);
      if (!s.ok()) {
        (void)file->Close();
        Remember(s);
        return;
      }
    }
    CompressMember(input, spec, *file);
  }

  // The compressed file's name for an input: the one given, or with a bracket form the name
  // derived from the input's; false (and the status remembered) when there is none or it
  // names the input itself.
  bool CompressedNameFor(const std::string& input, const std::string& compressed_spec, std::string& name) {
    name = compressed_spec.empty() ? std::string() : FullPath(compressed_spec);
    if (!compressed_spec.empty() && compressed_spec[0] == '[') {
      if (compressed_spec.rfind("[]", 0) == 0 || compressed_spec.rfind("[*", 0) == 0) {
        Remember(kOutputNameUnusable);  // a name that selects members names no compressed file
        return false;
      }
      CloseCompressedFile();
      auto derived = MakeMemberName(jcb_, input, compressed_spec, NameSource::kLocalFile);
      if (!derived.ok()) {
        IssueNote(kNoteInputFile, input);
        run_.reported_message = ReportFileError(compressed_spec, derived.status());
        Remember(derived.status());
        return false;
      }
      name = *derived;
    }
    if (const Status same = CheckSameFile(input, name); !same.ok()) {
      IssueNote(kNoteInputFile, input);
      // The open compressed file is given up (it came to be an input while the job ran).
      if (out_ && name == out_name_) {
        FailCompressedFile(same);
      } else {
        Remember(same);
      }
      return false;
    }
    return true;
  }

  // One member: its header, the input's records, the member's end; then the reports and
  // statistics of the input.
  void CompressMember(const std::string& input, const recordio::RecordFileSpec& spec, recordio::RecordFile& file) {
    CounterTriple counts;
    std::uint32_t pending_warning = 0;
    Status input_error;
    Status s = PutMember(input, spec);
    if (s.ok()) {
      const recordio::RecordFile* source = &file;
      ProgressFile shown(run_.progress, source->name(), source->read_size(),
                         [source] { return source->read_position(); });
      s = CopyRecords(file, counts, pending_warning, input_error);
    }
    const Status closed = file.Close();
    if (input_error.ok() && !closed.ok()) input_error = closed.With(Status::Origin::kPlainFile);
    container::CloseStatistics statistics;
    const Status member_closed = out_->CloseMember(statistics);
    if (s.ok() && !member_closed.ok()) s = member_closed;
    if (!input_error.ok()) {
      run_.reported_message = ReportFileError(file.name(), input_error);
      if (record_problem_) ReportRecordProblem(*record_problem_);
      Remember(input_error);
    }
    if (!s.ok()) {
      run_.reported_message = ReportFileError(CompressedFileName(), s);
      FailCompressedFile(s);
    }
    record_problem_.reset();
    ListFileStatistics(jcb_, counts);
    plain_.Add(counts.records, counts.bytes());
    if (!input.empty()) run_.processed_inputs.push_back(input);
    if (pending_warning != 0) {
      IssueNote(kNoteFile, file.name());
      IssueMessage(kWarning, pending_warning);
    }
  }

  // Creates the compressed file (under a temporary name unless it is standard output or
  // members are added to an existing file), opens the container and installs the password.
  // Members are added under the file's lock, and a failure cuts the file back (AppendGuard).
  Status OpenCompressedFile(const std::string& name) {
    const bool add = jcb_.add == 1;
    std::string open_name = name;
    // The directories of the compressed file are made when missing, as those of an output
    // file are when decompressing.
    const Status missing = recordio::IsStandardStreamName(name) ? Status::Ok() : MakeDirectoryFor(DirectoryOf(name));
    if (!missing.ok()) {
      IssueSystemError(static_cast<int>(missing.os_error()));
      IssueText("*ERROR* %s\n", name);
      run_.reported_message = 0;
      return missing;
    }
    if (!add && StagedFile::Wanted(name)) {
      std::string directory;
      auto staged = StagedFile::Create(name, &directory);
      if (!staged.ok()) {
        IssueSystemError(static_cast<int>(staged.status().os_error()));
        if (!directory.empty()) IssueMessage(kError, kNoNewFileThere, directory);
        IssueText("*ERROR* %s\n", name);
        run_.reported_message = 0;
        return staged.status();
      }
      staged_ = std::move(staged).value();
      open_name = staged_.temporary();
    }
    if (add && !recordio::IsStandardStreamName(name)) {
      auto taken = AppendGuard::Take(name, ShowsNotes(jcb_));
      if (!taken.ok()) {
        IssueSystemError(static_cast<int>(taken.status().os_error()));
        IssueText("*ERROR* %s\n", name);
        run_.reported_message = 0;
        return taken.status();
      }
      appended_ = std::move(taken).value();
    }
    run_.compressed_name = name;
    out_name_ = name;
    out_failed_ = false;
    plain_ = CounterTriple();
    const container::HandleDirection direction =
        add ? container::HandleDirection::kAppend : container::HandleDirection::kWrite;
    if (add && EndsWithFileTrailer(name)) {
      IssueMessage(kError, kSecureWithAdd.message(), "veskfile=" + name);
      run_.reported_message = kSecureWithAdd.message();
      return Abandon(kSecureWithAdd);
    }
    const container::CompressedFileSpec file_spec = CompressedSpec(jcb_, open_name);
    if (const Status fits = CheckRepresentation(jcb_, file_spec); !fits.ok()) {
      run_.reported_message = kRecordFormatNotSupported.message();
      return Abandon(fits);
    }
    auto created = CompressedFile::Create(direction, open_name, jcb_.show);
    if (!created.ok()) return Abandon(created.status());
    out_ = std::move(created).value();
    out_->SetThreads(IsGiven(jcb_.threads) ? jcb_.threads : 0);
    Status s = out_->OpenFile(file_spec);
    if (!s.ok()) return Abandon(s);
    ListCompressedFileOut(jcb_, name);
    if (jcb_.secure_info == 1) s = out_->SetOption(2, 1);
    if (s.ok()) s = out_->OpenContainer(ContainerSettings(jcb_));
    if (s.ok() && !jcb_.password.empty()) s = out_->SetKey(jcb_.password.view());
    if (!s.ok()) return Abandon(s);
    return Status::Ok();
  }

  // An existing compressed file written with the security extension (AES, or secureinfo)
  // ends with its file trailer, which seals it: a member added behind the trailer could never
  // be read, and the reader would refuse the whole file. A file that cannot be opened as a
  // compressed file is left to the append itself.
  static bool EndsWithFileTrailer(const std::string& name) {
    if (recordio::IsStandardStreamName(name) || !IsFile(name)) return false;
    auto reader = CompressedFile::Create(container::HandleDirection::kRead, name, 0);
    if (!reader.ok()) return false;
    container::CompressedFileSpec spec;
    spec.file_name = name;
    bool sealed = false;
    if ((*reader)->OpenFile(spec).ok() && (*reader)->OpenContainer(container::ContainerSpec()).ok()) {
      sealed = (*reader)->extension_active();
    }
    container::CloseStatistics statistics;
    (void)(*reader)->Close(statistics);
    return sealed;
  }

  // Gives up a compressed file that could not be opened: nothing is left of it.
  Status Abandon(Status s) {
    if (out_) {
      container::CloseStatistics statistics;
      (void)out_->Close(statistics);
      out_.reset();
    }
    staged_.Discard();
    appended_.Abandon();
    return s;
  }

  // The member's file header: its name, description and attribute record, and the user data
  // (the exit's key record, or the comment, which goes with the first member only).
  Status PutMember(const std::string& input, const recordio::RecordFileSpec& spec) {
    container::MemberDescription d;
    if (!input.empty()) d.name = jcb_.no_path == 1 ? std::string(NameOf(input)) : input;
    d.organisation = spec.organisation;
    d.record_format = spec.record_format;
    d.record_size = spec.record_size;
    d.block_size = spec.block_size;
    d.origin = spec.system_code;
    RETURN_IF_ERROR(out_->PutHeader(d, container::Defer::kYes));
    if (jcb_.file_info != 0) {
      const Status a = out_->PutAttributes(spec.attributes, container::Defer::kYes);
      if (!a.ok() && a != kNoMemberData) return a;
    }
    if (run_.key_exit.bound()) {
      const auto length = static_cast<std::size_t>(jcb_.km.key_length);
      return out_->PutUserData(ByteSpan(jcb_.km.key.data(), length));
    }
    const Status u = out_->PutUserData(jcb_.comment);
    jcb_.comment.clear();
    return u;
  }

  // Copies the records of the input file into the compressed file. An error of reading the
  // input goes to `input_error` and ends the copy (the member ends at the last good record);
  // the result is an error of writing the compressed file.
  Status CopyRecords(recordio::RecordFile& file, CounterTriple& counts, std::uint32_t& pending_warning,
                     Status& input_error) {
    const std::int32_t record_size = IsGiven(jcb_.cur.record_size) ? DescriptionValue(jcb_.cur.record_size) : 0;
    std::size_t room = 4096;
    if (record_size == 0) room = 32768;
    if (record_size > 4096) room = static_cast<std::size_t>(record_size);
    Bytes buffer(room);
    const bool translate = Translates(jcb_);
    for (;;) {
      std::size_t length = 0;
      const Status g = file.Get(buffer, length);
      if (g == kEndOfData) return Status::Ok();
      if (g == kNoFinalDelimiter) {
        pending_warning = g.message();
      } else if (!g.ok()) {
        if (g == kLineTooLong || g == kRecordCut) {
          record_problem_ = MeasureProblem(file, g, std::uint64_t{counts.records} + 1, length, buffer);
        }
        input_error = g.With(Status::Origin::kPlainFile);
        return Status::Ok();
      }
      const std::span<std::uint8_t> record(buffer.data(), length);
      if (translate) TranslateBytes(record, *jcb_.translate_table);
      RETURN_IF_ERROR(out_->Put(record));
      counts.Add(1, length);
      run_.progress.Add(length);
      if (run_.progress.interrupted()) return Status::Os(EINTR);
    }
  }

  // What is known of the input record that broke a limit: a text line is measured by reading
  // its rest, which the reader delivers in pieces, up to kMeasuredLineLimit bytes (an endless
  // input, /dev/zero, has no end to find); other records were read as far as the buffer held
  // them, or the file ended inside them.
  static constexpr std::uint64_t kMeasuredLineLimit = std::uint64_t{1} << 20;
  static RecordProblem MeasureProblem(recordio::RecordFile& file, Status status, std::uint64_t number,
                                      std::size_t length, std::span<std::uint8_t> buffer) {
    RecordProblem p;
    p.file = file.name();
    p.number = number;
    p.limit = buffer.size();
    if (status == kRecordCut && length < buffer.size()) {
      p.incomplete = true;
      p.length = std::to_string(length);
      return p;
    }
    if (status == kLineTooLong && file.format() == kTextCarried) {
      std::uint64_t total = length;
      Status piece = status;
      while (piece == kLineTooLong && total <= kMeasuredLineLimit) {
        std::size_t more = 0;
        piece = file.Get(buffer, more);
        if (piece.ok() || piece == kLineTooLong || piece == kNoFinalDelimiter) total += more;
      }
      p.length = piece == kLineTooLong ? "> " + std::to_string(kMeasuredLineLimit) : std::to_string(total);
      return p;
    }
    p.length = "> " + std::to_string(buffer.size());
    return p;
  }

  // Closes the open compressed file, lists its counts and gives it its final name when
  // nothing failed while it was written; otherwise it goes.
  void CloseCompressedFile() {
    if (!out_) return;
    container::CloseStatistics statistics;
    const Status s = out_->Close(statistics);
    out_.reset();
    if (!s.ok()) {
      run_.reported_message = ReportFileError(CompressedFileName(), s);
      FailCompressedFile(s);
    }
    CounterTriple compressed;
    compressed.Add(statistics.blocks, statistics.compressed_bytes);
    ListCompressedStatistics(jcb_, compressed, plain_);
    if (out_failed_) {
      staged_.Discard();
      appended_.Abandon();
      return;
    }
    const SyncToDisk sync = SyncWanted(jcb_);
    Status committed = staged_.Commit(sync);
    if (committed.ok()) committed = appended_.Finish(sync);
    if (!committed.ok()) {
      IssueSystemError(static_cast<int>(committed.os_error()));
      IssueText("*ERROR* %s\n", out_name_);
      if (!staged_.kept().empty() && ShowsNotes(jcb_)) IssueNote(kNewContentKept, out_name_, staged_.kept());
      run_.reported_message = 0;
      error_ = committed;
    }
  }

  std::string CompressedFileName() const { return out_name_.empty() ? std::string("STDOUT$") : out_name_; }

  JobControlBlock& jcb_;
  JobRun& run_;
  // Before out_, so that it outlives the handle's writer when the job ends by an exception.
  AppendGuard appended_;
  std::unique_ptr<CompressedFile> out_;
  StagedFile staged_;
  std::string out_name_;
  bool out_failed_ = false;
  CounterTriple plain_;
  Status error_;
  std::optional<RecordProblem> record_problem_;  // of the input file being read
};

}  // namespace

Status CompressLoop(JobControlBlock& jcb, JobRun& run) { return CompressJob(jcb, run).Run(); }

}  // namespace vesk
