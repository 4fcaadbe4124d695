// The job driver: parses the parameters, binds the key-management exit, runs the compress or
// decompress loop (compress_loop.cpp, decompress_loop.cpp) and ends the job with its final
// status.
#include "frame/job.hpp"

#include <string.h>  // explicit_bzero
#include <unistd.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "container/segment_record.hpp"
#include "frame/file_safety.hpp"
#include "frame/handle_settings.hpp"
#include "frame/job_run.hpp"
#include "frame/listing.hpp"
#include "frame/passwords.hpp"
#include "messages/messages.hpp"
#include "params/control_block.hpp"
#include "params/echo.hpp"
#include "params/parser.hpp"
#include "support/message_numbers.hpp"
#include "support/secret.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// The most records a segment of the method can count (the segment record's count field):
// a larger max_records (the site default is 65535, the largest of all) is taken as it, so
// that the listing shows what the handle does. zstd measures its segments in bytes and
// takes a max_records of the job only (ContainerSettings).
std::optional<std::int32_t> MostSegmentRecords(MethodCode m) {
  if (container::IsMatrixMethod(m)) return static_cast<std::int32_t>(container::kMatrixSegmentRecords);
  if (container::IsPlaneMethod(m)) return static_cast<std::int32_t>(container::kPlaneSegmentRecords);
  if (m == MethodCode::kDc8) return static_cast<std::int32_t>(container::kStreamSegmentRecords);
  return std::nullopt;
}

// A description value as the user or the site meant it (site defaults are negated).
std::int32_t Effective(std::int32_t v) { return v < 0 && v != INT32_MIN && IsGiven(v) ? -v : v; }

// Status 111 of the record writer (a record longer than the output record size) ends a job
// as 71 when cut is in effect, else 72; the origin bits stay.
Status CodeFinalStatus(const JobControlBlock& jcb, Status status) {
  if (status.internal()) return kInternalFailure;
  if (!status.is_os_error() && status.WithoutOrigin() == kRecordCut) {
    return (jcb.cut == 1 ? kRecordsCutToSize : kRecordTooLongOrVr8Damaged).With(status.origin());
  }
  return status;
}

// SOURCE_DATE_EPOCH, when set, is the time of compression of every container the job
// writes; a value that is not a count of seconds the container can store ends the job with
// 90 before anything is written, as an invalid keyword value does.
Status TakeSourceDate(JobControlBlock& jcb, JobRun& run) {
  const SourceDate date = SourceDateFromEnvironment();
  if (!date.set) return Status::Ok();
  if (!date.seconds) {
    IssueMessage(kError, kInvalidValue.message(), std::string(kSourceDateEpochName) + "=" + date.text);
    IssueNote(kAcceptedValuesNote, "0-" + std::to_string(kMaxSourceDateEpoch) +
                                       " (seconds since 1970-01-01 00:00:00 UTC, decimal digits only)");
    run.reported_message = kInvalidValue.message();
    return kInvalidValue;
  }
  jcb.source_date = date.seconds;
  return Status::Ok();
}

}  // namespace

Status PrepareCompress(JobControlBlock& jcb, JobRun& run) {
  RETURN_IF_ERROR(TakeSourceDate(jcb, run));
  if (run.key_exit.bound()) RETURN_IF_ERROR(run.key_exit.CallCompress(jcb));
  // The own cipher keeps data secret from a casual look, but a changed compressed file
  // decrypts to changed data without a word.
  if (CryptModeIs(jcb, CryptMode::kOwn)) IssueMessage(kWarning, kOwnCipherWeak.message());
  const std::optional<std::int32_t> most = MostSegmentRecords(MethodOf(jcb));
  if (most && IsGiven(jcb.max_records) && jcb.max_records > *most) jcb.max_records = *most;
  ListCompressSettings(jcb);
  jcb.cur = jcb.i;
  return Status::Ok();
}

Status PrepareDecompress(JobControlBlock& jcb, JobRun& run) {
  (void)run;
  ListDecompressSettings(jcb);
  jcb.cur = jcb.o;
  jcb.cur_pad_char = jcb.pad_char;
  jcb.cur_pad_char_given = jcb.pad_char_given;
  return Status::Ok();
}

std::int32_t FinishJob(JobControlBlock& jcb, JobRun& run) {
  Status status = CodeFinalStatus(jcb, Status::FromRaw(jcb.status));

  if (status.ok()) {
    const bool delete_inputs = Compressing(jcb) && Effective(jcb.i.delete_file) == 1;
    const bool delete_compressed = !Compressing(jcb) && Effective(jcb.k.delete_file) == 1;
    // The files written were synced when they were closed; what went to standard output, when
    // that is a file, goes on disk before the files read go.
    if (delete_inputs || delete_compressed) status = SyncDescriptor(STDOUT_FILENO);
    if (status.ok() && delete_inputs) {
      status = DeleteFiles(run.processed_inputs).With(Status::Origin::kPlainFile);
    } else if (status.ok() && delete_compressed) {
      status = DeleteFiles(run.processed_compressed).With(Status::Origin::kPlainFile);
    }
  }

  ListJobTiming(jcb);

  if (!status.ok() && ShowsNotes(jcb)) {
    if (status.is_os_error()) {
      IssueText("*ERROR* 0x%08X\n", status.raw());
      IssueSystemError(static_cast<int>(status.os_error()));
    } else {
      const std::uint32_t number = status.message();
      const std::string compressed = run.compressed_name.empty() ? std::string("STDIN$") : run.compressed_name;
      // A status of the plain input file (a record of it too long or incomplete) concerns
      // that file, which its own report has named; the compressed file is not at fault.
      const bool plain_file = status.origin() == Status::Origin::kPlainFile;
      if (((number >= 10 && number <= 19) || (number >= 60 && number <= 80)) && !plain_file) {
        IssueNote(kNoteFile, compressed);
      }
      if (number == kMemberOutOfOrder.message() || number == kTrailerCountersMismatch.message())
        IssueMessage(kError, kContainerCheckFailed, run.check_text);
      IssueText("*ERROR* 0x%08X\n", status.raw());
      if (number != run.reported_message) {
        // 30: the compressed file read is empty; its text names the file.
        if (number == kFileMissingOrEmpty.message()) {
          IssueMessage(kError, number, compressed);
        } else {
          IssueMessage(kError, number, run.status_text);
        }
      }
      if (run.record_problem) ReportRecordProblem(*run.record_problem);
    }
  }
  jcb.status = status.code();
  return status.code();
}

std::int32_t RunJob(std::string parameters, JobTotals* totals, std::function<bool()> interrupt) {
  auto jcb = std::make_unique<JobControlBlock>();
  jcb->parameter_copy = std::move(parameters);
  // A short string is copied rather than moved: what stays behind is cleared.
  parameters.resize(parameters.capacity());
  explicit_bzero(parameters.data(), parameters.size());

  const auto outcome = ParseParameters(*jcb);
  // The parse went through the string with vector registers, and the stack below this frame
  // may hold what they spilled: it is cleared before the job goes on.
  ClearStackBelow();
  if (!outcome.ok()) {
    // The parser has reported the error with its number.
    if (outcome.status().internal()) {
      IssueMessage(kError, kInternalFailure.message());
      return kInternalFailure.code();
    }
    return outcome.status().code();
  }
  switch (*outcome) {
    case ParseOutcome::kListDefaults: {
      const int rc = ListSiteDefaults();
      return rc < 0 ? kInternalFailure.code() : rc;
    }
    case ParseOutcome::kDefaultsChecked: return 0;
    case ParseOutcome::kReady: break;
  }

  JobRun run;
  if (Status asked = AskForPassword(*jcb, run); !asked.ok()) {
    jcb->status = asked.code();
    return FinishJob(*jcb, run);
  }
  if (Compressing(*jcb)) AesBringsSecurityExtension(*jcb);
  if (ShowsSettings(*jcb)) EchoParameters(*jcb);
  run.progress.Start(Progress::Wanted(*jcb), std::move(interrupt));

  Status status = run.key_exit.Bind(*jcb);
  if (status == kExitAndPassword) run.reported_message = kExitAndPassword.message();
  if (status.ok()) {
    if (Compressing(*jcb)) {
      status = PrepareCompress(*jcb, run);
      if (status.ok()) status = CompressLoop(*jcb, run);
    } else {
      status = PrepareDecompress(*jcb, run);
      if (status.ok()) status = DecompressLoop(*jcb, run);
    }
  }
  jcb->status = status.code();
  const std::int32_t final_status = FinishJob(*jcb, run);
  if (totals != nullptr) {
    totals->plain_records = jcb->plain_totals.records;
    totals->plain_bytes = jcb->plain_totals.bytes();
    totals->compressed_blocks = jcb->k_counts.records;
    totals->compressed_bytes = jcb->k_counts.bytes();
  }
  return final_status;
}

}  // namespace vesk
