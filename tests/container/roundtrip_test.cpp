// Round trips through a container file: records put into a handle come back identical.
#include <gtest/gtest.h>

#include "container_test_util.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

TEST(RoundTripTest, Smoke) {
  vesk::testing::TempDir dir;
  for (std::uint32_t mode : {kMethodCx8, kMethodCx7, kMethodVr8, kMethodAdc, kMethodNdc, kMethodDc8}) {
    Layout l;
    l.mode = mode;
    l.max_block = mode == kMethodCx7 ? 4095 : 32760;
    if (mode == kMethodCx7) l.record_format = 3;
    SCOPED_TRACE(testing::Describe(l));
    const std::vector<Member> members = {testing::MakeRecords(1, 300, 200), testing::MakeRecords(2, 10, 50)};
    const std::string path = dir.File("c" + std::to_string(mode));
    ASSERT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
    const auto back = testing::ReadContainer(path);
    ASSERT_EQ(back.status, Status::Ok());
    EXPECT_EQ(back.members, members);
  }
}

}  // namespace
}  // namespace vesk::container
