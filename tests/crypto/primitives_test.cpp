// The libcrypto wiring, against published vectors: RFC 5297 (AES-SIV), RFC 4493
// (AES-CMAC), RFC 5869 (HKDF-SHA256), RFC 7914 sections 11 and 12 (PBKDF2-HMAC-SHA256,
// scrypt) and FIPS 180-4 (SHA-256); and the random generator.
#include "crypto/primitives.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/crypto_test_util.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::Hex;

// Records a test failure naming the missing cipher when libcrypto cannot provide AES-128-SIV, so
// every SIV test below starts from a working object.
Aes128Siv MakeSiv() {
  auto siv = Aes128Siv::Create();
  EXPECT_TRUE(siv.ok()) << "AES-128-SIV missing from libcrypto";
  return std::move(siv).value();
}

// One RFC 5297 case: a 32-byte key, the associated-data strings in the order they are fed in, the
// plaintext, the expected 16-byte synthetic IV and a ciphertext as long as the plaintext.
struct SivVector {
  const char* name;
  Bytes key;
  std::vector<Bytes> ad;
  Bytes plain;
  Bytes siv;
  Bytes cipher;
};

// Built fresh on each call, so a test can copy a vector and alter its copy without touching the
// others.
std::vector<SivVector> Rfc5297Vectors() {
  return {
      // A.1: deterministic authenticated encryption, one associated-data string.
      {"A.1",
       Hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
       {Hex("101112131415161718191a1b1c1d1e1f2021222324252627")},
       Hex("112233445566778899aabbccddee"),
       Hex("85632d07c6e8f37f950acd320a2ecc93"),
       Hex("40c02b9690c4dc04daef7f6afe5c")},
      // A.2: three strings (two associated data and the nonce), a longer plaintext.
      {"A.2",
       Hex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f"),
       {Hex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100"),
        Hex("102030405060708090a0"), Hex("09f911029d74e35bd84156c5635688c0")},
       Hex("7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d414553"),
       Hex("7bdb6e3b432667eb06f4d14bff2fbd0f"),
       Hex("cb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748ba8af829ea64ad544a272e9c485b62a3fd5c0d")},
  };
}

// The spans only view the strings in `parts`, so `parts` must outlive them; each caller passes a
// vector that lives through the whole call.
std::vector<ByteSpan> Spans(const std::vector<Bytes>& parts) { return {parts.begin(), parts.end()}; }

// Encrypt works in place: `data` turns into the ciphertext and `iv` receives the tag, and that
// same tag must then open the ciphertext back to the plaintext.
TEST(Aes128Siv, MatchesRfc5297) {
  Aes128Siv siv = MakeSiv();
  for (const SivVector& v : Rfc5297Vectors()) {
    SCOPED_TRACE(v.name);
    Bytes data = v.plain;
    std::array<std::uint8_t, kAesBlockSize> iv{};
    ASSERT_EQ(siv.Encrypt(v.key, Spans(v.ad), data, iv), Status::Ok());
    EXPECT_EQ(Bytes(iv.begin(), iv.end()), v.siv);
    EXPECT_EQ(data, v.cipher);
    ASSERT_EQ(siv.Decrypt(v.key, Spans(v.ad), data, iv), Status::Ok());
    EXPECT_EQ(data, v.plain);
  }
}

// Each block changes exactly one input (ciphertext, one associated-data string, their order, the
// tag or the key) and expects kKeyCheckFailed with the buffer zeroed, so a failed check never
// hands back partly decrypted bytes.
TEST(Aes128Siv, AnyChangeFailsAndClearsTheData) {
  Aes128Siv siv = MakeSiv();
  // Vector A.2 is used because its three associated-data strings allow the reordering case below.
  const SivVector v = Rfc5297Vectors()[1];
  std::array<std::uint8_t, kAesBlockSize> iv;
  std::copy(v.siv.begin(), v.siv.end(), iv.begin());
  // `data` is taken by value, so each case starts from its own copy and the zero check only sees
  // what Decrypt left in it.
  auto expect_failure = [&](const Bytes& key, const std::vector<Bytes>& ad, Bytes data,
                            const std::array<std::uint8_t, kAesBlockSize>& tag) {
    EXPECT_EQ(siv.Decrypt(key, Spans(ad), data, tag), kKeyCheckFailed);
    EXPECT_EQ(data, Bytes(data.size(), 0));
  };
  {
    SCOPED_TRACE("ciphertext");
    Bytes c = v.cipher;
    c[c.size() - 1] ^= 0x01;
    expect_failure(v.key, v.ad, c, iv);
  }
  for (std::size_t i = 0; i < v.ad.size(); ++i) {
    SCOPED_TRACE("associated data " + std::to_string(i));
    std::vector<Bytes> ad = v.ad;
    ad[i][0] ^= 0x80;
    expect_failure(v.key, ad, v.cipher, iv);
  }
  {
    SCOPED_TRACE("order of the associated data");
    // The same three strings with the first two swapped must fail, so the associated data are
    // bound in their order and not as a set.
    std::vector<Bytes> ad = {v.ad[1], v.ad[0], v.ad[2]};
    expect_failure(v.key, ad, v.cipher, iv);
  }
  {
    SCOPED_TRACE("tag");
    auto tag = iv;
    tag[15] ^= 0x01;
    expect_failure(v.key, v.ad, v.cipher, tag);
  }
  {
    SCOPED_TRACE("key");
    // A key that differs from the vector's key only in its last byte.
    Bytes key = Hex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4e");
    expect_failure(key, v.ad, v.cipher, iv);
  }
  // The object still works after failures.
  Bytes data = v.cipher;
  EXPECT_EQ(siv.Decrypt(v.key, Spans(v.ad), data, iv), Status::Ok());
  EXPECT_EQ(data, v.plain);
}

// An empty plaintext and a 16-byte key are refused, while one byte under a 32-byte key is
// accepted, so the smallest input is one byte and the key must be 32 bytes.
TEST(Aes128Siv, RefusesWhatItCannotTake) {
  Aes128Siv siv = MakeSiv();
  const Bytes key(32, 1);
  Bytes empty;
  Bytes one(1, 0);
  std::array<std::uint8_t, kAesBlockSize> iv{};
  EXPECT_EQ(siv.Encrypt(key, {}, empty, iv), Status::Internal());
  EXPECT_EQ(siv.Encrypt(Bytes(16, 1), {}, one, iv), Status::Internal());
  EXPECT_EQ(siv.Encrypt(key, {}, one, iv), Status::Ok());
}

TEST(AesCmac, MatchesRfc4493) {
  auto cmac = AesCmac::Create();
  ASSERT_TRUE(cmac.ok());
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes message =
      Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  // The prefix lengths cover the empty message, exactly one block, a partly filled last block and
  // four full blocks.
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "bb1d6929e95937287fa37d129b756746"},
      {16, "070a16b46b4d4144f79bdd9dd04a287c"},
      {40, "dfa66747de9ae63030ca32611497c827"},
      {64, "51f0bebf7e3b9d92fc49741779363cfe"},
  };
  for (const auto& [length, expected] : cases) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::array<std::uint8_t, kAesBlockSize> mac{};
    ASSERT_EQ(cmac->Compute(key, ByteSpan(message).first(length), mac), Status::Ok());
    EXPECT_EQ(Bytes(mac.begin(), mac.end()), Hex(expected));
  }
  std::array<std::uint8_t, kAesBlockSize> mac{};
  // A 32-byte key is refused, so this CMAC takes only 16-byte keys.
  EXPECT_EQ(cmac->Compute(Bytes(32, 0), message, mac), Status::Internal());
}

TEST(HkdfSha256, MatchesRfc5869) {
  struct Case {
    const char* name;
    Bytes ikm, salt, info;
    std::size_t length;
    Bytes okm;
  };
  // clang-format off
  const Case cases[] = {
      {"test case 1", Bytes(22, 0x0b), Hex("000102030405060708090a0b0c"), Hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       Hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865")},
      {"test case 3 (no salt, no info)", Bytes(22, 0x0b), {}, {}, 42,
       Hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size of `out` sets how many bytes are derived: 42 in both cases.
    Bytes out(c.length);
    ASSERT_EQ(HkdfSha256(c.ikm, c.salt, c.info, out), Status::Ok());
    EXPECT_EQ(out, c.okm);
  }
}

TEST(Pbkdf2HmacSha256, MatchesRfc7914) {
  struct Case {
    const char* password;
    const char* salt;
    std::uint32_t iterations;
    const char* dk;
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Bytes out(64);
    ASSERT_EQ(Pbkdf2HmacSha256(AsBytes(c.password), AsBytes(c.salt), c.iterations, out), Status::Ok());
    EXPECT_EQ(out, Hex(c.dk));
  }
  Bytes out(32);
  // Zero iterations are refused instead of returning the raw salt or password.
  EXPECT_EQ(Pbkdf2HmacSha256(AsBytes("p"), AsBytes("s"), 0, out), Status::Internal());
}

// The cost is passed as log2 N, so 4 means N = 16 and 10 means N = 1024; the memory limit of 64
// MiB is above what the second case needs.
TEST(Scrypt, MatchesRfc7914) {
  struct Case {
    const char* password;
    const char* salt;
    unsigned log2_n;
    std::uint32_t r;
    std::uint32_t p;
    const char* dk;
  };
  const Case cases[] = {
      {"", "", 4, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
       "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", 10, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
       "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Bytes out(64);
    ASSERT_EQ(Scrypt(AsBytes(c.password), AsBytes(c.salt), c.log2_n, c.r, c.p, std::uint64_t{64} << 20, out),
              Status::Ok());
    EXPECT_EQ(out, Hex(c.dk));
  }
  // Costs the library refuses: N = 1, r or p 0, more memory than allowed, N not below 2^(16 r).
  Bytes out(32);
  EXPECT_EQ(Scrypt(AsBytes("p"), AsBytes("s"), 0, 8, 1, 1u << 30, out), Status::Internal());
  EXPECT_EQ(Scrypt(AsBytes("p"), AsBytes("s"), 4, 0, 1, 1u << 30, out), Status::Internal());
  EXPECT_EQ(Scrypt(AsBytes("p"), AsBytes("s"), 4, 1, 0, 1u << 30, out), Status::Internal());
  // N = 2^15 with r = 8 needs about 128 · 8 · 32768 bytes, that is 32 MiB, which is more than the
  // 1 MiB allowed.
  EXPECT_EQ(Scrypt(AsBytes("p"), AsBytes("s"), 15, 8, 1, 1u << 20, out), Status::Internal());
  // With r = 1 the bound 2^(16 r) is 2^16, and N = 2^16 is not below it.
  EXPECT_EQ(Scrypt(AsBytes("p"), AsBytes("s"), 16, 1, 1, 1u << 30, out), Status::Internal());
}

TEST(Sha256, MatchesFips180) {
  std::array<std::uint8_t, kSha256Size> out{};
  ASSERT_EQ(Sha256(AsBytes("abc"), out), Status::Ok());
  EXPECT_EQ(Bytes(out.begin(), out.end()), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // An empty span must give the digest of the empty message rather than an error.
  ASSERT_EQ(Sha256({}, out), Status::Ok());
  EXPECT_EQ(Bytes(out.begin(), out.end()), Hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(RandomBytes, FillsAndDiffers) {
  Bytes a(32, 0);
  Bytes b(32, 0);
  ASSERT_EQ(RandomBytes(a), Status::Ok());
  ASSERT_EQ(RandomBytes(b), Status::Ok());
  // Two 32-byte draws that were equal, or left all zero, would show the buffer is not being
  // filled; a chance match is negligible.
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(32, 0));
}

TEST(EqualInConstantTime, ComparesContentsAndLengths) {
  const Bytes a = {1, 2, 3};
  EXPECT_TRUE(EqualInConstantTime(a, Bytes{1, 2, 3}));
  EXPECT_FALSE(EqualInConstantTime(a, Bytes{1, 2, 4}));
  // A shorter operand compares unequal even when it is a prefix of the other.
  EXPECT_FALSE(EqualInConstantTime(a, Bytes{1, 2}));
  EXPECT_TRUE(EqualInConstantTime({}, {}));
}

}  // namespace
}  // namespace vesk
