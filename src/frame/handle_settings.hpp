// The settings a job gives the compressed-file handle, from its control block: the
// description of the compressed file and of its container when writing, and what a reader
// requires. The job loops and the library's record-level reader and writer (src/api) open
// their handles with these, so that both write and read with the same settings.
#pragma once

#include <string>

#include "container/compressed_file.hpp"
#include "frame/job_run.hpp"
#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

// The method the job compresses with: the mode keyword's value, cx8 when none was given.
MethodCode MethodOf(const JobControlBlock& jcb);

// Writing: AES brings the security extension (member numbers and trailers), as if
// secure_info=yes had been given.
void AesBringsSecurityExtension(JobControlBlock& jcb);

// Writing: the description of the compressed file. A record format or size left at its
// default is chosen for the method: cx7 writes its printable blocks as text lines of at most
// 4095 characters, the others var_2b records of up to 32760 bytes.
container::CompressedFileSpec CompressedSpec(const JobControlBlock& jcb, const std::string& name);
// Writing: 34 (reported) when the record format of the compressed file does not suit the
// method (reported with message 34, returned as the bad record format of the container).
Status CheckRepresentation(const JobControlBlock& jcb, const container::CompressedFileSpec& spec);
// Writing: the container's settings (character set, method and crypt mode, buffer size, file
// headers, records per segment, fixed blocks, the exits' strings).
container::ContainerSpec ContainerSettings(const JobControlBlock& jcb);

// Reading: the description of the compressed file (the rest is found by detection).
container::CompressedFileSpec ReadSpec(const JobControlBlock& jcb, const std::string& name);
// Reading: what every member must be, from the crypt mode and key given.
container::CryptRequirement Requirement(const JobControlBlock& jcb, const JobRun& run);

}  // namespace vesk
