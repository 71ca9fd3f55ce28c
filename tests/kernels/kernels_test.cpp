// The scalar kernels against a direct transcription of the formulas (tests/kernels/
// reference.h) over every (source, destination) byte pair, and every SIMD set against the
// scalar set on seeded random rows of 1 to 67 pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels.h"
#include "tests/kernels/reference.h"

namespace k = tr::graphics::kernels;
using Bytes = std::vector<std::uint8_t>;

namespace {

// 256 * 256, one pixel for each (source byte, destination byte) pair.
constexpr int kPairs = 65536;

/// Source and destination rows of 65536 pixels in which the B, G and R bytes of pixel p
/// run through every (s, d) pair (each channel in its own order) and A varies with p.
struct PairRows {
  Bytes src, dst;
  // With s = p >> 8 and d = p & 255, B runs (s, d), G runs (d, s) and R XORs both values with
  // constants. Each channel therefore meets every pair in a different pixel order; p = 258 gives B
  // (1, 2) and G (2, 1). alpha_byte >= 0 fixes the source alpha, while the destination alpha
  // always varies.
  explicit PairRows(int alpha_byte /* -1: varied */) : src(kPairs * 4), dst(kPairs * 4) {
    for (int p = 0; p < kPairs; ++p) {
      const int s = p >> 8, d = p & 255;
      src[p * 4 + 0] = static_cast<std::uint8_t>(s);
      dst[p * 4 + 0] = static_cast<std::uint8_t>(d);
      src[p * 4 + 1] = static_cast<std::uint8_t>(d);
      dst[p * 4 + 1] = static_cast<std::uint8_t>(s);
      src[p * 4 + 2] = static_cast<std::uint8_t>(s ^ 0x5A);
      dst[p * 4 + 2] = static_cast<std::uint8_t>(d ^ 0xC3);
      src[p * 4 + 3] = static_cast<std::uint8_t>(alpha_byte >= 0 ? alpha_byte : (p * 7 + (p >> 8) * 13) & 255);
      dst[p * 4 + 3] = static_cast<std::uint8_t>((p * 11 + 5) & 255);
    }
  }
};

// Shorthand for the scalar set, which every test treats as the reference the SIMD sets must match.
const k::Routines& scalar() { return k::scalar_routines(); }

// ----------------------------------------------------------------------------------------
// Tables

TEST(BlendTables, ModeTablesMatchTheFormulas) {
  const auto& t = k::blend_tables();
  // Only modes 3..18 have 256 x 256 tables, stored at index m - 3, and each entry must equal the
  // reference formula for the same (s, d).
  for (int m = 3; m <= 18; ++m) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        ASSERT_EQ(t.mode[m - 3][s][d], kref::blend(m, s, d)) << "mode " << m << " s " << s << " d " << d;
      }
    }
  }
  // blend_function covers modes 0..18. d steps by 5 (0, 5, ..., 255) to keep the run short and
  // still hit both ends.
  for (int m = 0; m <= 18; ++m) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; d += 5) ASSERT_EQ(k::blend_function(m, s, d), kref::blend(m, s, d));
    }
  }
}

TEST(BlendTables, ScaleProductReciprocalSaturation) {
  const auto& t = k::blend_tables();
  // The multiplier k2 from -255 to 256 is stored at k2 + 255 (0..511), and c runs from 0 to 256.
  for (int c = 0; c <= 256; ++c) {
    for (int k2 = -255; k2 <= 256; ++k2) {
      const long long p = static_cast<long long>(k2) * c;
      // Quotients truncate toward zero. With k2 = -255 and c = 256, p = -65280 gives s256 = -255
      // and s255 = -256.
      const long long q256 = p >= 0 ? p / 256 : -((-p) / 256);
      const long long q255 = p >= 0 ? p / 255 : -((-p) / 255);
      ASSERT_EQ(t.s256[c][k2 + 255], q256);
      ASSERT_EQ(t.s255[c][k2 + 255], q255);
    }
  }
  for (int c = 0; c < 256; ++c) {
    for (int i = 0; i < 256; ++i) {
      // product floors i * c / 255, and reciprocal is 256 * i / c floored, with 0 for c = 0; for
      // example c = 128 and i = 64 give 128.
      ASSERT_EQ(t.product[c][i], i * c / 255);
      ASSERT_EQ(t.reciprocal[c][i], c == 0 ? 0 : 256 * i / c);
    }
  }
  // Indices 0..510 cover any sum of two bytes. saturating_sum caps at 255, and clipped_difference
  // is i - 255 above 255 and 0 otherwise, e.g. i = 300 gives 45.
  for (int i = 0; i < 511; ++i) {
    ASSERT_EQ(t.saturating_sum[i], i < 255 ? i : 255);
    ASSERT_EQ(t.clipped_difference[i], i > 255 ? i - 255 : 0);
  }
}

TEST(BlendTables, EdgeValues) {
  // Mode 4 gives 255 for any non-zero source over a 0 destination, and 0 only when both are 0.
  for (int s = 1; s < 256; ++s) EXPECT_EQ(k::blend_function(4, s, 0), 255);
  EXPECT_EQ(k::blend_function(4, 0, 0), 0);
  for (int s = 0; s < 256; ++s) EXPECT_EQ(k::blend_function(10, s, 128), s);  // overlay
  for (int d = 0; d < 256; ++d) EXPECT_EQ(k::blend_function(14, 128, d), d);  // hard light
  // Mode 2 subtracts the destination from the source and clamps at 0 rather than wrapping.
  EXPECT_EQ(k::blend_function(2, 10, 200), 0);  // subtract is source minus destination
  EXPECT_EQ(k::blend_function(2, 200, 10), 190);
}

// ----------------------------------------------------------------------------------------
// Kinds 101 and 103 over every byte pair

class ModeTest : public ::testing::TestWithParam<int> {};

TEST_P(ModeTest, OpaqueKindEveryPair) {
  const int mode = GetParam();
  // PairRows(-1) makes the source alpha vary, so the opaque kind is also shown to ignore the
  // source A.
  const PairRows rows(-1);
  for (int alpha : {256, 255, 200, 128, 1, 0}) {
    Bytes dst = rows.dst;
    k::BlendArgs args;
    args.alpha = alpha;
    // blend_kernel returns a callable taking (dst, src, rule, args, byte count). Kinds without a
    // rule get nullptr for it.
    k::blend_kernel(scalar(), k::kJobOpaque, mode, alpha)(dst.data(), rows.src.data(), nullptr, args, dst.size());
    for (std::size_t i = 0; i < dst.size(); ++i) {
      // Every byte is compared, A included, against kref::opaque for the same (mode, alpha, s, d).
      ASSERT_EQ(dst[i], kref::opaque(mode, alpha, rows.src[i], rows.dst[i]))
          << "mode " << mode << " alpha " << alpha << " s " << int(rows.src[i]) << " d " << int(rows.dst[i]);
    }
  }
}

TEST_P(ModeTest, AlphaKindEveryPair) {
  const int mode = GetParam();
  // The source alpha is varied, all 0 and then all 255; a new PairRows is built for each.
  for (int a : {-1, 0, 255}) {
    const PairRows rows(a);
    for (int alpha : {256, 255, 128, 1}) {
      Bytes dst = rows.dst;
      Bytes want = rows.dst;
      k::BlendArgs args;
      args.alpha = alpha;
      k::blend_kernel(scalar(), k::kJobAlpha, mode, alpha)(dst.data(), rows.src.data(), nullptr, args, dst.size());
      // The reference works a pixel at a time because the source A of a pixel affects all of its
      // channels.
      for (int p = 0; p < kPairs; ++p) kref::alpha_source(mode, alpha, &rows.src[p * 4], &want[p * 4]);
      for (std::size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(dst[i], want[i]) << "mode " << mode << " alpha " << alpha << " byte " << i;
      }
    }
  }
}

TEST_P(ModeTest, RuleKindsEveryPair) {
  const int mode = GetParam();
  const PairRows rows(-1);
  Bytes rule(kPairs * 4);
  // Only byte 0 of each rule pixel is set; the other three stay 0, and the reference reads only
  // rule[p * 4].
  for (int p = 0; p < kPairs; ++p) rule[p * 4] = static_cast<std::uint8_t>((p * 37 + (p >> 8)) & 255);
  struct Case { int n, c, alpha; };
  // These cases cover c = 0 (the plain fade tested below), c = 256 (the hard threshold) and a
  // reduced constant alpha.
  for (const Case cs : {Case{128, 0, 256}, Case{77, 100, 200}, Case{200, 256, 256}, Case{30, 255, 128}}) {
    k::RuleWeights w;
    // The weights are built once per case and reached through args.weights; the kernel does not
    // receive n, c or alpha for this purpose.
    k::build_rule_weights(w, cs.n, cs.c, cs.alpha);
    for (int kind : {k::kJobOpaqueRule, k::kJobAlphaRule}) {
      Bytes dst = rows.dst;
      Bytes want = rows.dst;
      k::BlendArgs args;
      args.alpha = cs.alpha;
      args.weights = &w;
      k::blend_kernel(scalar(), kind, mode, cs.alpha)(dst.data(), rows.src.data(), rule.data(), args, dst.size());
      for (int p = 0; p < kPairs; ++p) {
        const int wt = kref::rule_weight(cs.n, cs.c, cs.alpha, rule[p * 4]);
        kref::rule_pixel(mode, kind == k::kJobAlphaRule, wt, &rows.src[p * 4], &want[p * 4]);
      }
      ASSERT_EQ(dst, want) << "mode " << mode << " kind " << kind << " n " << cs.n << " c " << cs.c;
    }
  }
}

// Modes 0..18, each as its own test instance.
INSTANTIATE_TEST_SUITE_P(AllModes, ModeTest, ::testing::Range(0, 19));

// ----------------------------------------------------------------------------------------
// Edge cases of the kernels

TEST(Kernels, NormalAlphaSourceTransparentAndOpaque) {
  // Pixel 0 has A = 0 and pixel 1 has A = 255.
  const std::uint8_t src[8] = {10, 20, 30, 0, 40, 50, 60, 255};
  std::uint8_t dst[8] = {200, 201, 202, 203, 1, 2, 3, 4};
  scalar().normal_src_alpha(dst, src, 8);
  EXPECT_EQ(std::memcmp(dst, "\xC8\xC9\xCA\xCB", 4), 0);  // A = 0: unchanged
  EXPECT_EQ(std::memcmp(dst + 4, src + 4, 4), 0);          // A = 255: the source
}

TEST(Kernels, AlphaSourceZeroMovesAtMostOne) {
  for (int mode = 1; mode < 19; ++mode) {
    // All source alphas are 0. Mode 0 is left out of the loop.
    const PairRows rows(0);
    Bytes dst = rows.dst;
    k::BlendArgs args;
    k::blend_kernel(scalar(), k::kJobAlpha, mode, 256)(dst.data(), rows.src.data(), nullptr, args, dst.size());
    for (std::size_t i = 0; i < dst.size(); ++i) {
      // The A byte must not change.
      if (i % 4 == 3) {
        ASSERT_EQ(dst[i], rows.dst[i]);
        continue;
      }
      const int t = kref::blend(mode, rows.src[i], rows.dst[i]);
      const int moved = dst[i] - rows.dst[i];
      // With a transparent source, a colour byte moves by at most 1, and only in the direction of
      // the blend target t.
      ASSERT_LE(std::abs(moved), 1);
      if (moved != 0) { ASSERT_EQ(moved > 0, t > rows.dst[i]); }
    }
  }
}

TEST(Kernels, OpaqueFullCopiesForNormal) {
  const PairRows rows(-1);
  Bytes dst = rows.dst;
  k::BlendArgs args;
  // Mode 0 at alpha 256 copies all four bytes, A included.
  k::blend_kernel(scalar(), k::kJobOpaque, 0, 256)(dst.data(), rows.src.data(), nullptr, args, dst.size());
  EXPECT_EQ(dst, rows.src);
}

// ----------------------------------------------------------------------------------------
// Rule weights

TEST(RuleWeights, MatchTheFormulaOnAGrid) {
  k::RuleWeights w;
  for (int n = 0; n <= 256; n += 3) {
    // c steps by 7 to 245, then jumps to 252 and takes each value up to 256, so the hard-threshold
    // end is covered closely.
    for (int c = 0; c <= 256; c += (c < 250 ? 7 : 1)) {
      for (int alpha : {256, 255, 128, 3}) {
        k::build_rule_weights(w, n, c, alpha);
        // w.of(v) is the weight for rule byte v and must equal the reference at every v.
        for (int v = 0; v < 256; ++v) ASSERT_EQ(w.of(static_cast<std::uint8_t>(v)), kref::rule_weight(n, c, alpha, v));
      }
    }
  }
}

TEST(RuleWeights, HardThresholdShowsExactlyTheBrightPixels) {
  k::RuleWeights w;
  for (int n : {0, 1, 100, 255}) {
    k::build_rule_weights(w, n, 256, 256);
    // With c = 256 the weights are 0 or 256 only, and 256 exactly when v >= 256 - n: n = 0 shows
    // nothing and n = 255 everything but v = 0.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(w.of(static_cast<std::uint8_t>(v)), v >= 256 - n ? 256 : 0);
    // Each rule pixel's first byte is its index v, so byte v * 4 of the output shows whether rule
    // value v let the source through.
    Bytes src(256 * 4, 0xEE), dst(256 * 4, 0x11), rule(256 * 4);
    for (int v = 0; v < 256; ++v) rule[v * 4] = static_cast<std::uint8_t>(v);
    k::BlendArgs args;
    args.weights = &w;
    k::blend_kernel(scalar(), k::kJobOpaqueRule, 0, 256)(dst.data(), src.data(), rule.data(), args, dst.size());
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(dst[v * 4], v >= 256 - n ? 0xEE : 0x11);
      EXPECT_EQ(dst[v * 4 + 3], 0x11);  // A is kept
    }
  }
}

TEST(RuleWeights, ZeroSharpnessIsAPlainFade) {
  k::RuleWeights w;
  k::build_rule_weights(w, 128, 0, 256);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(w.of(static_cast<std::uint8_t>(v)), 129);
  k::build_rule_weights(w, 128, 0, 100);
  // Alpha 100 scales the weight: 129 * 100 >> 8 = 50 for every v.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(w.of(static_cast<std::uint8_t>(v)), (129 * 100) >> 8);
}

TEST(RuleWeights, NegativeWeightsLeaveTheDestination) {
  k::RuleWeights w;
  // n = 0 with c = 200 gives a negative weight for rule byte 0, and both rule kinds must then
  // leave the destination untouched.
  k::build_rule_weights(w, 0, 200, 256);
  EXPECT_LT(w.of(0), 0);
  std::uint8_t src[4] = {255, 255, 255, 255}, dst[4] = {1, 2, 3, 4}, rule[4] = {0, 0, 0, 0};
  k::BlendArgs args;
  args.weights = &w;
  for (int kind : {k::kJobOpaqueRule, k::kJobAlphaRule}) {
    k::blend_kernel(scalar(), kind, 0, 256)(dst, src, rule, args, 4);
    EXPECT_EQ(std::memcmp(dst, "\x01\x02\x03\x04", 4), 0);
  }
}

// ----------------------------------------------------------------------------------------
// Source-over (slots 22..25)

/// Pixels whose (source A, destination A) run through every pair, with varied colours.
struct OverRows {
  // Source and destination alphas run through every pair (p >> 8, p & 255), and the colour bytes
  // come from a seeded generator.
  Bytes src, dst;
  OverRows() : src(kPairs * 4), dst(kPairs * 4) {
    std::mt19937 rng(2207);
    for (int p = 0; p < kPairs; ++p) {
      for (int c = 0; c < 3; ++c) {
        src[p * 4 + c] = static_cast<std::uint8_t>(rng());
        dst[p * 4 + c] = static_cast<std::uint8_t>(rng());
      }
      src[p * 4 + 3] = static_cast<std::uint8_t>(p >> 8);
      dst[p * 4 + 3] = static_cast<std::uint8_t>(p & 255);
    }
  }
};

TEST(SourceOver, EveryAlphaPair) {
  const OverRows rows;
  Bytes dst = rows.dst, want = rows.dst;
  scalar().over(dst.data(), rows.src.data(), dst.size());
  // The destination alpha is passed separately because want's A byte changes while the reference
  // works.
  for (int p = 0; p < kPairs; ++p) kref::over(&rows.src[p * 4], &want[p * 4], rows.dst[p * 4 + 3]);
  ASSERT_EQ(dst, want);
  // An opaque source over anything is the source; a transparent one changes no colour.
  for (int p = 0; p < kPairs; ++p) {
    if (rows.src[p * 4 + 3] == 255) { ASSERT_EQ(std::memcmp(&dst[p * 4], &rows.src[p * 4], 4), 0); }
    if (rows.src[p * 4 + 3] == 0) { ASSERT_EQ(std::memcmp(&dst[p * 4], &rows.dst[p * 4], 4), 0); }
  }
}

TEST(SourceOver, ConstantAlphaStaysBetweenDestinationAndSource) {
  const OverRows rows;
  for (int alpha : {256, 255, 200, 128, 100, 1, 0}) {
    Bytes dst = rows.dst, want = rows.dst;
    scalar().over_alpha(dst.data(), rows.src.data(), alpha, dst.size());
    for (int p = 0; p < kPairs; ++p) kref::over_alpha(&rows.src[p * 4], &want[p * 4], rows.dst[p * 4 + 3], alpha);
    ASSERT_EQ(dst, want) << "alpha " << alpha;
    // At each constant alpha every colour byte stays between its source and destination bytes; A
    // is skipped.
    for (std::size_t i = 0; i < dst.size(); ++i) {
      if (i % 4 == 3) continue;
      const int lo = std::min(rows.src[i], rows.dst[i]), hi = std::max(rows.src[i], rows.dst[i]);
      ASSERT_GE(dst[i], lo);
      ASSERT_LE(dst[i], hi);
    }
  }
}

TEST(SourceOver, ScaledDestinationAndTwoFactors) {
  const OverRows rows;
  for (int alpha : {256, 200, 64, 0}) {
    Bytes dst = rows.dst, want = rows.dst;
    scalar().over_scaled_dst(dst.data(), rows.src.data(), alpha, dst.size());
    // over_scaled_dst must equal over with the destination alpha (alpha * dA) >> 8; alpha 200 and
    // dA 128 give 100.
    for (int p = 0; p < kPairs; ++p) kref::over(&rows.src[p * 4], &want[p * 4], (alpha * rows.dst[p * 4 + 3]) >> 8);
    ASSERT_EQ(dst, want) << "alpha " << alpha;
    for (int beta : {256, 150, 1}) {
      Bytes dst2 = rows.dst, want2 = rows.dst;
      scalar().over_two_factor(dst2.data(), rows.src.data(), alpha, beta, dst2.size());
      for (int p = 0; p < kPairs; ++p) {
        // over_two_factor is over_alpha with that scaled destination alpha and beta as the
        // constant alpha.
        kref::over_alpha(&rows.src[p * 4], &want2[p * 4], (alpha * rows.dst[p * 4 + 3]) >> 8, beta);
      }
      ASSERT_EQ(dst2, want2) << "alpha " << alpha << " beta " << beta;
    }
  }
}

// ----------------------------------------------------------------------------------------
// Fills, copies, cross-fade, box average

TEST(Memory, FillsAndCopy) {
  // 37 bytes of 9, so the byte past each written range shows whether a routine stopped at its
  // length.
  Bytes b(37, 9);
  scalar().zero(b.data(), 36);
  EXPECT_EQ(b, [] { Bytes v(37, 0); v[36] = 9; return v; }());
  // fill_byte writes exactly 5 bytes: b[4] is set and b[5] stays 0.
  scalar().fill_byte(b.data(), 5, 0x7F);
  EXPECT_EQ(b[4], 0x7F);
  EXPECT_EQ(b[5], 0);
  // The length is in bytes (8 = two pixels), and the value is stored little-endian, 0x44 first;
  // b[8] keeps its 0.
  scalar().fill32(b.data(), 8, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[7], 0x11);
  EXPECT_EQ(b[8], 0);
  Bytes c(37, 1);
  scalar().copy(c.data(), b.data(), 10);
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 10, c.begin()));
  EXPECT_EQ(c[10], 1);
}

TEST(Memory, CrossFadeEveryPair) {
  // a is the high byte and b the low byte of p, so every (a, b) pair appears.
  Bytes a(kPairs), b(kPairs), dst(kPairs);
  for (int p = 0; p < kPairs; ++p) {
    a[p] = static_cast<std::uint8_t>(p >> 8);
    b[p] = static_cast<std::uint8_t>(p);
  }
  for (int w : {0, 1, 100, 255, 256}) {
    scalar().cross_fade(dst.data(), a.data(), b.data(), w, dst.size());
    // The result is a + floor((b - a) * w / 256): a = 200, b = 0 and w = 1 give 200 + floor(-200 /
    // 256) = 199, and w = 256 gives b exactly.
    for (int p = 0; p < kPairs; ++p) ASSERT_EQ(dst[p], a[p] + kref::floor_div((b[p] - a[p]) * w, 256));
  }
}

TEST(Memory, BoxAverage) {
  std::mt19937 rng(5);
  // Two rows of 40 pixels, 160 bytes apart.
  Bytes src(2 * 40 * 4);
  for (auto& v : src) v = static_cast<std::uint8_t>(rng());
  Bytes dst(20 * 4);
  // The third argument is the source row stride in bytes and the last is the output length in
  // bytes: 20 pixels, one per 2 x 2 block.
  scalar().box_average(dst.data(), src.data(), 40 * 4, dst.size());
  for (int i = 0; i < 20; ++i) {
    for (int c = 0; c < 4; ++c) {
      // Each channel is the floored mean of the 2 x 2 block formed by two adjacent pixels in each
      // row.
      const int sum = src[i * 8 + c] + src[i * 8 + 4 + c] + src[160 + i * 8 + c] + src[160 + i * 8 + 4 + c];
      ASSERT_EQ(dst[i * 4 + c], sum >> 2);
    }
  }
}

// ----------------------------------------------------------------------------------------
// Routine slots are the blend kernels they name

TEST(Routines, SlotsAreTheirBlendKernels) {
  const auto& r = scalar();
  std::mt19937 rng(77);
  Bytes src(64 * 4), dst(64 * 4), rule(64 * 4);
  for (auto* v : {&src, &dst, &rule}) for (auto& x : *v) x = static_cast<std::uint8_t>(rng());
  k::RuleWeights w;
  k::build_rule_weights(w, 90, 60, 256);
  // Runs the blend_kernel lookup and the named slot on two copies of dst, and the bytes must come
  // out identical.
  auto check = [&](int kind, int mode, int alpha, auto&& slot) {
    Bytes a = dst, b = dst;
    k::BlendArgs args;
    args.alpha = alpha;
    args.weights = &w;
    k::blend_kernel(r, kind, mode, alpha)(a.data(), src.data(), rule.data(), args, a.size());
    slot(b.data());
    EXPECT_EQ(a, b) << "kind " << kind << " mode " << mode << " alpha " << alpha;
  };
  const std::size_t n = dst.size();
  check(101, 0, 77, [&](std::uint8_t* d) { r.normal_alpha(d, src.data(), 77, n); });
  check(103, 0, 256, [&](std::uint8_t* d) { r.normal_src_alpha(d, src.data(), n); });
  check(103, 0, 77, [&](std::uint8_t* d) { r.normal_src_alpha_scaled(d, src.data(), 77, n); });
  check(102, 0, 256, [&](std::uint8_t* d) { r.normal_rule(d, src.data(), rule.data(), w, n); });
  check(101, 1, 256, [&](std::uint8_t* d) { r.add(d, src.data(), n); });
  check(101, 1, 77, [&](std::uint8_t* d) { r.add_alpha(d, src.data(), 77, n); });
  check(103, 1, 256, [&](std::uint8_t* d) { r.add_src_alpha(d, src.data(), n); });
  check(103, 1, 77, [&](std::uint8_t* d) { r.add_src_alpha_scaled(d, src.data(), 77, n); });
  check(101, 2, 256, [&](std::uint8_t* d) { r.subtract(d, src.data(), n); });
  check(101, 3, 256, [&](std::uint8_t* d) { r.multiply(d, src.data(), n); });
  check(101, 5, 256, [&](std::uint8_t* d) { r.screen(d, src.data(), n); });
  check(101, 5, 77, [&](std::uint8_t* d) { r.screen_alpha(d, src.data(), 77, n); });
  check(101, 6, 256, [&](std::uint8_t* d) { r.lighten(d, src.data(), n); });
  check(101, 7, 256, [&](std::uint8_t* d) { r.darken(d, src.data(), n); });
  check(101, 13, 256, [&](std::uint8_t* d) { r.linear_burn(d, src.data(), n); });
  check(101, 17, 256, [&](std::uint8_t* d) { r.linear_light(d, src.data(), n); });
}

TEST(Routines, BlendKernelLookup) {
  const auto& r = scalar();
  // From these lookups, entry 2 * mode + 1 holds alpha 256 and 2 * mode the others for kinds
  // 101..103: mode 3 gives 7 and 6, mode 18 gives 37.
  EXPECT_EQ(k::blend_kernel(r, 101, 3, 256), r.blend[0][7]);
  EXPECT_EQ(k::blend_kernel(r, 101, 3, 255), r.blend[0][6]);
  EXPECT_EQ(k::blend_kernel(r, 103, 18, 256), r.blend[2][37]);
  EXPECT_EQ(k::blend_kernel(r, 104, 5, 256), r.blend[3][10]);  // kind 104: always the first entry
  // Entry 38 would be mode 19's alpha-256 slot and holds nothing.
  EXPECT_EQ(r.blend[0][38], nullptr);                         // mode 19 has no kernel
  // Modes above 18 and unknown kinds draw nothing.
  std::uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  k::BlendArgs args;
  for (int mode : {19, 20, 255}) {
    // Modes above 18 still yield a callable, one that leaves dst as it was.
    k::blend_kernel(r, 101, mode, 256)(dst, src, nullptr, args, 8);
    EXPECT_EQ(dst[0], 9);
  }
  k::blend_kernel(r, 105, 0, 256)(dst, src, nullptr, args, 8);
  EXPECT_EQ(dst[0], 9);
  for (int kind = 101; kind <= 104; ++kind) {
    // All 38 entries of the four kinds 101..104 are filled.
    for (int e = 0; e < 38; ++e) EXPECT_NE(r.blend[kind - 101][e], nullptr);
  }
}

TEST(Routines, WorkerCountAndSelection) {
  // As these cases show, the result is the smaller of the two arguments, but at least 1 and at
  // most 64.
  EXPECT_EQ(k::render_worker_count(4, 8), 4);
  EXPECT_EQ(k::render_worker_count(4, 2), 2);
  EXPECT_EQ(k::render_worker_count(4, 0), 1);
  EXPECT_EQ(k::render_worker_count(1, 16), 1);
  EXPECT_EQ(k::render_worker_count(100, 200), 64);
  EXPECT_STREQ(k::select_routines(false, false).name, "scalar");
  ::setenv("TR_DISABLE_SIMD", "1", 1);
  EXPECT_STREQ(k::select_routines(true, true).name, "scalar");
  ::setenv("TR_DISABLE_SIMD", "avx2", 1);
  EXPECT_STRNE(k::select_routines(true, true).name, "avx2");
  ::unsetenv("TR_DISABLE_SIMD");
  // Checked only on a CPU with SSE2 and an SSE2 set, where a request for SIMD must then not fall
  // back to scalar.
  if (k::cpu_features().sse2 && k::sse2_routines()) { EXPECT_STRNE(k::select_routines(false, true).name, "scalar"); }
}

// ----------------------------------------------------------------------------------------
// SIMD sets give the scalar bytes

// Each test runs once per SIMD set; a set this CPU cannot run is reported as skipped,
// never passed without a check.
struct SimdSet {
  const char* name;
  // Returns the set, or null when this CPU cannot run it.
  const k::Routines* (*get)();
};

class Simd : public ::testing::TestWithParam<SimdSet> {
 protected:
  void SetUp() override {
    set = GetParam().get();
    // A null set skips the test and reports the reason instead of passing it.
    if (!set) GTEST_SKIP() << GetParam().name << " routines are not available on this CPU";
  }
  const k::Routines* set = nullptr;
};

// The third argument names each instance after its set, e.g.
// Sets/Simd.BlendKernelsMatchScalar/sse2.
INSTANTIATE_TEST_SUITE_P(Sets, Simd,
                         ::testing::Values(SimdSet{"sse2", k::sse2_routines}, SimdSet{"avx2", k::avx2_routines}),
                         [](const auto& info) { return std::string(info.param.name); });

/// A random row: colour bytes uniform; A bytes drawn in runs of 0, 255 or anything, so
/// that vector loops meet all-transparent, all-opaque and mixed groups.
void random_pixels(std::mt19937& rng, std::uint8_t* p, std::size_t pixels) {
  std::size_t i = 0;
  while (i < pixels) {
    const int kind = static_cast<int>(rng() % 3);
    // Runs are 1 to 12 pixels long, each with one alpha kind, and the last run is cut at the row
    // end.
    std::size_t run = 1 + rng() % 12;
    for (; run > 0 && i < pixels; --run, ++i) {
      for (int c = 0; c < 3; ++c) p[i * 4 + c] = static_cast<std::uint8_t>(rng());
      p[i * 4 + 3] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng());
    }
  }
}

// 67 pixels is not a multiple of the vector widths, so every loop also runs its tail.
constexpr std::size_t kMaxPixels = 67;
constexpr std::size_t kGuard = 16;

/// Buffers with guard bytes around a row placed at an offset, so misaligned rows and
/// writes past the end are both caught.
struct Row {
  Bytes buf;
  std::size_t off;
  // The buffer is filled with 0xA7 and has 16 guard bytes before the row plus slack after it. The
  // row starts at 16 + offset, and comparing whole buffers catches any write outside the row.
  Row(std::size_t bytes, std::size_t offset) : buf(bytes + 2 * kGuard + 64, 0xA7), off(kGuard + offset) {}
  std::uint8_t* p() { return buf.data() + off; }
};

TEST_P(Simd, BlendKernelsMatchScalar) {
  std::mt19937 rng(20240601);
  for (int kind = 101; kind <= 104; ++kind) {
    for (int mode = 0; mode < 19; ++mode) {
      for (std::size_t px = 1; px <= kMaxPixels; ++px) {
        const std::size_t n = px * 4;
        // The destination offset is a whole number of pixels, 0 to 7, while source and rule take
        // any byte offset 0..15 below.
        const std::size_t off = (rng() % 8) * 4 + (px % 5 == 0 ? 0 : 0);
        Row src(n, rng() % 16), rule(n, rng() % 16), d1(n, off), d2(n, off);
        random_pixels(rng, src.p(), px);
        random_pixels(rng, d1.p(), px);
        for (std::size_t i = 0; i < n; ++i) rule.p()[i] = static_cast<std::uint8_t>(rng());
        std::memcpy(d2.p(), d1.p(), n);
        // The alpha cycles with the pixel count through 256, 255, 0 and a random value, so every
        // kind meets both the full-alpha and the partial-alpha slots.
        const int alphas[] = {256, 255, 0, static_cast<int>(rng() % 256)};
        const int alpha = alphas[px % 4];
        k::RuleWeights w;
        // n and c are each drawn from 0..256.
        k::build_rule_weights(w, static_cast<int>(rng() % 257), static_cast<int>(rng() % 257), alpha);
        k::BlendArgs args;
        args.alpha = alpha;
        args.weights = &w;
        k::blend_kernel(scalar(), kind, mode, alpha)(d1.p(), src.p(), rule.p(), args, n);
        k::blend_kernel(*set, kind, mode, alpha)(d2.p(), src.p(), rule.p(), args, n);
        // The whole buffers, guard bytes included, are compared, not just the rows.
        ASSERT_EQ(d1.buf, d2.buf) << set->name << " kind " << kind << " mode " << mode << " pixels " << px
                                  << " alpha " << alpha;
      }
    }
  }
}

TEST_P(Simd, OtherSlotsMatchScalar) {
  std::mt19937 rng(99);
  const auto& s = scalar();
  for (std::size_t px = 1; px <= kMaxPixels; ++px) {
    const std::size_t n = px * 4;
    const std::size_t off = rng() % 16;
    // src holds 2n + 8 bytes so box_average can read two rows with stride n + 4.
    Row src(2 * n + 8, rng() % 16), src2(n, rng() % 16), d1(n, off), d2(n, off);
    random_pixels(rng, src.p(), 2 * px + 2);
    random_pixels(rng, src2.p(), px);
    random_pixels(rng, d1.p(), px);
    const int alpha = static_cast<int>(rng() % 257), beta = static_cast<int>(rng() % 257);
    const std::uint32_t v = static_cast<std::uint32_t>(rng());
    // Copies d1 into d2 before each routine and restores d1 after it, so every routine starts from
    // the same row.
    auto run = [&](const char* what, auto&& fn) {
      std::memcpy(d2.p(), d1.p(), n);
      Bytes keep = d1.buf;
      fn(s, d1.p());
      fn(*set, d2.p());
      ASSERT_EQ(d1.buf, d2.buf) << set->name << " " << what << " pixels " << px;
      d1.buf = keep;
    };
    // Byte routines with any length, not only whole pixels
    const std::size_t nb = n - rng() % 4;
    run("zero", [&](const k::Routines& r, std::uint8_t* d) { r.zero(d, nb); });
    run("fill_byte", [&](const k::Routines& r, std::uint8_t* d) { r.fill_byte(d, nb, static_cast<std::uint8_t>(v)); });
    run("fill32", [&](const k::Routines& r, std::uint8_t* d) { r.fill32(d, n, v); });
    run("copy", [&](const k::Routines& r, std::uint8_t* d) { r.copy(d, src.p(), nb); });
    run("cross_fade", [&](const k::Routines& r, std::uint8_t* d) { r.cross_fade(d, src.p(), src2.p(), alpha, nb); });
    // The output is half the row rounded down to whole pixels: px = 3 gives n = 12 and 6 & ~3 = 4
    // bytes.
    run("box_average", [&](const k::Routines& r, std::uint8_t* d) { r.box_average(d, src.p(), n + 4, n / 2 & ~std::size_t{3}); });
    run("over", [&](const k::Routines& r, std::uint8_t* d) { r.over(d, src.p(), n); });
    run("over_alpha", [&](const k::Routines& r, std::uint8_t* d) { r.over_alpha(d, src.p(), alpha, n); });
    run("over_scaled_dst", [&](const k::Routines& r, std::uint8_t* d) { r.over_scaled_dst(d, src.p(), alpha, n); });
    run("over_two_factor", [&](const k::Routines& r, std::uint8_t* d) { r.over_two_factor(d, src.p(), alpha, beta, n); });
    // alpha & 255 keeps the value below 256 for these two slots.
    run("normal_alpha", [&](const k::Routines& r, std::uint8_t* d) { r.normal_alpha(d, src.p(), alpha & 255, n); });
    run("screen_alpha", [&](const k::Routines& r, std::uint8_t* d) { r.screen_alpha(d, src.p(), alpha & 255, n); });
    run("add_src_alpha", [&](const k::Routines& r, std::uint8_t* d) { r.add_src_alpha(d, src.p(), n); });
  }
}

/// Exhaustive pairs through each SIMD set as well: long rows cover every vector lane.
TEST_P(Simd, EveryPairMatchesScalar) {
  const PairRows rows(-1);
  for (int kind : {101, 103}) {
    for (int mode = 0; mode < 19; ++mode) {
      // 256 reaches the full-alpha entry and 131 the partial one.
      for (int alpha : {256, 131}) {
        Bytes d1 = rows.dst, d2 = rows.dst;
        k::BlendArgs args;
        args.alpha = alpha;
        k::blend_kernel(scalar(), kind, mode, alpha)(d1.data(), rows.src.data(), nullptr, args, d1.size());
        k::blend_kernel(*set, kind, mode, alpha)(d2.data(), rows.src.data(), nullptr, args, d2.size());
        ASSERT_EQ(d1, d2) << set->name << " kind " << kind << " mode " << mode << " alpha " << alpha;
      }
    }
  }
}

/// The rule kinds over every pair through each SIMD set, with weights of both signs, the
/// hard threshold (weights 0 and 256) and the largest factor w * (a + 1) = 65536.
TEST_P(Simd, RuleKindsEveryPairMatchScalar) {
  const PairRows rows(-1);
  Bytes rule(kPairs * 4);
  for (int p = 0; p < kPairs; ++p) rule[p * 4] = static_cast<std::uint8_t>((p * 37 + (p >> 8)) & 255);
  struct Case { int n, c, alpha; };
  // The first case gives weights of both signs and the second the hard threshold.
  for (const Case cs : {Case{77, 100, 200}, Case{200, 256, 256}, Case{30, 7, 256}}) {
    k::RuleWeights w;
    k::build_rule_weights(w, cs.n, cs.c, cs.alpha);
    for (int kind : {k::kJobOpaqueRule, k::kJobAlphaRule}) {
      for (int mode = 0; mode < 19; ++mode) {
        Bytes d1 = rows.dst, d2 = rows.dst;
        k::BlendArgs args;
        args.alpha = cs.alpha;
        args.weights = &w;
        k::blend_kernel(scalar(), kind, mode, cs.alpha)(d1.data(), rows.src.data(), rule.data(), args, d1.size());
        k::blend_kernel(*set, kind, mode, cs.alpha)(d2.data(), rows.src.data(), rule.data(), args, d2.size());
        ASSERT_EQ(d1, d2) << set->name << " kind " << kind << " mode " << mode << " n " << cs.n << " c " << cs.c;
      }
    }
  }
}

}  // namespace
