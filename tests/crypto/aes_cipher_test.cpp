// Crypt mode aes: both key derivations against vectors from an independent reference of the
// design note (Python hashlib and pyca/cryptography), and the tag's coverage in both forms:
// any change of the authenticated frame bytes, the member number, the segment's place and
// member header (salted), the segment record, the seal or the key fails, and says whether
// the key or the data was wrong; a trailer's value covers its bytes and, for a member
// trailer, the member's header.
#include "crypto/aes_cipher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crypto_test_util.hpp"
#include "crypto/segment_cipher.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::Hex;
using testing::Pattern;

using Form = KeyDerivation::Form;

// The salt of the tests' salted containers: bytes 0..15.
KeyDerivation Salted(ScryptCost cost) {
  KeyDerivation kdf;
  kdf.form = Form::kSalted;
  kdf.cost = cost;
  for (std::size_t i = 0; i < kdf.salt.size(); ++i) kdf.salt[i] = static_cast<std::uint8_t>(i);
  return kdf;
}

// Only the form and iteration count are set; salt and cost keep their defaults.
KeyDerivation FixedSalt(std::uint32_t iterations) {
  KeyDerivation kdf;
  kdf.form = Form::kFixedSalt;
  kdf.iterations = iterations;
  return kdf;
}

// Tests of the structure run with a cheap key derivation; the golden vectors use the real one.
KeyDerivation Cheap(Form form) {
  // The salted form takes the cheap write cost from KdfSettings and the fixed form 1000 iterations
  // instead of kAesKdfIterations, so the parameterised tests stay fast.
  return form == Form::kSalted ? Salted(KdfSettings::Cheap().write_cost) : FixedSalt(1000);
}

// Mode word 0x20 selects crypt mode aes. A creation failure is recorded as a test failure and
// yields nullptr, so callers that keep the pointer check it before use, as the golden tests do.
std::unique_ptr<SegmentCipher> MakeAes(std::string_view key, const KeyDerivation& kdf) {
  auto made = CreateSegmentCipher(0x20, AsBytes(key), kdf);
  EXPECT_TRUE(made.ok()) << made.status().ToString();
  return made.ok() ? std::move(made).value() : nullptr;
}

// Used with from = 22, where the encrypted region of a frame starts in these tests; the first 22
// bytes stay in clear.
Bytes Tail(const Bytes& frame, std::size_t from) {
  return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.end());
}

// A kTrailerAuthCovered-byte pattern with the trailer kind in byte 0 and the member number
// big-endian in bytes 1 to 4. The golden vectors use kind 0x27 for a member trailer and 0x2F for a
// file trailer, both of member 3.
Bytes Trailer(std::uint8_t kind, std::uint32_t member) {
  Bytes t = Pattern(kTrailerAuthCovered, 9);
  t[0] = kind;
  WriteBe32(&t[1], member);
  return t;
}

// The three keys are 1, 8 and 64 bytes long. The salt is rotated by the key length, and a rotation
// of 64 gives the salt back unrotated (see SaltIsRotatedByTheKeyLength), so the 64-byte key meets
// the salt as it stands.
TEST(AesContainerKey, FixedSaltMatchesTheReference) {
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
    // Zero-initialised, so a derivation that wrote nothing cannot match the expected hex.
    std::array<std::uint8_t, kAesContainerKeySize> out{};
    ASSERT_EQ(DeriveAesContainerKey(key, kAesKdfIterations, out), Status::Ok());
    EXPECT_EQ(Bytes(out.begin(), out.end()), Hex(expected));
  }
}

TEST(AesContainerKey, SaltedMatchesTheReference) {
  std::array<std::uint8_t, kAesContainerKeySize> out{};
  // Against the reference at the default cost; flipping the last salt bit, or lowering the cost to
  // {14, 8, 1}, must each give a different key.
  ASSERT_EQ(DeriveSaltedContainerKey(AsBytes("vesk-aes"), Salted(kDefaultScryptCost), out), Status::Ok());
  EXPECT_EQ(Bytes(out.begin(), out.end()), Hex("A3ABBEFC9B4286EBEA9D828927930A9ADD3DF02855ED4C1DAF606FA3CDA2C028"));
  // Another salt or cost is another key.
  KeyDerivation other_salt = Salted(kDefaultScryptCost);
  other_salt.salt[15] ^= 1;
  std::array<std::uint8_t, kAesContainerKeySize> again{};
  ASSERT_EQ(DeriveSaltedContainerKey(AsBytes("vesk-aes"), other_salt, again), Status::Ok());
  EXPECT_NE(again, out);
  ASSERT_EQ(DeriveSaltedContainerKey(AsBytes("vesk-aes"), Salted(ScryptCost{14, 8, 1}), again), Status::Ok());
  EXPECT_NE(again, out);
}

TEST(AesContainerKey, SaltIsRotatedByTheKeyLength) {
  // The rotation is checked as a left shift: rotated byte i is plain byte (i + 3) mod
  // kAesSaltSize. Shifting by 64 must give the unrotated salt.
  const auto plain = AesContainerSalt(0);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 8), "vesk4 AE");
  EXPECT_EQ(AesContainerSalt(64), plain);
  const auto by3 = AesContainerSalt(3);
  for (std::size_t i = 0; i < kAesSaltSize; ++i) EXPECT_EQ(by3[i], plain[(i + 3) % kAesSaltSize]);
}

TEST(AesContainerKey, NewDerivationsDrawTheirOwnSalt) {
  // Each call yields the salted form at the default cost, and two calls must not give the same
  // salt.
  auto a = NewKeyDerivation();
  auto b = NewKeyDerivation();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->form, Form::kSalted);
  EXPECT_EQ(a->cost, kDefaultScryptCost);
  EXPECT_NE(a->salt, b->salt);
}

TEST(AesCipherCreation, RefusesKeysCostsAndModesItCannotTake) {
  // The first cost field is the exponent of N (N = 1 is written 0). Memory here is 128 × r × N =
  // 128 × 8 × 2^21 = 2^31 bytes.
  KeyDerivation too_much_memory = Salted(ScryptCost{21, 8, 1});  // 2 GiB
  KeyDerivation too_much_work = Salted(ScryptCost{15, 8, 128});
  // A small cost that still lies above the cheap limits placed in this derivation, so the refusal
  // comes from the limits carried in the KeyDerivation.
  KeyDerivation over_a_lower_limit = Salted(ScryptCost{5, 1, 1});
  over_a_lower_limit.max_memory = KdfSettings::Cheap().max_memory;
  over_a_lower_limit.max_work = KdfSettings::Cheap().max_work;
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::size_t key_length;
    KeyDerivation kdf;
    Status expected;
  };
  // A bad key or cost gives Msg(29), while a mode word that is not exactly one known crypt mode
  // gives Status::Internal(). Together with the 64-byte key below, aes accepts keys of 1 to 64
  // bytes. The N = 2^16, r = 1 case is a cost that scrypt itself refuses.
  const Case cases[] = {
      {"aes, empty key", 0x20, 0, Cheap(Form::kSalted), Status::Msg(29)},
      {"aes, 65 bytes", 0x20, 65, Cheap(Form::kSalted), Status::Msg(29)},
      {"aes, fixed salt, 65 bytes", 0x20, 65, Cheap(Form::kFixedSalt), Status::Msg(29)},
      {"aes, N = 1", 0x20, 8, Salted(ScryptCost{0, 8, 1}), Status::Msg(29)},
      {"aes, r = 0", 0x20, 8, Salted(ScryptCost{4, 0, 1}), Status::Msg(29)},
      {"aes, p = 0", 0x20, 8, Salted(ScryptCost{4, 1, 0}), Status::Msg(29)},
      {"aes, more memory than a reader spends", 0x20, 8, too_much_memory, Status::Msg(29)},
      {"aes, more work than a reader spends", 0x20, 8, too_much_work, Status::Msg(29)},
      {"aes, above a lowered limit", 0x20, 8, over_a_lower_limit, Status::Msg(29)},
      {"aes, N that scrypt refuses for r = 1", 0x20, 8, Salted(ScryptCost{16, 1, 1}), Status::Msg(29)},
      {"own, empty key", 0x10, 0, {}, Status::Msg(29)},
      {"own, 256 bytes", 0x10, 256, {}, Status::Msg(29)},
      {"no crypt mode", 0x00, 8, {}, Status::Internal()},
      {"unknown crypt mode", 0x30, 8, {}, Status::Internal()},
      {"mode word with a method", 0x23, 8, {}, Status::Internal()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateSegmentCipher(c.mode, Bytes(c.key_length, 'k'), c.kdf).status(), c.expected);
  }
  // 64 bytes is the longest aes key, since 65 is refused above.
  auto aes = CreateSegmentCipher(0x20, Bytes(64, 'k'), Cheap(Form::kSalted));
  ASSERT_TRUE(aes.ok());
  EXPECT_EQ((*aes)->mode(), CryptMode::kAes);
}

// The golden vectors: key "vesk-aes", frames Pattern(26 + n, 5), trailers Trailer(kind, 3).
class AesGoldenTest : public ::testing::Test {
 protected:
  // Both ciphers use the real derivation costs, so they are derived once per suite rather than per
  // test. The raw pointers are released from MakeAes and deleted in TearDownTestSuite. If creation
  // failed they stay null, and each test asserts against that first.
  static void SetUpTestSuite() {
    salted_ = MakeAes("vesk-aes", Salted(kDefaultScryptCost)).release();
    fixed_salt_ = MakeAes("vesk-aes", FixedSalt(kAesKdfIterations)).release();
  }
  static void TearDownTestSuite() {
    delete salted_;
    delete fixed_salt_;
    salted_ = fixed_salt_ = nullptr;
  }

  struct SegmentCase {
    std::size_t n;
    std::uint32_t member;
    std::uint32_t index;
    const char* record;  // the segment's header record
    const char* region;  // frame bytes 22 to the end
    const char* tag;
    const char* check;
  };
  // header_digest: what the salted form binds to; empty for the fixed salt.
  static void ExpectSegments(SegmentCipher& cipher, const std::vector<SegmentCase>& cases, ByteSpan header_digest) {
    for (const SegmentCase& c : cases) {
      SCOPED_TRACE("n = " + std::to_string(c.n) + ", member " + std::to_string(c.member) + ", index " +
                   std::to_string(c.index) + ", record " + c.record);
      const Bytes plain = Pattern(26 + c.n, 5);
      const Bytes record = Hex(c.record);
      // The binding carries what lies outside the frame: member number, segment record bytes,
      // segment index and the member header digest.
      const SegmentBinding binding{c.member, record, c.index, header_digest};
      Bytes frame = plain;
      SegmentSeal seal;
      ASSERT_EQ(cipher.Encrypt(frame, binding, seal), Status::Ok());
      EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 22), Bytes(plain.begin(), plain.begin() + 22));
      EXPECT_EQ(Tail(frame, 22), Hex(c.region));
      EXPECT_EQ(Bytes(seal.tag.begin(), seal.tag.end()), Hex(c.tag));
      EXPECT_EQ(Bytes(seal.check.begin(), seal.check.end()), Hex(c.check));
      KeyFailure failure = KeyFailure::kNone;
      ASSERT_EQ(cipher.Decrypt(frame, binding, seal, failure), Status::Ok());
      EXPECT_EQ(frame, plain);
    }
  }

  struct TrailerCase {
    const char* name;
    TrailerKind kind;
    Bytes header;
    const char* value;
  };
  static void ExpectTrailers(SegmentCipher& cipher, const std::vector<TrailerCase>& cases) {
    for (const TrailerCase& c : cases) {
      SCOPED_TRACE(c.name);
      const Bytes trailer = Trailer(c.kind == TrailerKind::kMember ? 0x27 : 0x2F, 3);
      std::array<std::uint8_t, kTrailerAuthSize> value{};
      ASSERT_EQ(cipher.SealTrailer(c.kind, trailer, c.header, value), Status::Ok());
      EXPECT_EQ(Bytes(value.begin(), value.end()), Hex(c.value));
      EXPECT_EQ(cipher.CheckTrailer(c.kind, trailer, c.header, value), Status::Ok());
    }
  }

  // Shared by every test of the suite and owned by SetUpTestSuite and TearDownTestSuite.
  static SegmentCipher* salted_;
  static SegmentCipher* fixed_salt_;
};
SegmentCipher* AesGoldenTest::salted_ = nullptr;
SegmentCipher* AesGoldenTest::fixed_salt_ = nullptr;

TEST_F(AesGoldenTest, SaltedSegmentsAsTheReference) {
  ASSERT_NE(salted_, nullptr);
  // The salted cipher exposes a 4-byte key check; the fixed-salt one has none (see
  // FixedSaltSegmentsAsTheReference).
  EXPECT_EQ(Bytes(salted_->key_check().begin(), salted_->key_check().end()), Hex("6A18BE3C"));
  // The members' file header: SHA-256 of Pattern(80, 4).
  const Bytes digest = Hex("DAC49CD2D7A3C69319EA3E49AF056E285C81C8A917B346C3F6BB060C974404D4");
  // Cases 1 to 3 share frame and record but differ in index or member, and each gives a different
  // region, tag and check. The fourth case uses a longer record and 40 data bytes.
  ExpectSegments(
      *salted_,
      {
          {10, 1, 0, "8A700500", "4E6FA552956A4F4A71F8535E6D6E", "1A54260A4375BDE61EF402170167F5FF", "BA3A6FA9"},
          // The same frame as the member's second segment, and in member 2.
          {10, 1, 1, "8A700500", "D25B5F16BD1D546D541FE5F64477", "EE1F7437EE66AF2068A25D51D09C0090", "3F582ABF"},
          {10, 2, 0, "8A700500", "84CDE5646CB405202061FDF883DE", "4A1E3611EDB520C007CEF8C4F13B68D6", "1E37A093"},
          // A record with a bitmap.
          {40, 1, 0, "88712C00018000",
           "A71E9D746FAD5DBB0BA9229297EA61ACEC89F53DAFD25535A97D565A2188BEA0CB4CE381845918F5939AF6CC",
           "6C1993F57AD6C9198FE4259990CD7A22", "D49457E3"},
      },
      digest);
}

TEST_F(AesGoldenTest, SaltedTrailersAsTheReference) {
  ASSERT_NE(salted_, nullptr);
  // The member trailer's value is bound to its 80-byte header; the file trailer is sealed with an
  // empty header.
  ExpectTrailers(*salted_, {
                               {"member trailer with its header", TrailerKind::kMember, Pattern(80, 4),
                                "0502C8AAAAF34EB9BB8A7275"},
                               {"file trailer", TrailerKind::kFile, {}, "F4B5245B5C2D0FE458228B17"},
                           });
}

TEST_F(AesGoldenTest, FixedSaltSegmentsAsTheReference) {
  ASSERT_NE(fixed_salt_, nullptr);
  EXPECT_TRUE(fixed_salt_->key_check().empty());
  ExpectSegments(
      *fixed_salt_,
      {
          {10, 1, 0, "8A700500", "917E84376CD3E98CE0B357ACF90C", "8DB20576F4B5573A45AC2C3A0695922C", "E9D385D8"},
          {10, 2, 0, "8A700500", "BF3243BAFAC114564731DDE144C2", "FCAFF9C59759780DFD04D91344CF0AA2", "DFBD8EF0"},
          {40, 1, 0, "8E7000",
           "43F856C8526D60D92B5A7BD2888CC231B01D1FD12A762C2E9711B2C57EA7C3D1E37BC34A30637A05D1541B20",
           "813A5E2DA591CA609AFACE9DD20E4429", "05FC199C"},
          {40, 1, 0, "88712C00018000",
           "7C4837270909EB513309E012A09F94EE42EDAFE5C7048C7ABCECA23EAD75E92DA19D819842E89C602D091B5F",
           "F2089089853795B87962BAB594AA86D5", "17BE35DA"},
      },
      {});
}

TEST_F(AesGoldenTest, FixedSaltTrailersAsTheReference) {
  ASSERT_NE(fixed_salt_, nullptr);
  // Here a member trailer is also sealed with an empty header, which must give a different value
  // from the one with its header.
  ExpectTrailers(
      *fixed_salt_,
      {
          {"member trailer with its header", TrailerKind::kMember, Pattern(80, 4), "F808AC6EE89A09DBA6244AF9"},
          {"member trailer, empty header", TrailerKind::kMember, {}, "AE42B404B549B33845715C21"},
          {"file trailer", TrailerKind::kFile, {}, "FEB9FDCD2F92A7DA56DD548E"},
      });
}

// The structure, in both forms.
class AesCipherTest : public ::testing::TestWithParam<Form> {
 protected:
  struct Sealed {
    Bytes frame;
    SegmentSeal seal;
  };
  bool salted() const { return GetParam() == Form::kSalted; }
  // The frame bytes the tag covers as they stand: the chain word (18..21) stays outside in
  // the salted form.
  std::size_t authenticated() const { return salted() ? kAesSaltedFrameAuthenticated : kAesFrameAuthenticated; }
  // The segment record of an encrypted AES segment of 5 records.
  const Bytes record_ = {0x8A, 0x70, 0x05, 0x00};
  // Stands for the SHA-256 of the member header. Binding passes it only in the salted form and an
  // empty span otherwise, matching what each form expects.
  const Bytes digest_ = Bytes(32, 0x5D);
  SegmentBinding Binding(std::uint32_t member, std::uint32_t index = 0) const {
    return {member, record_, index, salted() ? ByteSpan(digest_) : ByteSpan()};
  }
  // Copies plain into the frame and encrypts it in place with writer_; the seal receives the tag
  // and check.
  Sealed Seal(const Bytes& plain, const SegmentBinding& binding) {
    Sealed s{plain, {}};
    EXPECT_EQ(writer_->Encrypt(s.frame, binding, s.seal), Status::Ok());
    return s;
  }
  Sealed Seal(const Bytes& plain, std::uint32_t member) { return Seal(plain, Binding(member)); }
  // Decrypts with the reader; expects failure for the reason, with the region cleared.
  void ExpectRejected(Sealed s, const SegmentBinding& binding, KeyFailure why, SegmentCipher* reader = nullptr) {
    SegmentCipher& r = reader != nullptr ? *reader : *reader_;
    KeyFailure failure = KeyFailure::kNone;
    EXPECT_EQ(r.Decrypt(s.frame, binding, s.seal, failure), Status::Msg(29));
    EXPECT_EQ(failure, why);
    if (s.frame.size() >= 26) {
      EXPECT_EQ(Tail(s.frame, 22), Bytes(s.frame.size() - 22, 0));
    }
  }
  Status Open(Sealed& s, const SegmentBinding& binding) {
    KeyFailure failure = KeyFailure::kNone;
    return reader_->Decrypt(s.frame, binding, s.seal, failure);
  }

  // Writer and reader are separate objects with the same key, as in two runs.
  std::unique_ptr<SegmentCipher> writer_ = MakeAes("password", Cheap(GetParam()));
  std::unique_ptr<SegmentCipher> reader_ = MakeAes("password", Cheap(GetParam()));
};

INSTANTIATE_TEST_SUITE_P(Forms, AesCipherTest, ::testing::Values(Form::kSalted, Form::kFixedSalt),
                         [](const ::testing::TestParamInfo<Form>& p) {
                           return p.param == Form::kSalted ? std::string("Salted") : std::string("FixedSalt");
                         });

// Data lengths 0 to 70 and 65536. The pattern seed differs per length, the ciphertext must be
// exactly as long as the plaintext, and the region must differ from the plain bytes.
TEST_P(AesCipherTest, RoundTripsEveryLengthLengthPreserving) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  lengths.push_back(65536);
  for (std::size_t n : lengths) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Bytes plain = Pattern(26 + n, static_cast<std::uint32_t>(n));
    Sealed s = Seal(plain, 4);
    ASSERT_EQ(s.frame.size(), plain.size());
    EXPECT_NE(Tail(s.frame, 22), Tail(plain, 22));
    ASSERT_EQ(Open(s, Binding(4)), Status::Ok());
    EXPECT_EQ(s.frame, plain);
  }
}

// Two encryptions of the same frame under the same binding must give identical bytes, tag and
// check, so nothing varies between calls.
TEST_P(AesCipherTest, IsDeterministic) {
  const Bytes plain = Pattern(26 + 500, 1);
  const Sealed a = Seal(plain, 1);
  const Sealed b = Seal(plain, 1);
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.seal.tag, b.seal.tag);
  EXPECT_EQ(a.seal.check, b.seal.check);
}

TEST_P(AesCipherTest, AnyChangedByteOfFrameOrSealFails) {
  const Sealed good = Seal(Pattern(26 + 40, 2), 7);
  for (std::size_t pos = 0; pos < good.frame.size(); ++pos) {
    // Skips the range from authenticated() up to kAesEncryptedFrom, which is the chain word in the
    // salted form; ChainWordIsOutsideOnlyWhenSalted covers it.
    if (pos >= authenticated() && pos < kAesEncryptedFrom) continue;  // the chain word, below
    SCOPED_TRACE("frame byte " + std::to_string(pos));
    Sealed s = good;
    s.frame[pos] ^= 0x01;
    ExpectRejected(s, Binding(7), KeyFailure::kChanged);
  }
  for (std::size_t pos = 0; pos < kSegmentTagSize; ++pos) {
    SCOPED_TRACE("tag byte " + std::to_string(pos));
    Sealed s = good;
    s.seal.tag[pos] ^= 0x80;
    // The check value is computed from the tag: a changed tag looks like a wrong key.
    ExpectRejected(s, Binding(7), KeyFailure::kWrong);
  }
  for (std::size_t pos = 0; pos < kSegmentCheckSize; ++pos) {
    SCOPED_TRACE("check byte " + std::to_string(pos));
    Sealed s = good;
    s.seal.check[pos] ^= 0x80;
    ExpectRejected(s, Binding(7), KeyFailure::kWrong);
  }
  {
    // A frame one byte shorter or longer than the one sealed counts as changed data, not a wrong
    // key.
    SCOPED_TRACE("a byte cut off");
    Sealed s = good;
    s.frame.pop_back();
    ExpectRejected(s, Binding(7), KeyFailure::kChanged);
  }
  {
    SCOPED_TRACE("a byte added");
    Sealed s = good;
    s.frame.push_back(0);
    ExpectRejected(s, Binding(7), KeyFailure::kChanged);
  }
  // The unmodified frame must still open, so every rejection above comes from its one change.
  Sealed s = good;
  ASSERT_EQ(Open(s, Binding(7)), Status::Ok());
}

TEST_P(AesCipherTest, ChainWordIsOutsideOnlyWhenSalted) {
  // Salted, no segment's encryption depends on the coding of the segment before it: the
  // chain word (frame bytes 18..21) is neither encrypted nor authenticated.
  const Bytes plain = Pattern(26 + 64, 3);
  Bytes other_chain = plain;
  WriteBe32(&other_chain[18], 0xC0FFEE00);
  const Sealed a = Seal(plain, 1);
  const Sealed b = Seal(other_chain, 1);
  // Compares bools: the tags and regions must match exactly when salted, and must differ in the
  // fixed form, where the chain word is encrypted and authenticated.
  EXPECT_EQ(a.seal.tag == b.seal.tag, salted());
  EXPECT_EQ(Tail(a.frame, 22) == Tail(b.frame, 22), salted());
}

TEST_P(AesCipherTest, MemberNumberIsBound) {
  const Bytes plain = Pattern(26 + 300, 3);
  const Sealed s = Seal(plain, 2);
  // 0x80000002 differs from 2 only in the top bit, so all 32 bits of the member number are bound.
  for (std::uint32_t other : {0u, 1u, 3u, 0x80000002u}) {
    SCOPED_TRACE("member " + std::to_string(other));
    // The fixed salt keys the check value by the member as well.
    ExpectRejected(s, Binding(other), salted() ? KeyFailure::kChanged : KeyFailure::kWrong);
  }
  // The same data as member 1 encrypts to other bytes altogether.
  const Sealed as1 = Seal(plain, 1);
  EXPECT_NE(as1.seal.tag, s.seal.tag);
  // Of 304 region bytes about 1.2 would agree by chance (304 / 256), so fewer than 10 equal bytes
  // means the two ciphertexts are unrelated.
  std::size_t equal = 0;
  for (std::size_t i = 22; i < s.frame.size(); ++i) equal += s.frame[i] == as1.frame[i];
  EXPECT_LT(equal, 10u);
  // Switching back and forth between members keeps working.
  Sealed again = s;
  ASSERT_EQ(Open(again, Binding(2)), Status::Ok());
  EXPECT_EQ(again.frame, plain);
}

TEST_P(AesCipherTest, PlaceAndMemberHeaderAreBoundWhenSalted) {
  const Bytes plain = Pattern(26 + 120, 14);
  const Sealed s = Seal(plain, Binding(3, 5));
  SegmentBinding other_place = Binding(3, 4);
  const Bytes other_digest(32, 0x5E);
  SegmentBinding other_header = Binding(3, 5);
  other_header.header_digest = salted() ? ByteSpan(other_digest) : ByteSpan();
  // The fixed form ignores index and digest, so the segment opens under another index and the test
  // ends here.
  if (!salted()) {
    // The fixed salt binds neither: only the chain word tells the place.
    Sealed copy = s;
    EXPECT_EQ(Open(copy, other_place), Status::Ok());
    return;
  }
  ExpectRejected(s, other_place, KeyFailure::kChanged);
  ExpectRejected(s, other_header, KeyFailure::kChanged);
  // A salted segment needs the digest of its member's header.
  SegmentBinding no_digest = Binding(3, 5);
  no_digest.header_digest = {};
  Sealed copy = s;
  KeyFailure failure = KeyFailure::kNone;
  EXPECT_EQ(reader_->Decrypt(copy.frame, no_digest, copy.seal, failure), Status::Internal());
  Bytes frame = plain;
  SegmentSeal seal;
  EXPECT_EQ(writer_->Encrypt(frame, no_digest, seal), Status::Internal());
}

TEST_P(AesCipherTest, SegmentRecordIsBound) {
  // The segment's header record (method, code, count, encryption, bitmap) stands outside
  // the frame; any change of it fails the tag.
  const Sealed s = Seal(Pattern(26 + 120, 12), 3);
  auto with_record = [&](const Bytes& record) {
    SegmentBinding b = Binding(3);
    b.record = record;
    return b;
  };
  // Flips bit 2 of each of the 4 record bytes in turn. Then one byte is appended and the record is
  // emptied; each must fail as changed data.
  for (std::size_t pos = 0; pos < record_.size(); ++pos) {
    SCOPED_TRACE("record byte " + std::to_string(pos));
    Bytes changed = record_;
    changed[pos] ^= 0x04;
    ExpectRejected(s, with_record(changed), KeyFailure::kChanged);
  }
  Bytes longer = record_;
  longer.push_back(0x01);  // a bitmap added
  ExpectRejected(s, with_record(longer), KeyFailure::kChanged);
  ExpectRejected(s, with_record({}), KeyFailure::kChanged);
}

TEST_P(AesCipherTest, FrameHeaderMakesEqualDataDiffer) {
  // Two segments differ in their segment sequence (frame bytes 8..11): equal data and
  // password still give unrelated ciphertexts and tags.
  const Bytes plain = Pattern(26 + 300, 6);
  Bytes other = plain;
  // Byte 11 is the last byte of the segment sequence at bytes 8 to 11.
  other[11] ^= 0x01;
  const Sealed a = Seal(plain, 1);
  const Sealed b = Seal(other, 1);
  EXPECT_NE(a.seal.tag, b.seal.tag);
  std::size_t equal = 0;
  for (std::size_t i = 22; i < a.frame.size(); ++i) equal += a.frame[i] == b.frame[i];
  EXPECT_LT(equal, 10u);
}

TEST_P(AesCipherTest, AnotherKeyFails) {
  const Sealed s = Seal(Pattern(26 + 100, 8), 1);
  // "passwore" differs from "password" only in its last letter, and must still be reported as a
  // wrong key.
  auto wrong = MakeAes("passwore", Cheap(GetParam()));
  ExpectRejected(s, Binding(1), KeyFailure::kWrong, wrong.get());
  // The same password with another salt or cost is another key as well.
  KeyDerivation other = Cheap(GetParam());
  // Same password, different derivation input: a flipped salt bit when salted, one more iteration
  // in the fixed form.
  if (salted()) {
    other.salt[0] ^= 1;
  } else {
    other.iterations += 1;
  }
  auto elsewhere = MakeAes("password", other);
  ExpectRejected(s, Binding(1), KeyFailure::kWrong, elsewhere.get());
  // Key checks are compared only when salted, as the fixed form has none: equal for the same key,
  // different for another salt or password.
  if (salted()) {
    EXPECT_NE(Bytes(elsewhere->key_check().begin(), elsewhere->key_check().end()),
              Bytes(reader_->key_check().begin(), reader_->key_check().end()));
    EXPECT_EQ(Bytes(writer_->key_check().begin(), writer_->key_check().end()),
              Bytes(reader_->key_check().begin(), reader_->key_check().end()));
    EXPECT_NE(Bytes(wrong->key_check().begin(), wrong->key_check().end()),
              Bytes(reader_->key_check().begin(), reader_->key_check().end()));
  }
}

TEST_P(AesCipherTest, RefusesShortFrames) {
  // One byte short of 26, the smallest frame that round-trips (data length 0). Both directions
  // refuse it as Status::Internal().
  Bytes frame(25, 0);
  SegmentSeal seal;
  KeyFailure failure = KeyFailure::kNone;
  EXPECT_EQ(writer_->Encrypt(frame, Binding(1), seal), Status::Internal());
  EXPECT_EQ(reader_->Decrypt(frame, Binding(1), seal, failure), Status::Internal());
}

TEST_P(AesCipherTest, TrailerValueCoversEveryByteAndItsKind) {
  const Bytes header = Pattern(70, 13);
  for (TrailerKind kind : {TrailerKind::kMember, TrailerKind::kFile}) {
    const bool member = kind == TrailerKind::kMember;
    SCOPED_TRACE(member ? "member trailer" : "file trailer");
    const Bytes trailer = Trailer(member ? 0x27 : 0x2F, 2);
    const Bytes bound = member ? header : Bytes();
    std::array<std::uint8_t, kTrailerAuthSize> value{};
    // The value is sealed by writer_ and checked by reader_. After that, every single change must
    // give Msg(354): a trailer byte, a bound header byte, a value byte, the header's length, the
    // trailer kind or the key.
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
      // The header cut by one byte is tested only when there is a header, since a file trailer
      // binds none.
      EXPECT_EQ(reader_->CheckTrailer(kind, trailer, ByteSpan(bound).first(bound.size() - 1), value), Status::Msg(354));
    }
    Bytes extended = bound;
    extended.push_back(0);
    EXPECT_EQ(reader_->CheckTrailer(kind, trailer, extended, value), Status::Msg(354));
    // The member and the file trailer have separate keys.
    const TrailerKind other = member ? TrailerKind::kFile : TrailerKind::kMember;
    // The same bytes checked as the other trailer kind must fail, since each kind has its own key.
    EXPECT_EQ(reader_->CheckTrailer(other, trailer, bound, value), Status::Msg(354));
    auto wrong = MakeAes("passwore", Cheap(GetParam()));
    EXPECT_EQ(wrong->CheckTrailer(kind, trailer, bound, value), Status::Msg(354));
  }
}

TEST_P(AesCipherTest, TrailerSizesAreChecked) {
  std::array<std::uint8_t, kTrailerAuthSize> value{};
  // A member trailer of 44 bytes, a file trailer of 46 bytes, and a check value of 11 bytes are
  // each refused with Status::Internal().
  EXPECT_EQ(writer_->SealTrailer(TrailerKind::kMember, Bytes(44, 0), {}, value), Status::Internal());
  EXPECT_EQ(writer_->SealTrailer(TrailerKind::kFile, Bytes(46, 0), {}, value), Status::Internal());
  EXPECT_EQ(reader_->CheckTrailer(TrailerKind::kMember, Bytes(45, 0), {}, Bytes(11, 0)), Status::Internal());
}

TEST_P(AesCipherTest, SegmentsAndTrailersInterleave) {
  // The member keys are cached per member; a trailer of another member in between must not
  // disturb the segments of the current one.
  const Bytes plain = Pattern(26 + 64, 11);
  Sealed s = Seal(plain, 5);
  std::array<std::uint8_t, kTrailerAuthSize> value{};
  // A trailer of member 4 is sealed on reader_ between sealing member 5's segment and opening it.
  // The segment must still decrypt, and the trailer value must check afterwards.
  ASSERT_EQ(reader_->SealTrailer(TrailerKind::kMember, Trailer(0x27, 4), {}, value), Status::Ok());
  ASSERT_EQ(Open(s, Binding(5)), Status::Ok());
  EXPECT_EQ(s.frame, plain);
  ASSERT_EQ(reader_->CheckTrailer(TrailerKind::kMember, Trailer(0x27, 4), {}, value), Status::Ok());
}

}  // namespace
}  // namespace vesk
