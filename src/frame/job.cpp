// The job driver. This build has no driver yet: a job is refused with a clear message.
#include "frame/job.hpp"

#include "messages/messages.hpp"

namespace vesk {

std::int32_t RunJob(std::string_view parameters) {
  (void)parameters;
  IssueText("*ERROR* %s\n", "This build of vesk4 cannot run jobs yet (no job driver).");
  return 999;
}

}  // namespace vesk
