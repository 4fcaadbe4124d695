// The decompress loop: every member of every compressed file that matches a compressed-file
// name is written to an output file, through the compressed-file handle.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "frame/file_safety.hpp"
#include "frame/handle_settings.hpp"
#include "frame/job_files.hpp"
#include "frame/job_run.hpp"
#include "frame/listing.hpp"
#include "frame/member_name.hpp"
#include "frame/passwords.hpp"
#include "frame/staged_file.hpp"
#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

using container::CompressedFile;

// What the handle told about the member being read.
struct Member {
  container::MemberDescription description;
  bool has_header = false;
  bool has_attributes = false;
  Bytes attributes;
  Bytes user_data;
  std::uint32_t header_count = 0;  // file headers read when this member's header was read
};

// An output file being written.
struct Output {
  // Appending: the file's lock and old length (before `file`, so that it outlives the file's
  // writer when the job ends by an exception).
  AppendGuard appended;
  std::unique_ptr<recordio::RecordFile> file;
  StagedFile staged;
  std::string name;  // the final name; empty for standard output
  FileDescription description;
  CounterTriple counts;
  bool failed = false;
  std::uint32_t members = 0;       // members begun in the file
  std::int64_t member_start = -1;  // where the records of the member being written begin
  std::int64_t keep = -1;          // a failed file kept up to here (the members before a cut)
};

bool IsTextFormat(std::int32_t f) { return f == 3 || f == 11 || f == 12; }

}  // namespace

// What every member must be: encrypted in the crypt mode the user gave, or in either when
// only a key was given (a password, a password file or a key-management exit). A container
// put in place of the real one without encryption is refused, not written out.
container::CryptRequirement Requirement(const JobControlBlock& jcb, const JobRun& run) {
  if (CryptModeIs(jcb, CryptMode::kAes)) return container::CryptRequirement::kAes;
  if (CryptModeIs(jcb, CryptMode::kOwn)) return container::CryptRequirement::kOwn;
  if (!jcb.password.empty() || run.key_exit.bound()) return container::CryptRequirement::kEncrypted;
  return container::CryptRequirement::kNone;
}

container::CompressedFileSpec ReadSpec(const JobControlBlock& jcb, const std::string& name) {
  const FileDescription& k = jcb.k;
  auto value = [](std::int32_t v) { return IsGiven(v) ? DescriptionValue(v) : 0; };
  container::CompressedFileSpec spec;
  spec.file_name = name;
  spec.organisation = value(k.organisation);
  spec.block_size = value(k.block_size);
  spec.close_disposition = value(k.close_disposition);
  spec.device = DescriptionValue(k.user_io) == 1 ? recordio::kUserIoDevice : 0;
  return spec;
}

namespace {

class DecompressJob {
 public:
  DecompressJob(JobControlBlock& jcb, JobRun& run) : jcb_(jcb), run_(run) {}

  Status Run() {
    const std::vector<std::string> compressed_names = NamesOf(jcb_.k_names);
    const std::vector<std::string> output_names = NamesOf(jcb_.o_names);
    std::size_t next_output = 0;
    std::string output_spec;
    for (const std::string& compressed_name : compressed_names) {
      if (next_output < output_names.size()) {
        CloseOutput();
        output_spec = output_names[next_output++];
      }
      const SelectionKind kind = SelectionKindOf(output_spec);
      selection_ = kind != SelectionKind::kNone;
      if (kind == SelectionKind::kPattern || kind == SelectionKind::kNamed) pattern_selection_ = true;
      if (selection_ && !BracketsBalanced(output_spec)) {
        Remember(kMalformedSelection);
        continue;
      }
      attributes_missing_ = false;
      DecompressMatches(compressed_name, output_spec);
      if (selection_ && attributes_missing_) IssueMessage(kWarning, kAttributesUnavailable.message());
    }
    CloseOutput();
    Status status = error_;
    if (status.ok() && pattern_selection_ && selected_written_ == 0 && !ShowIs(jcb_, ShowLevel::kAttributes)) {
      status = kNoMemberMatched;
    }
    if (next_output < output_names.size()) status = kTooManyNames;
    return CommitOutputs(status);
  }

 private:
  void Remember(Status s) {
    error_ = s;
    if (output_.file) output_.failed = true;
  }

  void DecompressMatches(const std::string& pattern, const std::string& output_spec) {
    std::int32_t state = kSearchFirst;
    // An interrupted job takes no further file.
    while (!run_.progress.interrupted()) {
      std::string found = pattern;
      const Status s = FindNextMatch(run_.search, state, pattern, found);
      if (s == kEndOfData) {
        if (state == kSearchFirst && DescriptionValue(jcb_.k.user_io) != 1) {
          if (ShowsNotes(jcb_)) IssueNote(kNoteFile, pattern);
          run_.compressed_name = pattern;
          Remember(kNoFileFound);
        }
        return;
      }
      if (!s.ok()) {
        run_.search.Close();
        if (ShowsNotes(jcb_)) {
          IssueNote(kNoteInputFile, pattern);
          ReportFileError(pattern, s);
        }
        Remember(s);
        return;
      }
      DecompressFile(found, output_spec);
    }
  }

  void DecompressFile(const std::string& compressed, const std::string& output_spec) {
    run_.compressed_name = compressed;
    if (const Status refused = RefuseTerminal(compressed, false); !refused.ok()) {
      run_.reported_message = refused.message();
      Remember(refused);
      return;
    }
    if (output_.file && !output_.name.empty() && !CheckSameFile(output_.name, compressed).ok()) {
      IssueNote(kNoteFile, compressed);
      Remember(kSameFile);
      return;
    }
    auto created = CompressedFile::Create(container::HandleDirection::kRead, compressed, jcb_.show);
    if (!created.ok()) {
      Remember(created.status());
      return;
    }
    std::unique_ptr<CompressedFile> handle = std::move(created).value();
    handle->RequireCrypt(Requirement(jcb_, run_));
    handle->SetKdfLimit(KdfLimitOf(jcb_));
    handle->SetThreads(IsGiven(jcb_.threads) ? jcb_.threads : 0);
    Status s = handle->OpenFile(ReadSpec(jcb_, compressed));
    if (s.ok()) s = handle->OpenContainer(container::ContainerSpec());
    if (s.ok()) {
      ListCompressedFileIn(jcb_, compressed);
      const recordio::RecordFile* source = handle->record_file();
      ProgressFile shown(run_.progress, source != nullptr ? source->name() : compressed,
                         source != nullptr ? source->read_size() : -1,
                         [source] { return source != nullptr ? source->read_position() : -1; });
      s = ReadMembers(*handle, compressed, output_spec);
    }
    WarnOfOwnCipher(*handle);
    if (!s.ok()) {
      if (s == kMemberOutOfOrder || s == kTrailerCountersMismatch) {
        const auto count = handle->Query(static_cast<std::int32_t>(s.raw()));
        run_.check_text = "member " + std::to_string(count.ok() ? *count : 0u);
      }
      if (s == kKeyCheckFailed) run_.status_text = KeyFailureText(handle->key_failure());
      if (s == kKdfCostTooHigh && handle->kdf_cost()) {
        run_.status_text = KdfCostText(*handle->kdf_cost(), KdfLimitOf(jcb_));
      }
      Remember(s);
    }
    container::CloseStatistics statistics;
    const Status closed = handle->Close(statistics);
    if (!closed.ok() && s.ok()) Remember(closed);
    CounterTriple compressed_counts;
    compressed_counts.Add(statistics.blocks, statistics.compressed_bytes);
    CounterTriple plain;
    plain.Add(static_cast<std::uint32_t>(statistics.original_records), statistics.original_bytes);
    ListCompressedStatistics(jcb_, compressed_counts, plain);
    if (!compressed.empty()) run_.processed_compressed.push_back(compressed);
  }

  // The own cipher authenticates nothing: a job that read a compressed file of it says so,
  // once, whatever came of it.
  void WarnOfOwnCipher(const CompressedFile& handle) {
    if (own_cipher_warned_ || handle.crypt_of_container() != container::CryptMode::kOwn) return;
    own_cipher_warned_ = true;
    IssueMessage(kWarning, kOwnCipherWeak.message());
  }

  // The members of one compressed file, one after the other. Returns the status that ended
  // the member loop: 0 at the end of the file, else the error.
  Status ReadMembers(CompressedFile& handle, const std::string& compressed, const std::string& output_spec) {
    Member member;
    RETURN_IF_ERROR(ReadMemberHeader(handle, member));
    if (run_.key_exit.bound()) RETURN_IF_ERROR(run_.key_exit.CallDecompress(jcb_, member.user_data));
    if (handle.crypt_mode() != container::CryptMode::kNone && ShowsSettings(jcb_)) {
      IssueNote(kEchoCryptMode, ValueName(names::kCryptMode, static_cast<std::int32_t>(handle.crypt_mode())));
    }
    if (!jcb_.password.empty() && container::IsPlaneMethod(handle.method())) {
      RETURN_IF_ERROR(handle.SetKey(jcb_.password.view()));
    }
    for (;;) {
      ++jcb_.member_number;
      Status s;
      if (ShowIs(jcb_, ShowLevel::kAttributes)) {
        // The member is passed over first: the crypt mode of the own cipher shows only in
        // its segments.
        container::SkipResult skipped;
        s = handle.SkipMember(container::kSkipRestOfMember, skipped);
        StoredMember stored = Stored(handle, member);
        stored.crypt_mode = static_cast<std::int32_t>(skipped.crypt);
        ListMember(jcb_, compressed, stored);
      } else {
        s = DecompressMember(handle, member, compressed, output_spec);
      }
      if (s == kEndOfData) return Status::Ok();
      if (s != kNextMember) return s;
      RETURN_IF_ERROR(ReadMemberHeader(handle, member));
    }
  }

  Status ReadMemberHeader(CompressedFile& handle, Member& member) {
    member = Member();
    Status s = handle.GetHeader(member.description);
    if (!s.ok() && s != kNoMemberData) return s;
    member.has_header = s.ok();
    s = handle.GetAttributes(member.attributes);
    if (!s.ok() && s != kNoMemberData) return s;
    member.has_attributes = s.ok();
    if (!member.has_attributes && selection_) attributes_missing_ = true;
    s = handle.GetUserData(member.user_data, kUserDataRoom);
    if (!s.ok() && s != kNoMemberData) return s;
    member.header_count = handle.container() != nullptr ? handle.container()->member_count() : 0;
    return Status::Ok();
  }

  StoredMember Stored(const CompressedFile& handle, const Member& member) const {
    StoredMember m;
    m.name = member.description.name;
    if (!run_.key_exit.bound()) m.comment = member.user_data;
    m.origin[0] = member.description.origin[0];
    m.origin[1] = member.description.origin[1];
    m.character_set = handle.code() == Charset::kAscii ? 1 : 0;
    m.mode = static_cast<std::int32_t>(handle.method());
    m.crypt_mode = static_cast<std::int32_t>(handle.crypt_mode());
    if (member.has_header) {
      m.organisation = member.description.organisation;
      m.record_format = member.description.record_format;
      m.record_size = member.description.record_size;
    }
    return m;
  }

  // Passes over the rest of the member: 6 when another member follows, 2 at the end.
  static Status Skip(CompressedFile& handle) {
    container::SkipResult result;
    return handle.SkipMember(container::kSkipRestOfMember, result);
  }

  // Writes one member: into its own output file when the output name selects members,
  // else into the one output file. Returns 6, 2 or the error that ends the member loop.
  Status DecompressMember(CompressedFile& handle, const Member& member, const std::string& compressed,
                          const std::string& output_spec) {
    if (selection_) {
      auto derived = MakeMemberName(jcb_, member.description.name, output_spec, NameSource::kStoredName);
      if (!derived.ok()) {
        const Status why = derived.status();
        if (why == kOutputNameUnusable) {
          IssueNote(kNoteOutputFile, member.description.name);
          IssueMessage(kError, kOutputNameUnusable.message());
          run_.reported_message = kOutputNameUnusable.message();
          Remember(why);
        } else if (why != kMalformedSelection) {
          run_.reported_message = ReportFileError(member.description.name, why);
          Remember(why);
        }
        return Skip(handle);
      }
      CloseOutput();
      RETURN_IF_ERROR(OpenOutput(*derived, member, compressed));
    } else if (!output_.file) {
      auto name = MakeMemberName(jcb_, member.description.name, output_spec, NameSource::kStoredName);
      if (!name.ok()) {
        // The directory of the output file is missing and cannot be made.
        const Status why = name.status();
        if (why.is_os_error()) IssueSystemError(static_cast<int>(why.os_error()));
        IssueMessage(kError, kEchoOutputFile, output_spec);
        run_.reported_message = 0;
        return why.With(Status::Origin::kOutputFile);
      }
      RETURN_IF_ERROR(OpenOutput(*name, member, compressed));
    }

    ++output_.members;
    output_.member_start = output_.file->write_position();
    const Status s = CopyRecords(handle, member);
    const bool good = s == kNextMember || s == kEndOfData;
    if (!good && !selection_) KeepMembersBeforeCut(handle, s);
    if (!good) output_.failed = true;
    if (selection_) {
      const bool written = !output_.failed;
      CloseOutput();
      if (written && !output_.failed) ++selected_written_;
    }
    if (ShowIs(jcb_, ShowLevel::kAll)) ListMember(jcb_, compressed, Stored(handle, member));
    if (jcb_.pending_warning != 0) {
      IssueMessage(kWarning, static_cast<std::uint32_t>(jcb_.pending_warning));
      jcb_.pending_warning = 0;
    }
    return s;
  }

  // Opens the output file for a member, with the description the member fills in. A new
  // file is written under a temporary name; standard output and append write in place, append
  // under the file's lock and cut back to its old length when the job fails.
  Status OpenOutput(const std::string& name, const Member& member, const std::string& compressed) {
    if (!CheckSameFile(name, compressed).ok()) {
      IssueNote(kNoteFile, compressed);
      return kSameFile;
    }
    output_ = Output();
    output_.name = name;
    output_.description = OutputDescriptionFor(jcb_, member.description, member.attributes, member.has_header);
    jcb_.cur = output_.description;
    const bool append = jcb_.append == 1;
    std::string open_name = name;
    if (!append && StagedFile::Wanted(name)) {
      std::string directory;
      auto staged = StagedFile::Create(name, &directory);
      if (!staged.ok()) {
        IssueSystemError(static_cast<int>(staged.status().os_error()));
        if (!directory.empty()) IssueMessage(kError, kNoNewFileThere, directory);
        IssueMessage(kError, kEchoOutputFile, name);
        run_.reported_message = 0;
        return staged.status().With(Status::Origin::kOutputFile);
      }
      output_.staged = std::move(staged).value();
      open_name = output_.staged.temporary();
    }
    if (append && !recordio::IsStandardStreamName(name)) {
      auto taken = AppendGuard::Take(name, ShowsNotes(jcb_));
      if (!taken.ok()) {
        IssueSystemError(static_cast<int>(taken.status().os_error()));
        IssueMessage(kError, kEchoOutputFile, name);
        run_.reported_message = 0;
        return taken.status().With(Status::Origin::kOutputFile);
      }
      output_.appended = std::move(taken).value();
    }
    recordio::RecordFileSpec spec = PlainFileSpec(jcb_, output_.description, open_name);
    spec.attributes = member.attributes;
    auto opened = recordio::RecordFile::Open(append ? recordio::kOpenAppend : recordio::kOpenWrite, spec);
    if (!opened.ok()) {
      IssueMessage(kError, kEchoOutputFile, name.empty() ? std::string("STDOUT$") : name);
      output_.staged.Discard();
      output_.appended.Abandon();
      run_.reported_message = opened.status().is_os_error() ? 0 : opened.status().message();
      return opened.status().With(Status::Origin::kOutputFile);
    }
    output_.file = std::move(opened).value();
    ListOutputFile(jcb_, name, output_.description);
    return Status::Ok();
  }

  Status CopyRecords(CompressedFile& handle, const Member& member) {
    const bool trim = jcb_.suppress == 1 && IsTextFormat(output_.file->format()) && jcb_.trim_char >= 0;
    const auto trim_char = static_cast<std::uint8_t>(jcb_.trim_char);
    const bool translate = Translates(jcb_);
    for (;;) {
      ByteSpan record;
      const Status g = handle.Get(record);
      if (g == kNextMember) {
        // A method change inside the member goes on; a new file header ends the member.
        if (handle.container() != nullptr && handle.container()->member_count() == member.header_count) continue;
        return g;
      }
      if (g == kEndOfData) return g;
      if (g == kMarkedEmptyRecord) continue;
      if (g == kEncryptionMismatch) return kKeyCheckFailed;
      if (!g.ok()) return g;
      if (trim) record = record.first(TrimmedLength(record, trim_char));
      if (translate) {
        work_.assign(record.begin(), record.end());
        TranslateBytes(work_, *jcb_.translate_table);
        record = work_;
      }
      const Status p = output_.file->Put(record);
      if (p == kRecordPadded || (p == kRecordCut && jcb_.cut == 1)) {
        if (jcb_.pending_warning == 0) jcb_.pending_warning = static_cast<std::int32_t>(p.message());
      } else if (!p.ok()) {
        if (p == kRecordCut) {
          RecordProblem problem;
          problem.file = output_.name.empty() ? std::string("STDOUT$") : output_.name;
          problem.number = std::uint64_t{output_.counts.records} + 1;
          problem.length = std::to_string(record.size());
          problem.limit = output_.file->record_size();
          run_.record_problem = problem;
        }
        return p.With(Status::Origin::kOutputFile);
      }
      output_.counts.Add(1, record.size());
      run_.progress.Add(record.size());
      if (run_.progress.interrupted()) return Status::Os(EINTR).With(Status::Origin::kOutputFile);
    }
  }

  // A compressed file cut short (as an add that was killed leaves it: the file ends inside a
  // block or a control record) fails the job with 11, but the output file keeps the complete
  // members before the cut: the records of the member the cut falls in are taken out again.
  // The member before a cut that falls into the first block of a further member is complete.
  // Only for the one new output file of a compressed file without the security extension (a
  // sealed file takes no add), when nothing failed before, after at least one complete member,
  // and for record formats that write each record at once.
  void KeepMembersBeforeCut(const CompressedFile& handle, Status s) {
    const container::Container* c = handle.container();
    if (s != kContainerFormatError || output_.failed || !output_.staged.active() || c == nullptr ||
        c->extension_active() || !c->reached_end()) {
      return;
    }
    const std::int32_t format = output_.file->format();
    if (format == recordio::format::kAsn1Blk || recordio::IsDtausRange(format)) return;
    const bool member_complete = c->cut_at_member_start();
    if (!member_complete && output_.members < 2) return;
    output_.keep = member_complete ? output_.file->write_position() : output_.member_start;
    const std::uint32_t cut_member = c->member_count() + (member_complete ? 1 : 0);
    if (ShowsNotes(jcb_)) IssueNote(kMembersBeforeKept, std::to_string(cut_member), output_.name);
  }

  // Closes the output file, lists its counts and gives it its final name when everything
  // written into it succeeded, or it keeps the members before a cut; otherwise it goes.
  void CloseOutput() {
    if (!output_.file) return;
    const Status c = output_.file->Close();
    output_.file.reset();
    if (!c.ok()) {
      run_.reported_message = ReportFileError(output_.name.empty() ? std::string("STDOUT$") : output_.name, c);
      error_ = c.With(Status::Origin::kOutputFile);
      output_.failed = true;
      output_.keep = -1;
    }
    ListFileStatistics(jcb_, output_.counts);
    const bool kept =
        output_.failed && output_.keep >= 0 && truncate(output_.staged.temporary().c_str(), output_.keep) == 0;
    if (output_.failed && !kept) {
      output_.staged.Discard();
      output_.appended.Abandon();
      return;
    }
    // Written completely (or, cut short, up to the members before the cut): the file waits
    // for the end of the job under its temporary name, an appended one under its lock.
    finished_.push_back({std::move(output_.staged), std::move(output_.appended), output_.name, kept});
  }

  // Gives the files written their final names, and the files appended to their new end, when
  // the job succeeded; otherwise they go, and the files appended to are cut back to what they
  // held. Only a file that keeps the members before a cut (KeepMembersBeforeCut) takes its
  // name although the job fails. A name that cannot be given ends the job with its error.
  Status CommitOutputs(Status status) {
    const SyncToDisk sync = SyncWanted(jcb_);
    for (Finished& f : finished_) {
      if (!status.ok() && !f.kept) {
        f.staged.Discard();
        f.appended.Abandon();
        continue;
      }
      Status committed = f.staged.Commit(sync);
      if (committed.ok()) committed = f.appended.Finish(sync);
      if (!committed.ok()) {
        IssueSystemError(static_cast<int>(committed.os_error()));
        IssueMessage(kError, kEchoOutputFile, f.name);
        if (!f.staged.kept().empty() && ShowsNotes(jcb_)) IssueNote(kNewContentKept, f.name, f.staged.kept());
        run_.reported_message = 0;
        if (status.ok()) status = committed.With(Status::Origin::kOutputFile);
      }
    }
    finished_.clear();
    return status;
  }

  JobControlBlock& jcb_;
  JobRun& run_;
  Output output_;
  Bytes work_;
  bool selection_ = false;
  bool pattern_selection_ = false;
  bool attributes_missing_ = false;
  bool own_cipher_warned_ = false;
  std::uint32_t selected_written_ = 0;
  // The output files written completely, under their temporary names (or, appended to, under
  // their locks) until the job has succeeded: then they all take their final names, in the
  // order they were written; otherwise none does.
  struct Finished {
    StagedFile staged;
    AppendGuard appended;
    std::string name;
    bool kept = false;  // the members before a cut, kept although the job fails
  };
  std::vector<Finished> finished_;
  Status error_;
};

}  // namespace

Status DecompressLoop(JobControlBlock& jcb, JobRun& run) { return DecompressJob(jcb, run).Run(); }

}  // namespace vesk
