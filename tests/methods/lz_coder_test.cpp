// The LZ coder and decoder: hand-derived streams, the expansion stop, round trips of every
// length, every effort and the corpus, damaged streams, and the decoder against the
// reference decoder on damaged streams and the fuzz corpus.
#include "methods/lz_coder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lz_reference_decoder.hpp"
#include "methods/lz_model.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

// Sanitizer and unoptimised builds are many times slower: their sweeps take samples.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif

std::string Hex(ByteSpan b) {
  std::string s;
  char buf[4];
  for (std::uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// Data with the shapes the coder looks for: rare and common bytes, copies from near and
// far, runs, records that repeat with a changing counter, and numbers in text.
Bytes MixedData(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  const std::size_t record = 40 + rng() % 1100;
  auto take = [&](std::uint32_t bound) { return static_cast<std::size_t>(rng() % bound); };
  while (b.size() < n) {
    const std::size_t left = n - b.size();
    switch (rng() % 6) {
      case 0:
        for (std::size_t k = 1 + take(8); k > 0 && b.size() < n; --k) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 1: {
        static constexpr char kText[] = "etaoin shrdlu ETAOIN,.";
        for (std::size_t k = 1 + take(20); k > 0 && b.size() < n; --k) {
          b.push_back(static_cast<std::uint8_t>(kText[take(sizeof kText - 1)]));
        }
        break;
      }
      case 2:
        if (b.size() > 4) {
          const std::size_t d = 1 + take(static_cast<std::uint32_t>(std::min<std::size_t>(b.size(), 3000)));
          for (std::size_t k = std::min(left, 3 + take(300)); k > 0; --k) b.push_back(b[b.size() - d]);
        }
        break;
      case 3: {
        const auto v = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x40 : rng());
        for (std::size_t k = std::min(left, 1 + take(200)); k > 0; --k) b.push_back(v);
        break;
      }
      case 4:
        if (b.size() >= record) {
          for (std::size_t k = std::min(left, 10 + take(static_cast<std::uint32_t>(record))); k > 0; --k) {
            b.push_back(b[b.size() - record]);
          }
          if (!b.empty()) b.back() = static_cast<std::uint8_t>(b.back() + 1);
        }
        break;
      default: {
        const std::string num = std::to_string(rng() % 100000) + ";";
        for (char c : num) {
          if (b.size() < n) b.push_back(static_cast<std::uint8_t>(c));
        }
        break;
      }
    }
  }
  return b;
}

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class LzCoderTest : public ::testing::Test {
 protected:
  // Codes `in`; when it is coded, decodes it into a buffer of exactly its size and checks
  // the bytes, the consumed length and that coding again gives the same stream.
  void RoundTrip(ByteSpan in, const LzEncodeOptions& options = {}) {
    Bytes coded;
    LzOutcome outcome;
    ASSERT_EQ(codec_.Encode(in, coded, outcome, options), Status::Ok());
    if (outcome == LzOutcome::kStopped) {
      EXPECT_TRUE(coded.empty());
      EXPECT_TRUE(in.empty() || options.expansion_stop);
      return;
    }
    Bytes back(in.size());
    LzDecodeResult result;
    ASSERT_EQ(codec_.Decode(coded, back, result), Status::Ok()) << "length " << in.size();
    ASSERT_EQ(result.produced, in.size());
    EXPECT_EQ(result.consumed, coded.size());
    ASSERT_TRUE(std::equal(in.begin(), in.end(), back.begin())) << "length " << in.size();
    Bytes again;
    ASSERT_EQ(codec_.Encode(in, again, outcome, options), Status::Ok());
    EXPECT_EQ(again, coded);
  }

  LzCodec codec_;
};

TEST_F(LzCoderTest, OneByteCodesAsTheByteThenTheEndCode) {
  // 0x41, then 1111 (phrase plus one byte) and six zero bits (age 0 in class 0).
  const Bytes expected = {0x41, 0xF0, 0x00};
  Bytes coded;
  LzOutcome outcome;
  ASSERT_EQ(codec_.Encode(Bytes{0x41}, coded, outcome), Status::Ok());
  ASSERT_EQ(outcome, LzOutcome::kCoded);
  EXPECT_EQ(coded, expected) << Hex(coded);
}

// Streams written by hand from the token rules; each expects the bytes it decodes to.
struct GoldenStream {
  const char* name;
  Bytes stream;
  std::string output;
  std::size_t consumed;
};

TEST_F(LzCoderTest, HandWrittenStreamsDecode) {
  const GoldenStream cases[] = {
      {"one byte: 01000001 1111 000000", {0x41, 0xF0, 0x00}, "A", 3},
      // 'A'; literal run 1 with 'B' at rank 159 (00000 0011111), end 1; distance after a
      // literal run 110, explicit 11 and distance 5, length code 0000: length 1 copies the
      // byte two back ('A'); the prediction on the position after next makes the next byte
      // a post-match byte, 0 = the byte two back ('B') + 1; then the predicted 'A' and 00;
      // end 1111 000000.
      {"distance of length 1 copies the byte two back", {0x41, 0x80, 0xFF, 0x60, 0x28, 0x0F, 0x00}, "ABACA", 7},
      // Seven literals of rank 0 (0x40): five first-set codes 010000, 0 for the second set,
      // two codes 10000, end 00000; end after a literal run 111 000000.
      {"long literal run uses the second set",
       {0x40, 0xA0, 0x82, 0x08, 0x20, 0x84, 0x01, 0xC0},
       std::string(8, '\x40'),
       8},
      // 0xC9 at rank 20 (0010100) moves to rank 0 (010000); 0x40 is now rank 1 (010001).
      {"rank below 24 moves to the front", {0x40, 0x94, 0x41, 0x1F, 0x00}, "\x40\xC9\xC9\x40", 5},
      // 0x20 at rank 111 (00001 101111) switches the run to the high set and moves to 56
      // (001 11000), then 28 (01 11100), then 14 (01 01110).
      {"rare byte switches the run to the high set", {0x41, 0x86, 0xF3, 0x87, 0x8B, 0xBC, 0x00}, "A    ", 7},
      // Two escapes (0 000000 twice: classes 1 then 0 widen), then an exact phrase whose
      // age is read in the escape form: 0000 and b0 = 3 bits 001, age 1 = entry 1 (0, 2):
      // "AA"; end 1111 and class 0's seven zero bits.
      {"two escapes then a phrase", {0x41, 0x00, 0x00, 0x07, 0xC0, 0x00}, "AAA", 6},
  };
  for (const GoldenStream& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(64);
    LzDecodeResult result;
    ASSERT_EQ(codec_.Decode(c.stream, out, result), Status::Ok());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(result.produced)), c.output);
    EXPECT_EQ(result.consumed, c.consumed);
    // The coder finds its own tokens for the same bytes; they must decode alike.
    RoundTrip(AsBytes(c.output));
  }
}

TEST_F(LzCoderTest, ExplicitDistanceNeedsTwoOnesAfterALiteralRun) {
  // 'A', literal run with 0x40 (rank 0), end; balance 0 before the run. Then 110 introduces
  // a distance match and 10 is no distance code.
  const Bytes stream = {0x41, 0xA1, 0xD0, 0x00, 0x00};
  Bytes out(64);
  LzDecodeResult result;
  EXPECT_EQ(codec_.Decode(stream, out, result), kMalformedData);
}

TEST_F(LzCoderTest, TwoEscapesWidenClassOneThenClassZero) {
  // Two escapes, then an exact phrase with prefix 1000 in the escape form: one more bit
  // (b7 - 3 = 1) gives the first age of class 7, 32 + 32 + 5 * 16 = 144. Read in the
  // normal form the prefix would have taken three more bits and derailed the stream.
  const Bytes stream = {0x41, 0x00, 0x01, 0x0F, 0x00};
  Bytes out(64);
  LzDecodeResult result;
  ASSERT_EQ(codec_.Decode(stream, out, result), Status::Ok());
  EXPECT_EQ(result.produced, 1u);  // age 144 names an entry never handed out: length 0
  EXPECT_EQ(result.consumed, 5u);
  const lz::AgeClasses& ages = codec_.model().ages();
  EXPECT_EQ(ages.age_class(1).size, 32u);
  EXPECT_EQ(ages.age_class(1).code_length, 7u);
  EXPECT_EQ(ages.age_class(0).size, 32u);
  EXPECT_EQ(ages.age_class(0).code_length, 7u);
  for (int k = 2; k < lz::kAgeClasses; ++k) EXPECT_EQ(ages.age_class(k).size, 16u) << k;
  EXPECT_EQ(ages.widen_due(), 3);
}

TEST_F(LzCoderTest, RandomBytesStopTheCoder) {
  const Bytes in = RandomBytes(20000, 20000);
  Bytes out = {1, 2, 3};
  LzOutcome outcome;
  ASSERT_EQ(codec_.Encode(in, out, outcome), Status::Ok());
  EXPECT_EQ(outcome, LzOutcome::kStopped);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  // Without the stop the stream is longer than the data, and still decodes.
  LzEncodeOptions no_stop;
  no_stop.expansion_stop = false;
  out.clear();
  ASSERT_EQ(codec_.Encode(in, out, outcome, no_stop), Status::Ok());
  EXPECT_EQ(outcome, LzOutcome::kCoded);
  EXPECT_GT(out.size(), in.size());
  RoundTrip(in, no_stop);
}

TEST_F(LzCoderTest, ShortIncompressibleDataIsCodedNotStopped) {
  // The stop waits for more than 16383 bytes.
  const Bytes in = RandomBytes(16383, 7);
  Bytes out;
  LzOutcome outcome;
  ASSERT_EQ(codec_.Encode(in, out, outcome), Status::Ok());
  EXPECT_EQ(outcome, LzOutcome::kCoded);
  RoundTrip(in);
}

TEST_F(LzCoderTest, EmptyAndOversizedInputs) {
  Bytes out = {9};
  LzOutcome outcome = LzOutcome::kCoded;
  EXPECT_EQ(codec_.Encode(ByteSpan{}, out, outcome), Status::Ok());
  EXPECT_EQ(outcome, LzOutcome::kStopped);
  EXPECT_EQ(out, Bytes{9});
  const Bytes big(lz::kMaxInput + 1, 0x40);
  EXPECT_EQ(codec_.Encode(big, out, outcome), Status::Internal());
  // The largest input is accepted.
  RoundTrip(Bytes(lz::kMaxInput, 0x40));
}

TEST_F(LzCoderTest, AppendsAfterWhatTheOutputHolds) {
  const Bytes in = MixedData(5000, 3);
  Bytes alone;
  LzOutcome outcome;
  ASSERT_EQ(codec_.Encode(in, alone, outcome), Status::Ok());
  Bytes out = {0xAB, 0xCD};
  ASSERT_EQ(codec_.Encode(in, out, outcome), Status::Ok());
  ASSERT_EQ(out.size(), alone.size() + 2);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_TRUE(std::equal(alone.begin(), alone.end(), out.begin() + 2));
}

TEST_F(LzCoderTest, EachPartOfTheCoderWritesWhatTheDecoderReads) {
  struct Stage {
    const char* name;
    LzEncodeOptions options;
  };
  // The coder's parts in the order they were built: literals and the end code; distance
  // matches with the period (predictions always dropped); prediction codes and held
  // post-match bytes; phrases and their balance; escapes; the expansion stop.
  const Stage stages[] = {
      {"literals", {false, false, false, false, false, false}},
      {"distance matches", {true, false, false, false, false, false}},
      {"predictions", {true, true, false, false, false, false}},
      {"held bytes", {true, true, true, false, false, false}},
      {"phrases only", {false, false, false, true, false, false}},
      {"phrases", {true, true, true, true, false, false}},
      {"escapes", {true, true, true, true, true, false}},
      {"everything", {}},
  };
  for (int effort = kLzMinEffort; effort <= kLzMaxEffort; ++effort) {
    for (Stage stage : stages) {
      SCOPED_TRACE(::testing::Message() << stage.name << ", effort " << effort);
      stage.options.effort = effort;
      for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        RoundTrip(MixedData(1 + seed * 4000, seed), stage.options);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(LzCoderTest, RecordsRepeatMostlyThroughPredictions) {
  // 400 records of 80 bytes that differ only in a counter: after the first records every
  // record costs a few bits.
  Bytes in;
  for (int i = 0; i < 400; ++i) {
    std::string rec = "CUSTOMER RECORD " + std::to_string(100000 + i) + " BRANCH 0042 STATUS ACTIVE";
    rec.resize(80, ' ');
    AppendText(in, rec);
  }
  for (int effort = kLzMinEffort; effort <= kLzMaxEffort; ++effort) {
    SCOPED_TRACE(effort);
    LzEncodeOptions options;
    options.effort = effort;
    Bytes coded;
    LzOutcome outcome;
    ASSERT_EQ(codec_.Encode(in, coded, outcome, options), Status::Ok());
    ASSERT_EQ(outcome, LzOutcome::kCoded);
    EXPECT_LT(coded.size(), in.size() / 30) << coded.size();
    RoundTrip(in, options);
  }
}

// Every length from 0 to 65536, as prefixes of one buffer, in shards that CTest can run
// side by side. Unoptimised and sanitizer builds take every 67th length and the edges.
class LzEveryLengthTest : public ::testing::TestWithParam<int> {};
constexpr int kShards = 8;

TEST_P(LzEveryLengthTest, RoundTrips) {
  static const Bytes data = MixedData(lz::kMaxInput, 2024);
  LzCodec codec;
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n <= lz::kMaxInput; n += kShards) {
    const bool edge = n < 300 || n % 16384 < 8 || n % 16384 > 16376 || n > lz::kMaxInput - 300;
    if (kSlowBuild && !edge && n % 67 != 0) continue;
    const ByteSpan in(data.data(), n);
    // Every length with the default effort; the other efforts at every 41st length.
    LzEncodeOptions options;
    if (n % 41 == 1) options.effort = n % 2 == 0 ? kLzMinEffort : kLzMaxEffort;
    Bytes coded;
    LzOutcome outcome;
    ASSERT_EQ(codec.Encode(in, coded, outcome, options), Status::Ok());
    if (outcome == LzOutcome::kStopped) {
      ASSERT_EQ(n, 0u);
      continue;
    }
    Bytes back(n);
    LzDecodeResult result;
    ASSERT_EQ(codec.Decode(coded, back, result), Status::Ok()) << "length " << n;
    ASSERT_EQ(result.produced, n);
    ASSERT_TRUE(std::equal(in.begin(), in.end(), back.begin())) << "length " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, LzEveryLengthTest, ::testing::Range(0, kShards));

TEST_F(LzCoderTest, RandomBytesOfSampledLengths) {
  const Bytes data = RandomBytes(lz::kMaxInput, 99);
  const std::size_t step = kSlowBuild ? 4093 : 257;
  for (std::size_t n = 1; n <= lz::kMaxInput; n += step) {
    SCOPED_TRACE(n);
    RoundTrip(ByteSpan(data.data(), n));
    if (HasFatalFailure()) return;
  }
}

TEST_F(LzCoderTest, CorpusFilesRoundTripIn64KiBPieces) {
  VESK_REQUIRE_CORPUS(corpus);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    Bytes all = testing::ReadFileBytes(entry.path().string());
    if (kSlowBuild && all.size() > 4 * lz::kMaxInput) all.resize(4 * lz::kMaxInput);
    SCOPED_TRACE(entry.path().string());
    for (std::size_t off = 0; off < all.size(); off += lz::kMaxInput) {
      SCOPED_TRACE(off);
      const ByteSpan piece(all.data() + off, std::min(lz::kMaxInput, all.size() - off));
      RoundTrip(piece);
      // The other efforts on the first pieces of each file.
      for (int effort : {kLzMinEffort, kLzMaxEffort}) {
        if (off >= 2 * lz::kMaxInput) break;
        LzEncodeOptions options;
        options.effort = effort;
        RoundTrip(piece, options);
      }
      if (HasFatalFailure()) return;
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// A codec clears between calls only what the last call used; whatever came before (a full
// 64 KiB input, a small one, a stopped or damaged one), each call must code and decode
// exactly as a fresh codec does.
TEST_F(LzCoderTest, AReusedCodecCodesAsAFreshOne) {
  const Bytes big = MixedData(lz::kMaxInput, 21);
  const Bytes random = RandomBytes(30000, 22);
  const std::vector<Bytes> inputs = {big,
                                     MixedData(1200, 23),
                                     Bytes(big.begin(), big.begin() + 5000),
                                     MixedData(4096, 24),
                                     random,
                                     MixedData(4097, 25),
                                     MixedData(300, 26),
                                     big};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes reused;
    LzOutcome reused_outcome;
    ASSERT_EQ(codec_.Encode(inputs[i], reused, reused_outcome), Status::Ok());
    LzCodec fresh;
    Bytes expected;
    LzOutcome fresh_outcome;
    ASSERT_EQ(fresh.Encode(inputs[i], expected, fresh_outcome), Status::Ok());
    EXPECT_EQ(reused_outcome, fresh_outcome);
    ASSERT_EQ(reused, expected);
    if (reused_outcome != LzOutcome::kCoded) continue;
    // Damaged streams decode through the reused codec exactly as through a fresh one (the
    // same status and bytes: what a damaged stream reads of tables it never wrote must be
    // the reset state), and the stream itself decodes back to the input afterwards.
    for (std::size_t at = 1; at < reused.size(); at += 1 + reused.size() / 16) {
      SCOPED_TRACE(at);
      Bytes damaged = reused;
      damaged[at] ^= 0x5A;
      Bytes got(inputs[i].size());
      Bytes want(inputs[i].size());
      LzDecodeResult got_result;
      LzDecodeResult want_result;
      LzCodec fresh_decoder;
      const Status got_status = codec_.Decode(damaged, got, got_result);
      const Status want_status = fresh_decoder.Decode(damaged, want, want_result);
      ASSERT_EQ(got_status, want_status);
      ASSERT_EQ(got_result.produced, want_result.produced);
      ASSERT_EQ(got, want);
    }
    Bytes back(inputs[i].size());
    LzDecodeResult result;
    ASSERT_EQ(codec_.Decode(reused, back, result), Status::Ok());
    EXPECT_EQ(back, inputs[i]);
  }
}

TEST_F(LzCoderTest, DecodingStopsAtTheEndOfTheOutput) {
  const Bytes in = MixedData(3000, 11);
  Bytes coded;
  LzOutcome outcome;
  ASSERT_EQ(codec_.Encode(in, coded, outcome), Status::Ok());
  for (std::size_t room : {std::size_t{0}, std::size_t{1}, in.size() / 2, in.size() - 1}) {
    SCOPED_TRACE(room);
    Bytes out(room);
    LzDecodeResult result;
    EXPECT_EQ(codec_.Decode(coded, out, result), kMalformedData);
  }
}

// Damaged streams: every cut, every single-bit flip, random bytes. Each must end in an
// error or in some output inside the buffer; the sanitizer build checks the accesses.
TEST_F(LzCoderTest, DamagedStreamsNeverCrash) {
  Bytes text;
  for (int i = 0; i < 60; ++i)
    AppendText(text, "The quick brown fox jumps over the lazy dog " + std::to_string(i) + ". ");
  Bytes records;
  for (int i = 0; i < 100; ++i) {
    std::string rec = "REC" + std::to_string(1000 + i) + " 0000 AMOUNT " + std::to_string(i * 37 % 1000);
    rec.resize(48, ' ');
    AppendText(records, rec);
  }
  const Bytes inputs[] = {text, records, MixedData(4000, 5)};
  for (const Bytes& in : inputs) {
    Bytes coded;
    LzOutcome outcome;
    ASSERT_EQ(codec_.Encode(in, coded, outcome), Status::Ok());
    ASSERT_EQ(outcome, LzOutcome::kCoded);
    Bytes out(in.size());
    LzDecodeResult result;
    // Every byte of the stream holds bits that are read: any cut loses some.
    for (std::size_t cut = 0; cut < coded.size(); ++cut) {
      EXPECT_EQ(codec_.Decode(ByteSpan(coded.data(), cut), out, result), kMalformedData) << "cut " << cut;
    }
    const std::size_t bit_step = kSlowBuild ? 7 : 1;
    for (std::size_t bit = 0; bit < coded.size() * 8; bit += bit_step) {
      Bytes bad = coded;
      bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (0x80 >> (bit % 8)));
      Bytes exact(in.size());
      const Status s = codec_.Decode(bad, exact, result);
      if (s.ok()) {
        EXPECT_LE(result.produced, exact.size());
      } else {
        EXPECT_EQ(s, kMalformedData);
      }
    }
  }
  std::mt19937 rng(42);
  for (int i = 0; i < (kSlowBuild ? 300 : 3000); ++i) {
    const Bytes junk = RandomBytes(1 + rng() % 3000, static_cast<std::uint32_t>(i));
    Bytes out(1 + rng() % lz::kMaxInput);
    LzDecodeResult result;
    const Status s = codec_.Decode(junk, out, result);
    EXPECT_TRUE(s.ok() || s == kMalformedData);
  }
}

// The decoder is written for speed; the reference decoder (fuzz/lz_reference_decoder.hpp)
// is the plain one it replaced. On every stream, well-formed or damaged, both must give the
// same status and, on success, the same bytes, produced and consumed lengths.
class LzDecoderMatchesReference : public ::testing::Test {
 protected:
  void Check(ByteSpan stream, std::size_t room) {
    Bytes got(room);
    Bytes want(room);
    LzDecodeResult got_result;
    LzDecodeResult want_result;
    const Status got_status = codec_.Decode(stream, got, got_result);
    lz::reference::Decoder reference(*model_, stream, want);
    const Status want_status = reference.Run(want_result);
    ASSERT_EQ(got_status, want_status) << "stream " << Hex(stream.first(std::min<std::size_t>(stream.size(), 24)));
    if (got_status.ok()) {
      ASSERT_EQ(got_result.produced, want_result.produced);
      ASSERT_EQ(got_result.consumed, want_result.consumed);
      ASSERT_TRUE(
          std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(got_result.produced), want.begin()));
      ++accepted_;
    }
    ++checked_;
  }

  // The stream and damaged forms of it: every cut and every flipped bit (sampled for long
  // streams), bytes replaced, inserted and removed, each decoded into rooms of the original
  // size, one byte less and the maximum.
  void CheckDamaged(const Bytes& coded, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::size_t rooms[] = {size, size > 0 ? size - 1 : 0, lz::kMaxInput};
    for (std::size_t room : rooms) {
      Check(coded, room);
      if (HasFatalFailure()) return;
    }
    const std::size_t budget = kSlowBuild ? 300 : 4000;
    const std::size_t cut_step = 1 + coded.size() / budget;
    for (std::size_t cut = 0; cut < coded.size(); cut += cut_step) {
      Check(ByteSpan(coded.data(), cut), size);
      if (HasFatalFailure()) return;
    }
    const std::size_t bit_step = 1 + coded.size() * 8 / budget;
    for (std::size_t bit = rng() % bit_step; bit < coded.size() * 8; bit += bit_step) {
      Bytes bad = coded;
      bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (0x80 >> (bit % 8)));
      Check(bad, rooms[rng() % 3]);
      if (HasFatalFailure()) return;
    }
    for (std::size_t i = 0; i < budget / 4 && !coded.empty(); ++i) {
      Bytes bad = coded;
      const std::size_t at = rng() % bad.size();
      switch (rng() % 3) {
        case 0: bad[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
        default: bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
      Check(bad, rooms[rng() % 3]);
      if (HasFatalFailure()) return;
    }
  }

  LzCodec codec_;
  std::unique_ptr<lz::Model> model_ = std::make_unique<lz::Model>();
  std::size_t checked_ = 0;
  std::size_t accepted_ = 0;
};

TEST_F(LzDecoderMatchesReference, OnDamagedStreamsOfEveryEffort) {
  std::vector<Bytes> inputs;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) inputs.push_back(MixedData(200 + seed * 5000, seed));
  Bytes records;
  for (int i = 0; i < 300; ++i) {
    std::string rec = "REC" + std::to_string(1000 + i) + " 0000 AMOUNT " + std::to_string(i * 37 % 1000);
    rec.resize(48, ' ');
    AppendText(records, rec);
  }
  inputs.push_back(records);
  inputs.push_back(RandomBytes(3000, 7));
  std::uint32_t seed = 100;
  for (const Bytes& in : inputs) {
    for (int effort = kLzMinEffort; effort <= kLzMaxEffort; ++effort) {
      SCOPED_TRACE(::testing::Message() << in.size() << " bytes, effort " << effort);
      LzEncodeOptions options;
      options.effort = effort;
      Bytes coded;
      LzOutcome outcome;
      ASSERT_EQ(codec_.Encode(in, coded, outcome, options), Status::Ok());
      ASSERT_EQ(outcome, LzOutcome::kCoded);
      CheckDamaged(coded, in.size(), ++seed);
      if (HasFatalFailure()) return;
    }
  }
  std::mt19937 rng(42);
  for (int i = 0; i < (kSlowBuild ? 300 : 3000); ++i) {
    Check(RandomBytes(1 + rng() % 3000, static_cast<std::uint32_t>(i)), 1 + rng() % lz::kMaxInput);
    if (HasFatalFailure()) return;
  }
  // The damaged streams must have reached deep into the decoder, not just its first codes.
  EXPECT_GT(accepted_, checked_ / 50) << accepted_ << " of " << checked_;
}

TEST_F(LzDecoderMatchesReference, OnTheFuzzCorpus) {
  // The decode_lz inputs: two bytes of output room (0xFFFF: the maximum), then the stream.
  std::size_t files = 0;
  for (const char* target : {"decode_lz", "decode_plane", "roundtrip_adc"}) {
    const std::filesystem::path dir = std::filesystem::path(testing::SourceDir()) / "fuzz" / "corpus" / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const Bytes file = testing::ReadFileBytes(entry.path().string());
      if (file.size() < 2) continue;
      SCOPED_TRACE(entry.path().string());
      const std::size_t room = std::size_t{file[0]} << 8 | file[1];
      const Bytes stream(file.begin() + 2, file.end());
      CheckDamaged(stream, room == 0xFFFF ? lz::kMaxInput : room, static_cast<std::uint32_t>(file.size()));
      if (HasFatalFailure()) return;
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace vesk
