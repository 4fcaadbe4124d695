// Crypt mode aes: the construction against vectors from an independent reference of the
// design note (Python hashlib and pyca/cryptography), and the tag's coverage: any change of
// the region, the frame header, the member number, the segment record, the seal or the key
// fails; a trailer's value covers its bytes and, for a member trailer, the member's header.
#include "crypto/aes_cipher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crypto_test_util.hpp"
#include "crypto/segment_cipher.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::FromHex;
using testing::Pattern;

// Tests of the structure run with a cheap key derivation; the golden vectors use the real one.
constexpr std::uint32_t kCheapIterations = 1000;

std::unique_ptr<SegmentCipher> MakeAes(std::string_view key, std::uint32_t iterations = kCheapIterations) {
  auto made = CreateSegmentCipher(0x20, AsBytes(key), iterations);
  EXPECT_TRUE(made.ok()) << made.status().ToString();
  return made.ok() ? std::move(made).value() : nullptr;
}

Bytes Tail(const Bytes& frame, std::size_t from) { return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.end()); }

Bytes Trailer(std::uint8_t kind, std::uint32_t member) {
  Bytes t = Pattern(kTrailerAuthCovered, 9);
  t[0] = kind;
  WriteBe32(&t[1], member);
  return t;
}

TEST(AesContainerKey, MatchesTheReference) {
  Bytes key64;
  for (int i = 0; i < 64; ++i) key64.push_back(static_cast<std::uint8_t>(i));
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes{'A'}, "9E5437302F81EA741CF54D5EF5AA2CF875EAB165753546715047FEBE0354BD91"},
      {Bytes(AsBytes("vesk-aes").begin(), AsBytes("vesk-aes").end()),
       "ED27B23E7EAB76F9FCC39D13B87F15C7DC391EF26D257D8599A650094659DAA6"},
      // 64 bytes: the salt block unrotated.
      {key64, "4786C4A818FAA93B9646F27EFFBDDFD80FB527DD03AAC0E86D9A147EA746519B"},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
    std::array<std::uint8_t, kAesContainerKeySize> out{};
    ASSERT_EQ(DeriveAesContainerKey(key, kAesKdfIterations, out), Status::Ok());
    EXPECT_EQ(Bytes(out.begin(), out.end()), FromHex(expected));
  }
}

TEST(AesContainerKey, SaltIsRotatedByTheKeyLength) {
  const auto plain = AesContainerSalt(0);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 8), "vesk4 AE");
  EXPECT_EQ(AesContainerSalt(64), plain);
  const auto by3 = AesContainerSalt(3);
  for (std::size_t i = 0; i < kAesSaltSize; ++i) EXPECT_EQ(by3[i], plain[(i + 3) % kAesSaltSize]);
}

TEST(AesCipherCreation, RefusesKeysAndModesItCannotTake) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::size_t key_length;
    Status expected;
  };
  const Case cases[] = {
      {"aes, empty key", 0x20, 0, Status::Msg(29)},
      {"aes, 65 bytes", 0x20, 65, Status::Msg(29)},
      {"own, empty key", 0x10, 0, Status::Msg(29)},
      {"own, 256 bytes", 0x10, 256, Status::Msg(29)},
      {"no crypt mode", 0x00, 8, Status::Internal()},
      {"unknown crypt mode", 0x30, 8, Status::Internal()},
      {"mode word with a method", 0x23, 8, Status::Internal()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateSegmentCipher(c.mode, Bytes(c.key_length, 'k'), kCheapIterations).status(), c.expected);
  }
  auto aes = CreateSegmentCipher(0x20, Bytes(64, 'k'), kCheapIterations);
  ASSERT_TRUE(aes.ok());
  EXPECT_EQ((*aes)->mode(), CryptMode::kAes);
}

class AesGoldenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cipher_ = MakeAes("vesk-aes", kAesKdfIterations).release(); }
  static void TearDownTestSuite() {
    delete cipher_;
    cipher_ = nullptr;
  }
  static SegmentCipher* cipher_;
};
SegmentCipher* AesGoldenTest::cipher_ = nullptr;

TEST_F(AesGoldenTest, EncryptsSegmentsAsTheReference) {
  ASSERT_NE(cipher_, nullptr);
  struct Case {
    std::size_t n;
    std::uint32_t member;
    const char* record;  // the segment's header record
    const char* region;  // frame bytes 22 to the end
    const char* tag;
    const char* check;
  };
  const Case cases[] = {
      {10, 1, "8A700500", "917E84376CD3E98CE0B357ACF90C", "8DB20576F4B5573A45AC2C3A0695922C", "E9D385D8"},
      {10, 2, "8A700500", "BF3243BAFAC114564731DDE144C2", "FCAFF9C59759780DFD04D91344CF0AA2", "DFBD8EF0"},
      {40, 1, "8E7000",
       "43F856C8526D60D92B5A7BD2888CC231B01D1FD12A762C2E9711B2C57EA7C3D1E37BC34A30637A05D1541B20",
       "813A5E2DA591CA609AFACE9DD20E4429", "05FC199C"},
      // A record with a bitmap.
      {40, 1, "88712C00018000",
       "7C4837270909EB513309E012A09F94EE42EDAFE5C7048C7ABCECA23EAD75E92DA19D819842E89C602D091B5F",
       "F2089089853795B87962BAB594AA86D5", "17BE35DA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", member " + std::to_string(c.member) + ", record " + c.record);
    const Bytes plain = Pattern(26 + c.n, 5);
    const Bytes record = FromHex(c.record);
    const SegmentBinding binding{c.member, record};
    Bytes frame = plain;
    SegmentSeal seal;
    ASSERT_EQ(cipher_->Encrypt(frame, binding, seal), Status::Ok());
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 22), Bytes(plain.begin(), plain.begin() + 22));
    EXPECT_EQ(Tail(frame, 22), FromHex(c.region));
    EXPECT_EQ(Bytes(seal.tag.begin(), seal.tag.end()), FromHex(c.tag));
    EXPECT_EQ(Bytes(seal.check.begin(), seal.check.end()), FromHex(c.check));
    ASSERT_EQ(cipher_->Decrypt(frame, binding, seal), Status::Ok());
    EXPECT_EQ(frame, plain);
  }
}

TEST_F(AesGoldenTest, AuthenticatesTrailersAsTheReference) {
  ASSERT_NE(cipher_, nullptr);
  struct Case {
    const char* name;
    TrailerKind kind;
    Bytes header;
    const char* value;
  };
  const Case cases[] = {
      {"member trailer with its header", TrailerKind::kMember, Pattern(80, 4), "F808AC6EE89A09DBA6244AF9"},
      {"member trailer, empty header", TrailerKind::kMember, {}, "AE42B404B549B33845715C21"},
      {"file trailer", TrailerKind::kFile, {}, "FEB9FDCD2F92A7DA56DD548E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes trailer = Trailer(c.kind == TrailerKind::kMember ? 0x27 : 0x2F, 3);
    std::array<std::uint8_t, kTrailerAuthSize> value{};
    ASSERT_EQ(cipher_->SealTrailer(c.kind, trailer, c.header, value), Status::Ok());
    EXPECT_EQ(Bytes(value.begin(), value.end()), FromHex(c.value));
    EXPECT_EQ(cipher_->CheckTrailer(c.kind, trailer, c.header, value), Status::Ok());
  }
}

class AesCipherTest : public ::testing::Test {
 protected:
  struct Sealed {
    Bytes frame;
    SegmentSeal seal;
  };
  // The segment record of an encrypted AES segment of 5 records.
  const Bytes record_ = {0x8A, 0x70, 0x05, 0x00};
  SegmentBinding Binding(std::uint32_t member) const { return {member, record_}; }
  Sealed Seal(const Bytes& plain, std::uint32_t member) {
    Sealed s{plain, {}};
    EXPECT_EQ(writer_->Encrypt(s.frame, Binding(member), s.seal), Status::Ok());
    return s;
  }
  // Decrypts with the reader; expects failure with the region cleared.
  void ExpectRejected(Sealed s, std::uint32_t member, SegmentCipher* reader = nullptr) {
    ExpectRejected(std::move(s), Binding(member), reader);
  }
  void ExpectRejected(Sealed s, const SegmentBinding& binding, SegmentCipher* reader = nullptr) {
    SegmentCipher& r = reader != nullptr ? *reader : *reader_;
    EXPECT_EQ(r.Decrypt(s.frame, binding, s.seal), Status::Msg(29));
    if (s.frame.size() >= 26) {
      EXPECT_EQ(Tail(s.frame, 22), Bytes(s.frame.size() - 22, 0));
    }
  }

  // Writer and reader are separate objects with the same key, as in two runs.
  std::unique_ptr<SegmentCipher> writer_ = MakeAes("password");
  std::unique_ptr<SegmentCipher> reader_ = MakeAes("password");
};

TEST_F(AesCipherTest, RoundTripsEveryLengthLengthPreserving) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  lengths.push_back(65536);
  for (std::size_t n : lengths) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes plain = Pattern(26 + n, static_cast<std::uint32_t>(n));
    Sealed s = Seal(plain, 4);
    ASSERT_EQ(s.frame.size(), plain.size());
    EXPECT_NE(Tail(s.frame, 22), Tail(plain, 22));
    ASSERT_EQ(reader_->Decrypt(s.frame, Binding(4), s.seal), Status::Ok());
    EXPECT_EQ(s.frame, plain);
  }
}

TEST_F(AesCipherTest, IsDeterministic) {
  const Bytes plain = Pattern(26 + 500, 1);
  const Sealed a = Seal(plain, 1);
  const Sealed b = Seal(plain, 1);
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.seal.tag, b.seal.tag);
  EXPECT_EQ(a.seal.check, b.seal.check);
}

TEST_F(AesCipherTest, AnyChangedByteOfFrameOrSealFails) {
  const Sealed good = Seal(Pattern(26 + 40, 2), 7);
  for (std::size_t pos = 0; pos < good.frame.size(); ++pos) {
    SCOPED_TRACE("frame byte " + std::to_string(pos));
    Sealed s = good;
    s.frame[pos] ^= 0x01;
    ExpectRejected(s, 7);
  }
  for (std::size_t pos = 0; pos < kSegmentTagSize; ++pos) {
    SCOPED_TRACE("tag byte " + std::to_string(pos));
    Sealed s = good;
    s.seal.tag[pos] ^= 0x80;
    ExpectRejected(s, 7);
  }
  for (std::size_t pos = 0; pos < kSegmentCheckSize; ++pos) {
    SCOPED_TRACE("check byte " + std::to_string(pos));
    Sealed s = good;
    s.seal.check[pos] ^= 0x80;
    ExpectRejected(s, 7);
  }
  {
    SCOPED_TRACE("a byte cut off");
    Sealed s = good;
    s.frame.pop_back();
    ExpectRejected(s, 7);
  }
  {
    SCOPED_TRACE("a byte added");
    Sealed s = good;
    s.frame.push_back(0);
    ExpectRejected(s, 7);
  }
  Sealed s = good;
  ASSERT_EQ(reader_->Decrypt(s.frame, Binding(7), s.seal), Status::Ok());
}

TEST_F(AesCipherTest, MemberNumberIsBound) {
  const Bytes plain = Pattern(26 + 300, 3);
  const Sealed s = Seal(plain, 2);
  for (std::uint32_t other : {0u, 1u, 3u, 0x80000002u}) {
    SCOPED_TRACE("member " + std::to_string(other));
    ExpectRejected(s, other);
  }
  // The same data as member 1 encrypts to other bytes altogether.
  const Sealed as1 = Seal(plain, 1);
  EXPECT_NE(as1.seal.tag, s.seal.tag);
  std::size_t equal = 0;
  for (std::size_t i = 22; i < s.frame.size(); ++i) equal += s.frame[i] == as1.frame[i];
  EXPECT_LT(equal, 10u);
  // Switching back and forth between members keeps working.
  Sealed again = s;
  ASSERT_EQ(reader_->Decrypt(again.frame, Binding(2), again.seal), Status::Ok());
  EXPECT_EQ(again.frame, plain);
}

TEST_F(AesCipherTest, SegmentRecordIsBound) {
  // The segment's header record (method, code, count, encryption, bitmap) stands outside
  // the frame; any change of it fails the tag.
  const Sealed s = Seal(Pattern(26 + 120, 12), 3);
  for (std::size_t pos = 0; pos < record_.size(); ++pos) {
    SCOPED_TRACE("record byte " + std::to_string(pos));
    Bytes changed = record_;
    changed[pos] ^= 0x04;
    ExpectRejected(s, SegmentBinding{3, changed});
  }
  Bytes longer = record_;
  longer.push_back(0x01);  // a bitmap added
  ExpectRejected(s, SegmentBinding{3, longer});
  ExpectRejected(s, SegmentBinding{3, {}});
}

TEST_F(AesCipherTest, FrameHeaderMakesEqualDataDiffer) {
  // Two containers differ in their segment sequence (frame bytes 8..11, from a timer at
  // open): equal data and password still give unrelated ciphertexts and tags.
  const Bytes plain = Pattern(26 + 300, 6);
  Bytes other = plain;
  other[11] ^= 0x01;
  const Sealed a = Seal(plain, 1);
  const Sealed b = Seal(other, 1);
  EXPECT_NE(a.seal.tag, b.seal.tag);
  std::size_t equal = 0;
  for (std::size_t i = 22; i < a.frame.size(); ++i) equal += a.frame[i] == b.frame[i];
  EXPECT_LT(equal, 10u);
}

TEST_F(AesCipherTest, AnotherKeyFails) {
  const Sealed s = Seal(Pattern(26 + 100, 8), 1);
  auto wrong = MakeAes("passwore");
  ExpectRejected(s, 1, wrong.get());
  // The same password with another iteration count is another key as well.
  auto cheaper = MakeAes("password", kCheapIterations + 1);
  ExpectRejected(s, 1, cheaper.get());
}

TEST_F(AesCipherTest, RefusesShortFrames) {
  Bytes frame(25, 0);
  SegmentSeal seal;
  EXPECT_EQ(writer_->Encrypt(frame, Binding(1), seal), Status::Internal());
  EXPECT_EQ(reader_->Decrypt(frame, Binding(1), seal), Status::Internal());
}

TEST_F(AesCipherTest, TrailerValueCoversEveryByteAndItsKind) {
  const Bytes header = Pattern(70, 13);
  for (TrailerKind kind : {TrailerKind::kMember, TrailerKind::kFile}) {
    const bool member = kind == TrailerKind::kMember;
    SCOPED_TRACE(member ? "member trailer" : "file trailer");
    const Bytes trailer = Trailer(member ? 0x27 : 0x2F, 2);
    const Bytes bound = member ? header : Bytes();
    std::array<std::uint8_t, kTrailerAuthSize> value{};
    ASSERT_EQ(writer_->SealTrailer(kind, trailer, bound, value), Status::Ok());
    ASSERT_EQ(reader_->CheckTrailer(kind, trailer, bound, value), Status::Ok());
    for (std::size_t pos = 0; pos < trailer.size(); ++pos) {
      SCOPED_TRACE("trailer byte " + std::to_string(pos));
      Bytes changed = trailer;
      changed[pos] ^= 0x10;
      EXPECT_EQ(reader_->CheckTrailer(kind, changed, bound, value), Status::Msg(354));
    }
    for (std::size_t pos = 0; pos < bound.size(); ++pos) {
      SCOPED_TRACE("header byte " + std::to_string(pos));
      Bytes changed = bound;
      changed[pos] ^= 0x01;
      EXPECT_EQ(reader_->CheckTrailer(kind, trailer, changed, value), Status::Msg(354));
    }
    for (std::size_t pos = 0; pos < value.size(); ++pos) {
      SCOPED_TRACE("value byte " + std::to_string(pos));
      auto changed = value;
      changed[pos] ^= 0x01;
      EXPECT_EQ(reader_->CheckTrailer(kind, trailer, bound, changed), Status::Msg(354));
    }
    // A header cut or extended by one byte.
    if (!bound.empty()) {
      EXPECT_EQ(reader_->CheckTrailer(kind, trailer, ByteSpan(bound).first(bound.size() - 1), value),
                Status::Msg(354));
    }
    Bytes extended = bound;
    extended.push_back(0);
    EXPECT_EQ(reader_->CheckTrailer(kind, trailer, extended, value), Status::Msg(354));
    // The member and the file trailer have separate keys.
    const TrailerKind other = member ? TrailerKind::kFile : TrailerKind::kMember;
    EXPECT_EQ(reader_->CheckTrailer(other, trailer, bound, value), Status::Msg(354));
    auto wrong = MakeAes("passwore");
    EXPECT_EQ(wrong->CheckTrailer(kind, trailer, bound, value), Status::Msg(354));
  }
}

TEST_F(AesCipherTest, TrailerSizesAreChecked) {
  std::array<std::uint8_t, kTrailerAuthSize> value{};
  EXPECT_EQ(writer_->SealTrailer(TrailerKind::kMember, Bytes(44, 0), {}, value), Status::Internal());
  EXPECT_EQ(writer_->SealTrailer(TrailerKind::kFile, Bytes(46, 0), {}, value), Status::Internal());
  EXPECT_EQ(reader_->CheckTrailer(TrailerKind::kMember, Bytes(45, 0), {}, Bytes(11, 0)), Status::Internal());
}

TEST_F(AesCipherTest, SegmentsAndTrailersInterleave) {
  // The member keys are cached per member; a trailer of another member in between must not
  // disturb the segments of the current one.
  const Bytes plain = Pattern(26 + 64, 11);
  Sealed s = Seal(plain, 5);
  std::array<std::uint8_t, kTrailerAuthSize> value{};
  ASSERT_EQ(reader_->SealTrailer(TrailerKind::kMember, Trailer(0x27, 4), {}, value), Status::Ok());
  ASSERT_EQ(reader_->Decrypt(s.frame, Binding(5), s.seal), Status::Ok());
  EXPECT_EQ(s.frame, plain);
  ASSERT_EQ(reader_->CheckTrailer(TrailerKind::kMember, Trailer(0x27, 4), {}, value), Status::Ok());
}

}  // namespace
}  // namespace vesk
