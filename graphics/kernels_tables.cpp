// Blend functions and their lookup tables, rule weights, processor features, the choice
// of routine set and the render worker count.

#include <cpuid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "graphics/kernels.h"
#include "platform/env.h"

namespace tr::graphics::kernels {

namespace {

int clamp_byte(int v) { return std::clamp(v, 0, 255); }

// A value of s = 128 returns d unchanged in every branch, because (s - 128) is 0.
int soft_light(int s, int d) {
  constexpr double kK = 16384.0;
  if (s < 128) {
    // The square root is at most 16, so t stays near 16384 and the term is about (s - 128) / 2.
    // With s = 0 and d = 0 it comes to about -64, and the result clamps to 0.
    const int t = static_cast<int>(kK - std::sqrt(static_cast<double>(256 - d)));
    return clamp_byte(d + (((s - 128) * t) >> 15));
  }
  if (d <= 32) {
    // For dark destinations the square root is scaled. With d = 0, t = 16384 - 768 * 16 = 4096.
    const int t = static_cast<int>(kK - (768 - 8 * d) * std::sqrt(static_cast<double>(256 - d)));
    return clamp_byte(d + (((s - 128) * t) >> 15));
  }
  const int t = static_cast<int>(kK - std::sqrt(static_cast<double>(256 - d)));
  // The shift of 16 halves the effect compared with the other two branches.
  return clamp_byte(d + (((s - 128) * t) >> 16));
}

std::unique_ptr<BlendTables> make_tables() {
  auto t = std::make_unique<BlendTables>();
  // c runs to 256 inclusive and k from -255 to 256, stored at k + 255, which gives indices 0..511.
  for (int c = 0; c <= 256; ++c) {
    for (int k = -255; k <= 256; ++k) {
      // C++ division truncates toward zero, as both tables want
      t->s256[c][k + 255] = static_cast<std::int16_t>((k * c) / 256);
      t->s255[c][k + 255] = static_cast<std::int16_t>((k * c) / 255);
    }
  }
  for (int c = 0; c < 256; ++c) {
    for (int i = 0; i < 256; ++i) {
      // Example: c = 128 and i = 255 give 128.
      t->product[c][i] = static_cast<std::uint8_t>(i * c / 255);
      // Row 0 stays 0: only a pixel whose new alpha is 0 looks there
      t->reciprocal[c][i] = c == 0 ? 0 : static_cast<std::uint16_t>(256 * i / c);
    }
  }
  // The index is a sum of two bytes, 0..510. An index of 300 gives 255 in saturating_sum and 45 in
  // clipped_difference.
  for (int i = 0; i < 511; ++i) {
    t->saturating_sum[i] = static_cast<std::uint8_t>(std::min(i, 255));
    t->clipped_difference[i] = static_cast<std::uint8_t>(std::max(i - 255, 0));
  }
  // Only modes 3..18 are tabulated, at mode[m - 3]: 16 tables of 256 by 256 bytes.
  for (int m = 3; m <= 18; ++m) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) t->mode[m - 3][s][d] = blend_function(m, s, d);
    }
  }
  return t;
}

CpuFeatures read_features() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Without leaf 1, every field keeps its default value.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.mmx = d & (1u << 23);
  f.sse = d & (1u << 25);
  f.sse2 = d & (1u << 26);
  f.sse3 = c & (1u << 0);
  f.ssse3 = c & (1u << 9);
  f.sse41 = c & (1u << 19);
  f.sse42 = c & (1u << 20);
  // The extended leaf is checked separately; 3DNow!, SSE4a and XOP are AMD extension bits.
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) {
    f.amd3dnow = d & (1u << 31);
    f.amd3dnow_ext = d & (1u << 30);
    f.sse4a = c & (1u << 6);
    f.xop = c & (1u << 11);
  }
  // AVX2 also needs the operating system to save the YMM registers; the compiler's
  // check covers both.
  f.avx2 = __builtin_cpu_supports("avx2");
  return f;
}

// A no-op row kernel, handed out instead of null so callers can always call the result.
void skip_row(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const BlendArgs&,
              std::size_t) {}

}  // namespace

std::uint8_t blend_function(int mode, int s, int d) {
  int t = 0;
  switch (mode) {
    case 0: t = s; break;
    case 1: t = std::min(d + s, 255); break;
    case 2: t = std::max(s - d, 0); break;
    case 3: t = d * s / 255; break;
    // d = 0 is handled apart to avoid dividing by zero; s = 0 with d = 0 gives 0.
    case 4: t = d == 0 ? (s > 0 ? 255 : 0) : std::min(255, 255 * s / d); break;
    case 5: t = s + d - s * d / 255; break;
    case 6: t = std::max(s, d); break;
    case 7: t = std::min(s, d); break;
    case 8: t = std::abs(s - d); break;
    case 9: t = s + d - 2 * (s * d / 255); break;
    case 10:
      // Example: d = 200 and s = 100 give 143 + 112 * 100 / 255 = 143 + 43 = 186.
      t = d < 128 ? 2 * d * s / 255 : d == 128 ? s : 2 * d - 257 + (512 - 2 * d) * s / 255;
      break;
    // s is at most 255, so the divisor is at least 1. d = 100 with s = 128 gives 200.
    case 11: t = std::min(256 * d / (256 - s), 255); break;
    case 12: t = std::max(255 - 256 * (255 - d) / (s + 1), 0); break;
    // This can be negative, for example s = d = 0; the final clamp brings it to 0.
    case 13: t = s + d - 255; break;
    case 14:
      t = s < 128 ? 2 * s * d / 255 : s == 128 ? d : 2 * s - 257 + (512 - 2 * s) * d / 255;
      break;
    case 15: t = soft_light(s, d); break;
    case 16:
      if (s == 0) {
        t = 0;
      } else if (s < 128) {
        // Example: s = 64 and d = 128 give 255 / 128 = 1.
        t = std::max(0, (510 * s - 65025 + 255 * d) / (2 * s));  // truncates toward zero
      } else if (s < 255) {
        // Here s is below 255, so 510 - 2 * s is at least 2.
        t = std::min(255, 255 * d / (510 - 2 * s));
      } else {
        t = 255;
      }
      break;
    case 17: t = 2 * s + d - 256; break;
    case 18: t = s > 127 ? std::max(2 * s - 255, d) : std::min(2 * s, d); break;
    default: t = d; break;
  }
  // Every table entry is a byte; the formulas above stay within it except the clamped
  // ones (13, 17) and the soft light clamp done above.
  return static_cast<std::uint8_t>(clamp_byte(t));
}

const BlendTables& blend_tables() {
  // The tables are large (the mode tables alone take 1 MiB), so they live on the heap and are
  // built on the first call.
  static const std::unique_ptr<BlendTables> tables = make_tables();
  return *tables;
}

// Forces construction now, instead of at the first blend that looks up a table.
void build_blend_tables() { (void)blend_tables(); }

void build_rule_weights(RuleWeights& out, int progress, int sharpness, int alpha) {
  const int n = std::clamp(progress, 0, 256);
  const int c = std::clamp(sharpness, 0, 256);
  const int a = std::clamp(alpha, 0, 256);
  out.entry[0] = 0;
  for (int v = 0; v < 256; ++v) {
    int w;
    if (c == 256) {
      // A hard threshold: with n = 64, rule values 192 and above get 256 and the rest get 0.
      w = v >= 256 - n ? 256 : 0;
    } else {
      // A ramp. With c = 128 and n = 128 this is 64v - 8064: v = 126 gives w = 1, and v = 130
      // reaches the cap of 256. Smaller v gives w below 1, even negative.
      w = std::min(255, ((v * c) >> 1) + n * ((c >> 1) + 1) - 128 * c) + 1;
    }
    // a = 256 keeps w; a = 128 halves it.
    out.entry[static_cast<std::size_t>(v) + 1] = (w * a) >> 8;  // arithmetic shift
  }
}

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = read_features();
  return features;
}

int render_worker_count(int max_threads, int processors) {
  // A processor count below 1 counts as 1. Example: 8 threads on 4 processors give 4; a
  // max_threads of 0 becomes 1.
  const int n = std::min(max_threads, std::max(1, processors));
  return std::clamp(n, 1, kMaxRenderWorkers);
}

const Routines& select_routines(bool simd_switch1, bool simd_switch2) {
  const CpuFeatures& f = cpu_features();
  // When the variable is unset the string is empty, and nothing is disabled.
  const std::string env = platform::getenv("TR_DISABLE_SIMD").value_or("");
  const std::string_view off = env;
  // Substring tests: "1" exactly, or any text containing "all" or "sse2", turns off every SIMD
  // set.
  const bool all_off = off == "1" || off.find("all") != std::string_view::npos ||
                       off.find("sse2") != std::string_view::npos;
  // SIMD is used only when a caller switch is on and the processor has the matching feature.
  const bool extended = (f.sse && simd_switch1) || (f.sse2 && simd_switch2);
  if (!extended || all_off) return scalar_routines();
  // A value naming only "avx2" skips AVX2 and falls through to SSE2.
  if (off.find("avx2") == std::string_view::npos) {
    if (const Routines* r = avx2_routines()) return *r;
  }
  if (const Routines* r = sse2_routines()) return *r;
  return scalar_routines();
}

BlendKernel blend_kernel(const Routines& set, int job_kind, int blend_mode, int alpha) {
  if (job_kind < kJobOpaque || job_kind > kJobAlphaRule) return &skip_row;
  if (blend_mode < 0 || blend_mode >= kBlendModeCount) return &skip_row;
  const int a = std::clamp(alpha, 0, 256);
  // Each mode has two slots. The second is used only at full alpha, because a >> 8 is 1 only for a
  // = 256; alpha-rule jobs always take the first. Example: mode 3 in a non-rule job gives slot 7
  // at alpha 256 and slot 6 at alpha 200.
  const int entry = blend_mode * 2 + (job_kind == kJobAlphaRule ? 0 : a >> 8);
  BlendKernel k = set.blend[static_cast<std::size_t>(job_kind - kJobOpaque)]
                           [static_cast<std::size_t>(entry)];
  // An empty slot also yields the no-op kernel.
  return k ? k : &skip_row;
}

}  // namespace tr::graphics::kernels
