// RunJob: runs one job from a parameter string and returns its final status, which the
// program returns as its exit code.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

std::int32_t RunJob(std::string_view parameters);

}  // namespace vesk
