// The job driver. This build parses and checks the parameters of a job, echoes them and
// lists the site defaults; running the job itself is not available yet.
#include "frame/job.hpp"

#include "messages/messages.hpp"
#include "params/control_block.hpp"
#include "params/echo.hpp"
#include "params/parser.hpp"

namespace vesk {

std::int32_t RunJob(std::string_view parameters) {
  JobControlBlock jcb;
  jcb.parameter_copy.assign(parameters);

  const auto outcome = ParseParameters(jcb);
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
  if (jcb.show >= 1 && jcb.show <= 3) EchoParameters(jcb);
  IssueText("*ERROR* %s\n", "Job not run: the parameters are valid, but this build of vesk4 has no job driver yet.");
  return 999;
}

}  // namespace vesk
