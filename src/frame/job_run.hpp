// The run-time state of a job beside its control block, and the steps of RunJob, exposed
// so that the steps can be tested one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/file_search.hpp"
#include "frame/job_files.hpp"
#include "frame/key_exit.hpp"
#include "frame/progress.hpp"
#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

struct JobRun {
  KeyExitBinding key_exit;
  FileSearch search;
  // Full paths of the input files compressed (compressing) and of the compressed files read
  // (decompressing). After a successful job with delete in effect, exactly these go.
  std::vector<std::string> processed_inputs;
  std::vector<std::string> processed_compressed;
  // The compressed file concerned by the final status (named before statuses 10-19, 60-80).
  std::string compressed_name;
  // The compressed-file layer's text for a trailer check failure (statuses 351, 352).
  std::string check_text;
  // The insert of the final status's message where a step knows it (29: which case).
  std::string status_text;
  // A message number that a step already issued for the final status; the end of the job
  // then shows only the status line.
  std::uint32_t reported_message = 0;
  // The output record that ended the job (decompressing), told after the final status.
  std::optional<RecordProblem> record_problem;
  // The status line on a terminal.
  Progress progress;
};

// Compress steps before the loop: SOURCE_DATE_EPOCH (90 when set to anything but a count of
// seconds from 0 to kMaxSourceDateEpoch), the exit's compress call, max_records taken down to
// the most a segment of the method counts (255 cx8, cx7, vr8; 4095 adc, ndc; 65535 dc8), the
// settings listing, the input description in effect.
Status PrepareCompress(JobControlBlock& jcb, JobRun& run);
// Decompress steps before the loop: the settings listing, the output description in effect.
Status PrepareDecompress(JobControlBlock& jcb, JobRun& run);

// The loops over files and members through the compressed-file handle. Each returns the
// job status it leaves: the last error remembered (a failing file is reported and the next
// one follows when compressing; it ends the member loop of its compressed file when
// decompressing), 31 for a name that matches nothing, 102 for names left over, 104 for a
// member selection that wrote nothing.
//
// New output files and compressed files are written under a temporary name beside their
// final name and renamed into place only when nothing failed while they were written; when
// something failed they are removed. Standard output, the output in append mode and a
// compressed file that members are added to are written in place.
//
// CompressLoop: each input name in turn (none: standard input) takes the next compressed-file
// name while names are left (none: standard output); every file the input name matches
// becomes a member of that compressed file, or of its own compressed file when the name is a
// bracket form. DecompressLoop: each compressed-file name in turn takes the next output name
// while names are left; without a selection every member of every matching compressed file
// goes into the one output file, with a selection ('[' ...) each selected member into its own.
// An output description field left at a site default takes the member's stored value.
Status CompressLoop(JobControlBlock& jcb, JobRun& run);
Status DecompressLoop(JobControlBlock& jcb, JobRun& run);

// The end of a job, from jcb.status: codes the final status (-1 becomes 999, 111 becomes 71
// with cut in effect, else 72), deletes the processed files after success when delete is in
// effect (103 with the plain-file origin on failure), lists the timing and reports a
// non-zero status. Returns the final status.
std::int32_t FinishJob(JobControlBlock& jcb, JobRun& run);

}  // namespace vesk
