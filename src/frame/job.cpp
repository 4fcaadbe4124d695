// The job driver: parses the parameters, binds the key-management exit, runs the compress or
// decompress loop and ends the job with its final status.
//
// The loops over files and members need the compressed-file handle; until it is part of the
// build, CompressLoop and DecompressLoop end a job with valid parameters with a clear
// message and status 999.
#include "frame/job.hpp"

#include <climits>
#include <memory>

#include "frame/job_run.hpp"
#include "frame/listing.hpp"
#include "messages/messages.hpp"
#include "params/control_block.hpp"
#include "params/echo.hpp"
#include "params/parser.hpp"

namespace vesk {
namespace {

constexpr std::int32_t kDirectionCompress = 1;
constexpr std::int32_t kCryptAes = 32;
constexpr std::int32_t kMatrixMaxRecords = 255;

// A description value as the user or the site meant it (site defaults are negated).
std::int32_t Effective(std::int32_t v) { return v < 0 && v != INT32_MIN && IsGiven(v) ? -v : v; }

bool IsMatrixMode(std::int32_t mode) { return mode == 0 || mode == 1 || mode == 2; }

Status JobNotAvailable(JobRun& run) {
  IssueText("*ERROR* %s\n", "Job not run: the parameters are valid, but this build of vesk4 has no job driver yet.");
  run.reported_message = 999;
  return Status::Internal();
}

// Status 111 of the record writer (a record longer than the output record size) ends a job
// as 71 when cut is in effect, else 72; the origin bits stay.
Status CodeFinalStatus(const JobControlBlock& jcb, Status status) {
  if (status.internal()) return Status::Msg(999);
  if (!status.is_os_error() && status.WithoutOrigin() == Status::Msg(111)) {
    const std::uint32_t origin = status.raw() & 0xF0000000u;
    return Status::FromRaw(origin | (jcb.cut == 1 ? 71u : 72u));
  }
  return status;
}

}  // namespace

Status PrepareCompress(JobControlBlock& jcb, JobRun& run) {
  if (run.key_exit.bound()) RETURN_IF_ERROR(run.key_exit.CallCompress(jcb));
  if (IsMatrixMode(jcb.mode) && IsGiven(jcb.max_records) && jcb.max_records > kMatrixMaxRecords) {
    jcb.max_records = kMatrixMaxRecords;
  }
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

// ---------------------------------------------------------------------------------------
// CompressLoop: TO BE COMPLETED with the compressed-file handle (src/container).
//
// For each input name in order (jcb.i_names: its list, its single name, or one empty name,
// which reads standard input):
//   - take the next compressed-file name while jcb.k_names has names left (an empty name
//     when none was given: standard output), closing the compressed file of the previous
//     name first;
//   - for each file that matches the input name (FindNextMatch with run.search, starting
//     from state kSearchFirst):
//     a. compressed-file name in bracket form: "[]" and "[*..." are refused with
//        Status::Os(39); otherwise close the open compressed file and derive the name with
//        MakeMemberName(jcb, input, name, NameSource::kLocalFile), after ++member_number;
//        92 gives note 1130 with the input name and error 92, and the next file follows;
//     b. otherwise CheckSameFile(input, compressed name): 85;
//     c. open the input as a record file with jcb.cur (logical name "=VESKIN");
//        ++jcb.member_number; ListInputFile;
//     d. first file for this compressed file: create it under a temporary name in its
//        directory, with jcb.k (a missing directory: the system's error and "*ERROR* %s\n"
//        with the name); ListCompressedFileOut; open the container with mode, crypt mode,
//        character set, buffer size, header and file-info settings and the exit names;
//        set the key from jcb.password when there is one;
//     e. the member's header and attributes, and the user data: jcb.km.key (key_length
//        bytes) when run.key_exit.bound(), else jcb.comment, which is then cleared;
//     f. records: read into a buffer of max(4096, input record size) bytes (32768 when the
//        record size is 0), translate through *jcb.translate_table when jcb.translate is
//        not 0, put them; end of data (2) ends the file; warning 105 of the reader is
//        remembered and reported after the file (note 1129 with the input name, then
//        IssueMessage(kWarning, 105));
//     g. any other error: "*ERROR* %s\n" with the input name and the status's message;
//        remember it and go on with the next file;
//     h. close the input (ListFileStatistics), close the member; record the input's full
//        path in run.processed_inputs.
//   - a name with no match at all (kEndOfData while the state is still kSearchFirst) and
//     input user I/O off: status 31; another search error: note 1130 with the name and the
//     error when the show level is not 0.
// After the last name: close the compressed file (ListCompressedStatistics) and give it its
// final name (remove it when the job failed); a remembered error becomes the status;
// compressed-file names left over: 102. Set run.compressed_name to the compressed file
// concerned for the end of the job.
// ---------------------------------------------------------------------------------------
Status CompressLoop(JobControlBlock& jcb, JobRun& run) {
  (void)jcb;
  return JobNotAvailable(run);
}

// ---------------------------------------------------------------------------------------
// DecompressLoop: TO BE COMPLETED with the compressed-file handle (src/container).
//
// For each compressed-file name (an empty name reads standard input): take the next output
// name while jcb.o_names has names left (closing the previous output file first); for each
// compressed file that matches (FindNextMatch with run.search):
//   a. open it for reading: header, mode and crypt mode, user data (at most 32767 bytes);
//      run.key_exit.CallDecompress(jcb, user data) when run.key_exit.bound(); message 2004
//      with the crypt mode when encrypted and the show level is 1 to 3; set the key from
//      jcb.password. ListCompressedFileIn;
//   b. read the first member's header; with show level 2 the members are only listed
//      (ListMember), one after the other;
//   c. output name in bracket form: BracketsBalanced, else status 92; members that
//      MakeMemberName(jcb, stored name, output name, NameSource::kStoredName) answers with
//      92 are skipped to their end; status 39 (a stored name that would leave the output
//      directory): note 1113 with the derived name, error 39, remember it, skip the member;
//      for a selected member every output description field still holding a site default
//      (negative) takes the member's stored value;
//   d. without brackets: the output description in effect, the name from MakeMemberName;
//      CheckSameFile(output, compressed file): 85 with note 1129 and the compressed file's
//      name;
//   e. open the output (logical name "=VESKOUT"), a new file under a temporary name in its
//      directory (standard output and append write in place); an error: message 2013 with
//      the name, status with the output-file origin (Status::Origin::kOutputFile);
//   f. get records; with suppress in effect and an output record format of text (3, 11,
//      12) drop trailing jcb.trim_char bytes; translate; write. Writer warning 4, and 111
//      with cut in effect, go to jcb.pending_warning (the first only) and the loop goes on;
//      writer status 3 drops the record; handle status 7 becomes 29;
//   g. show level 1: after the first member ListMember; a pending warning is issued with
//      severity 1 and cleared;
//   h. status 6 (another member): without a selection the next member goes on into the
//      same output; with a selection the output is closed and the selection goes on;
//   i. close the output (ListFileStatistics) and give it its final name;
//   j. a final member status other than 6, 2 and 0 becomes the status; for 351 and 352 put
//      the handle's text into run.check_text;
//   k. close the compressed file (ListCompressedStatistics); record its full path in
//      run.processed_compressed.
// A compressed-file name without a match and compressed-file user I/O off: 31. After a
// selection run that saw status 9: warning 106. A selection by pattern or number
// (SelectionKind kPattern or kNamed) that wrote no member, show level not 2: 104. Output
// names left over: 102. Set run.compressed_name to the compressed file concerned.
// ---------------------------------------------------------------------------------------
Status DecompressLoop(JobControlBlock& jcb, JobRun& run) {
  (void)jcb;
  return JobNotAvailable(run);
}

std::int32_t FinishJob(JobControlBlock& jcb, JobRun& run) {
  Status status = CodeFinalStatus(jcb, Status::FromRaw(jcb.status));

  if (status.ok()) {
    const bool compressing = jcb.direction == kDirectionCompress;
    if (compressing && Effective(jcb.i.delete_file) == 1) {
      status = DeleteFiles(run.processed_inputs).With(Status::Origin::kPlainFile);
    } else if (!compressing && Effective(jcb.k.delete_file) == 1) {
      status = DeleteFiles(run.processed_compressed).With(Status::Origin::kPlainFile);
    }
  }

  ListJobTiming(jcb);

  if (!status.ok() && jcb.show != 0) {
    if (status.is_os_error()) {
      IssueText("*ERROR* 0x%08X\n", status.raw());
      IssueSystemError(static_cast<int>(status.os_error()));
    } else {
      const std::uint32_t number = status.message();
      if ((number >= 10 && number <= 19) || (number >= 60 && number <= 80)) {
        IssueNote(1129, run.compressed_name.empty() ? std::string("STDIN$") : run.compressed_name);
      }
      if (number == 351 || number == 352) IssueMessage(kError, 1369, run.check_text);
      IssueText("*ERROR* 0x%08X\n", status.raw());
      if (number != run.reported_message) IssueMessage(kError, number);
    }
  }
  jcb.status = status.code();
  return status.code();
}

std::int32_t RunJob(std::string_view parameters) {
  auto jcb = std::make_unique<JobControlBlock>();
  jcb->parameter_copy.assign(parameters);

  const auto outcome = ParseParameters(*jcb);
  if (!outcome.ok()) {
    // The parser has reported the error with its number.
    if (outcome.status().internal()) {
      IssueMessage(kError, 999);
      return 999;
    }
    return outcome.status().code();
  }
  switch (*outcome) {
    case ParseOutcome::kListDefaults: {
      const int rc = ListSiteDefaults();
      return rc < 0 ? 999 : rc;
    }
    case ParseOutcome::kDefaultsChecked:
      return 0;
    case ParseOutcome::kReady:
      break;
  }

  JobRun run;
  if (jcb->direction == kDirectionCompress && jcb->crypt_mode == kCryptAes) jcb->secure_info = 1;
  if (jcb->show >= 1 && jcb->show <= 3) EchoParameters(*jcb);

  Status status = run.key_exit.Bind(*jcb);
  if (status == kExitAndPassword) run.reported_message = kExitAndPassword.message();
  if (status.ok()) {
    if (jcb->direction == kDirectionCompress) {
      status = PrepareCompress(*jcb, run);
      if (status.ok()) status = CompressLoop(*jcb, run);
    } else {
      status = PrepareDecompress(*jcb, run);
      if (status.ok()) status = DecompressLoop(*jcb, run);
    }
  }
  jcb->status = status.code();
  return FinishJob(*jcb, run);
}

}  // namespace vesk
