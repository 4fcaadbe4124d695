// The password as the job gets it beyond the parameters: asked for on the terminal, and the
// case of message 29 told in the user's language.
#pragma once

#include <string>

#include "container/container_types.hpp"
#include "frame/job_run.hpp"
#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

// The insert of message 29 for a key failure of the compressed-file layer (empty for none).
std::string KeyFailureText(KeyFailure why);

// The key derivation cost a reader spends at most by the job's kdflimit= (the default
// unless given), in multiples of the default cost.
std::uint32_t KdfLimitOf(const JobControlBlock& jcb);
// The insert of message 355: the cost a compressed file names, against the job's limit.
std::string KdfCostText(const container::ScryptCost& cost, std::uint32_t limit);

// When the parameters ask for it (jcb.password_prompt): reads the password on the terminal
// without echo, twice when compressing, and gives the job the crypt mode a password brings.
// Status: 29 (its case in run.status_text) when there is no terminal (for cryptmode=aes
// without a password: when standard input is no terminal), nothing was typed or the two
// entries differ; 89 for more than 64 bytes.
Status AskForPassword(JobControlBlock& jcb, JobRun& run);

}  // namespace vesk
