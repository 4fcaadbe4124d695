// Shared fixture of the parameter tests: the shipped message and definition files are
// loaded, and a parse captures what it writes to the message stream.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "messages/message_file.hpp"
#include "params/control_block.hpp"
#include "params/parser.hpp"
#include "support/support_files.hpp"
#include "testing/test_util.hpp"

namespace vesk::testing {

struct Parsed {
  Result<ParseOutcome> outcome = Status::Internal();
  std::unique_ptr<JobControlBlock> jcb;
  std::string err;  // what the parse wrote to the message stream

  // 0 when ready (or another outcome), else the status code.
  std::int32_t code() const { return outcome.ok() ? 0 : outcome.status().code(); }
  const JobControlBlock& operator*() const { return *jcb; }
  const JobControlBlock* operator->() const { return jcb.get(); }
};

inline Parsed Parse(const std::string& parameters) {
  Parsed p;
  p.jcb = std::make_unique<JobControlBlock>();
  p.jcb->parameter_copy = parameters;
  ::testing::internal::CaptureStderr();
  p.outcome = ParseParameters(*p.jcb);
  p.err = ::testing::internal::GetCapturedStderr();
  return p;
}

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadMessageFile(BinDir() + "/veskmsg.dat", 1033).ok());
    ASSERT_TRUE(LoadDefinitionFile(BinDir() + "/veskdef.dat").ok());
  }
  // Code tables and site records installed by a test must not reach the next one.
  void TearDown() override { ReleaseSupportData(); }
};

}  // namespace vesk::testing
