// The crypt mode of a container, as the reader fixes it from its first member that carries a
// segment or the security extension, and holds every later member and segment to it.
#include <gtest/gtest.h>

#include <optional>

#include "container_test_util.hpp"
#include "fixed_blocks.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using namespace testing::fixed_blocks;

constexpr std::size_t kBlock = 256;
const std::string kKey = "mode key";

std::vector<StreamRecord> Written(const std::string& path, std::uint32_t mode, const std::string& key,
                                  const std::vector<Member>& members) {
  Layout l;
  l.mode = mode;
  l.record_format = 1;
  l.max_block = static_cast<std::int32_t>(kBlock);
  l.key = key;
  EXPECT_EQ(testing::WriteContainer(path, l, members), Status::Ok());
  const Bytes file = vesk::testing::ReadFileBytes(path);
  return Records(file, Lay(file, kBlock));
}

TEST(CryptModeTest, WhatTheFirstMemberFixes) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("c");
  const std::uint32_t adc = ModeWord(MethodCode::kAdc);
  // AES: an empty member (a header with the extension and a trailer), then one with records.
  const auto aes = Written(path, adc | 0x20, kKey, {{}, testing::MakeRecords(41, 5, 20)});
  ASSERT_EQ(aes.size(), 6u);  // H1 T1 H2 S T2 TF
  // A member with a header alone and no extension: no crypt mode of its own.
  const auto plain = Written(path, adc, "", {{}});
  ASSERT_EQ(plain.size(), 1u);
  const auto own = Written(path, adc | 0x10, kKey, {testing::MakeRecords(42, 5, 20)});

  struct Case {
    const char* name;
    std::vector<StreamRecord> records;
    std::optional<CryptMode> fixed;  // what the reader takes the container for
    Status status;
    KeyFailure why;
  };
  std::vector<Case> cases;
  cases.push_back({"AES", aes, CryptMode::kAes, kEndOfData, KeyFailure::kNone});
  cases.push_back({"own cipher", own, CryptMode::kOwn, kEndOfData, KeyFailure::kNone});
  {
    // The AES container's second member behind a member without the extension in place of its
    // first: the writer of an AES container gives every member the extension.
    std::vector<StreamRecord> r = plain;
    r.insert(r.end(), aes.begin() + 2, aes.end());
    cases.push_back({"AES member behind a header alone", r, std::nullopt, kKeyCheckFailed, KeyFailure::kMixed});
  }
  {
    std::vector<StreamRecord> r = own;
    r.insert(r.end(), aes.begin() + 2, aes.end());
    cases.push_back({"AES member behind an own-cipher one", r, CryptMode::kOwn, kKeyCheckFailed, KeyFailure::kMixed});
  }
  cases.push_back({"a header alone", plain, std::nullopt, kKeyCheckFailed, KeyFailure::kNotEncrypted});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vesk::testing::WriteFileBytes(path, Reblock(c.records, kBlock, 2));
    auto created = CompressedFile::Create(HandleDirection::kRead, path, 0);
    ASSERT_TRUE(created.ok());
    CompressedFile& h = **created;
    // A password alone: encrypted, in either crypt mode.
    h.RequireCrypt(CryptRequirement::kEncrypted);
    CompressedFileSpec fs;
    fs.file_name = path;
    Status s = h.OpenFile(fs);
    if (s.ok()) s = h.OpenContainer(ContainerSpec());
    h.SetKdfSettingsForTesting(KdfSettings::Cheap());
    if (s.ok()) s = h.SetKey(AsBytes(kKey));
    while (s.ok() || s == kNextMember) {
      MemberDescription d;
      ASSERT_EQ(h.GetHeader(d), Status::Ok());
      ByteSpan r;
      while ((s = h.Get(r)).ok()) {
      }
    }
    EXPECT_EQ(s, c.status);
    if (c.status == kKeyCheckFailed) {
      EXPECT_EQ(h.key_failure(), c.why);
    }
    EXPECT_EQ(h.crypt_of_container(), c.fixed);
  }
}

}  // namespace
}  // namespace vesk::container
