// The seam of encryption: a cipher set on the handle encrypts every adc/ndc frame, the key
// state is held against each segment (7), a wrong key shows at the tail check (29), and with
// AES the security extension carries member numbers and authenticated trailers.
#include <gtest/gtest.h>

#include "container_test_util.hpp"
#include "support/checksum.hpp"
#include "toy_cipher.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;
using testing::ToyCipher;

constexpr std::int32_t kBlock = 200;

// Writes two members with the mode and a stand-in cipher of the given key.
void WriteEncrypted(const std::string& path, std::uint32_t mode, std::uint8_t key, const std::vector<Member>& members,
                    std::vector<std::uint32_t>* member_calls = nullptr) {
  Layout l;
  l.mode = mode;
  l.record_format = 1;
  l.max_block = kBlock;
  auto h = testing::OpenForWriting(path, l);
  ASSERT_TRUE(h.ok());
  auto cipher = std::make_unique<ToyCipher>(mode & 0x20 ? CryptMode::kAes : CryptMode::kOwn, key);
  ToyCipher* seen = cipher.get();
  ASSERT_EQ((*h)->SetCipher(std::move(cipher)), Status::Ok());
  for (std::size_t m = 0; m < members.size(); ++m) {
    ASSERT_EQ((*h)->PutHeader(testing::DescriptionOf("m" + std::to_string(m)), Defer::kYes), Status::Ok());
    ASSERT_EQ((*h)->PutUserData({}), Status::Ok());
    for (const Bytes& r : members[m]) ASSERT_EQ((*h)->Put(r), Status::Ok());
    CloseStatistics s;
    ASSERT_EQ((*h)->CloseMember(s), Status::Ok());
  }
  if (member_calls != nullptr) *member_calls = seen->members;
  CloseStatistics s;
  ASSERT_EQ((*h)->Close(s), Status::Ok());
}

struct Reading {
  Status status;
  std::vector<Member> members;
  std::vector<std::uint32_t> member_calls;
};

// Reads with an optional cipher set after the first 7.
Reading ReadEncrypted(const std::string& path, CryptMode mode, int key) {
  Reading out;
  auto h = CompressedFile::Create(kDirectionRead, path, 0, OpenNow::kYes);
  if (!h.ok()) {
    out.status = h.status();
    return out;
  }
  ToyCipher* seen = nullptr;
  MemberDescription d;
  (void)(*h)->GetHeader(d);
  out.members.emplace_back();
  for (;;) {
    ByteSpan r;
    const Status s = (*h)->Get(r);
    if (s.ok()) {
      out.members.back().emplace_back(r.begin(), r.end());
      continue;
    }
    if (s == kNextMember) {
      (void)(*h)->GetHeader(d);
      out.members.emplace_back();
      continue;
    }
    if (s == kEncryptionMismatch && key >= 0 && seen == nullptr) {
      auto cipher = std::make_unique<ToyCipher>(mode, static_cast<std::uint8_t>(key));
      seen = cipher.get();
      if (!(*h)->SetCipher(std::move(cipher)).ok()) return out;
      continue;
    }
    if (s != kEndOfData) out.status = s;
    break;
  }
  if (seen != nullptr) out.member_calls = seen->members;
  return out;
}

TEST(CipherSeamTest, OwnCipher) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("own");
  const std::vector<Member> members = {testing::MakeRecords(1, 300, 120), testing::MakeRecords(2, 20, 50)};
  WriteEncrypted(path, kMethodAdc | 0x10, 0x44, members);
  // Every frame is marked encrypted (B = 0x30 + count bits), and no trailers are written.
  const auto walk = testing::WalkSegments(path);
  EXPECT_EQ(walk.status, Status::Ok());

  Reading r = ReadEncrypted(path, CryptMode::kOwn, 0x44);
  EXPECT_EQ(r.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(r.members, members));
  r = ReadEncrypted(path, CryptMode::kOwn, -1);
  EXPECT_EQ(r.status, kEncryptionMismatch);
  r = ReadEncrypted(path, CryptMode::kOwn, 0x45);
  EXPECT_EQ(r.status, kKeyProblem);
}

TEST(CipherSeamTest, KeyStateAgainstPlainSegments) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("plain");
  Layout l;
  l.mode = kMethodNdc;
  ASSERT_EQ(testing::WriteContainer(path, l, {testing::MakeRecords(4, 10, 10)}), Status::Ok());
  auto h = CompressedFile::Create(kDirectionRead, path, 0, OpenNow::kYes);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ((*h)->SetCipher(std::make_unique<ToyCipher>(CryptMode::kOwn, 1)), Status::Ok());
  ByteSpan r;
  EXPECT_EQ((*h)->Get(r), kEncryptionMismatch);  // a plain segment while a key is set
}

TEST(CipherSeamTest, AesWithTheExtension) {
  vesk::testing::TempDir dir;
  const std::string path = dir.File("aes");
  const std::vector<Member> members = {testing::MakeRecords(5, 200, 80), testing::MakeRecords(6, 30, 40)};
  std::vector<std::uint32_t> writer_calls;
  WriteEncrypted(path, kMethodAdc | 0x20, 0x33, members, &writer_calls);
  EXPECT_EQ(writer_calls, (std::vector<std::uint32_t>{1, 2}));  // after each header

  const Bytes file = vesk::testing::ReadFileBytes(path);
  // Member trailers of 57 bytes: kind 27 (AES, member), 12-byte authentication value.
  const Bytes member_trailer = testing::Hex("00 80 39 27 00 00 00 01");
  auto at = std::search(file.begin(), file.end(), member_trailer.begin(), member_trailer.end());
  ASSERT_NE(at, file.end());

  Reading r = ReadEncrypted(path, CryptMode::kAes, 0x33);
  EXPECT_EQ(r.status, Status::Ok());
  EXPECT_TRUE(testing::SameMembers(r.members, members));
  // The member being read when the key came, then each further member at its header.
  EXPECT_EQ(r.member_calls, (std::vector<std::uint32_t>{1, 2}));

  // A changed authentication value (its block's checksum made right again): 354.
  Bytes bad = file;
  const std::size_t last_auth = static_cast<std::size_t>(at - file.begin()) + 3 + 56;
  bad[last_auth] ^= 0x01;
  const std::size_t block = last_auth / kBlock * kBlock;
  WriteBe16(&bad[block + kBlock - 2], BlockChecksum(ByteSpan(&bad[block], kBlock)));
  vesk::testing::WriteFileBytes(path, bad);
  r = ReadEncrypted(path, CryptMode::kAes, 0x33);
  EXPECT_EQ(r.status, kTrailerAuthentication);
}

}  // namespace
}  // namespace vesk::container
