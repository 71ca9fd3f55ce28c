#pragma once
// Pixel kernels: every software pixel operation of the engine works on one row of
// 32-bit pixels (bytes B, G, R, A, not premultiplied) through the routines declared here.
// A routine never sees rectangles; composition calls it once per row with row start
// pointers and a byte count (width * 4 for pixel routines).
//
// Three implementation sets exist: the scalar set, which is the definition of every
// result, and SSE2 and AVX2 sets that override the entries they speed up and give the
// same bytes. `select_routines` picks one at start-up; the environment variable
// TR_DISABLE_SIMD switches SIMD off ("1" or "all": scalar set; "avx2": no AVX2).

#include <array>
#include <cstddef>
#include <cstdint>

namespace tr::graphics::kernels {

// ---------------------------------------------------------------------------------------
// Composition job kinds and blend modes

/// Job kinds of a composition band.
enum JobKind : int {
  kJobOpaque = 101,     // opaque source
  kJobOpaqueRule = 102, // opaque source through a rule layer
  kJobAlpha = 103,      // source with its own alpha
  kJobAlphaRule = 104,  // source with its own alpha through a rule layer
};

/// Blend modes 0..18 have kernels; any other value draws nothing (see `blend_kernel`).
constexpr int kBlendModeCount = 19;
/// Slots per job kind in the blend-kernel table: two per blend mode 0..19 (mode 19's
/// pair stays empty).
constexpr int kBlendSlotsPerKind = 40;

// ---------------------------------------------------------------------------------------
// Rule weights

/// Weights of a rule transition, indexed by the rule pixel's B byte: entry[v + 1] is the
/// weight of B = v (entry 0 is unused). A weight <= 1 leaves the destination unchanged;
/// otherwise the weight is at most 256.
struct RuleWeights {
  std::array<std::int32_t, 257> entry{};
  std::int32_t of(std::uint8_t v) const { return entry[static_cast<std::size_t>(v) + 1]; }
};

/// Fills `out` from rule progress N (0..256), rule sharpness c (0..256) and the layer
/// alpha (0..256). c = 256: a hard threshold at 256 - N; otherwise
/// min(255, ((v * c) >> 1) + N * ((c >> 1) + 1) - 128 * c) + 1; then (w * alpha) >> 8.
void build_rule_weights(RuleWeights& out, int progress, int sharpness, int alpha);

// ---------------------------------------------------------------------------------------
// Row kernels of composition

/// Per-band arguments of a blend kernel.
struct BlendArgs {
  std::int32_t alpha = 256;              // kinds 101 and 103: constant alpha 0..256
  const RuleWeights* weights = nullptr;  // kinds 102 and 104: the rule weights (alpha folded in)
};

/// One row of a composition band: `bytes` = width * 4. `rule` is the rule layer's row
/// (kinds 102 and 104; ignored by 101 and 103 and may be null there).
using BlendKernel = void (*)(std::uint8_t* dst, const std::uint8_t* src,
                             const std::uint8_t* rule, const BlendArgs& args,
                             std::size_t bytes);

// ---------------------------------------------------------------------------------------
// The routine table

using ZeroFn = void (*)(std::uint8_t* dst, std::size_t n);
using FillByteFn = void (*)(std::uint8_t* dst, std::size_t n, std::uint8_t v);
using Fill32Fn = void (*)(std::uint8_t* dst, std::size_t n, std::uint32_t v);
using RowFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
using RowAlphaFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int alpha,
                            std::size_t n);
using RowRuleFn = void (*)(std::uint8_t* dst, const std::uint8_t* src,
                           const std::uint8_t* rule, const RuleWeights& weights,
                           std::size_t n);
using CrossFadeFn = void (*)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                             int w, std::size_t n);
using BoxAverageFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t offset,
                              std::size_t n);
using RowTwoFactorFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int alpha,
                                int beta, std::size_t n);

/// One implementation set. Slot numbers of the engine's routine table are given in the
/// comments; byte counts n of pixel routines are multiples of 4.
struct Routines {
  const char* name;                 // "scalar", "sse2", "avx2"
  ZeroFn zero;                      // 0: n bytes set to 0
  FillByteFn fill_byte;             // 1: n bytes set to v
  Fill32Fn fill32;                  // 2: n bytes filled with the 32-bit value v
  RowFn copy;                       // 3: n bytes copied (no overlap)
  RowAlphaFn normal_alpha;          // 4: opaque row, constant alpha 0..255, all four bytes
  RowFn normal_src_alpha;           // 5: source A, all four bytes
  RowAlphaFn normal_src_alpha_scaled;  // 6: source A scaled by alpha, all four bytes
  RowRuleFn normal_rule;            // 7: opaque row through the rule weights
  CrossFadeFn cross_fade;           // 8: dst = a + (((b - a) * w) >> 8), w 0..256, any n
  RowFn add;                        // 9: saturating add, every byte
  RowAlphaFn add_alpha;             // 10: add with constant alpha
  RowFn add_src_alpha;              // 11: add using source A
  RowAlphaFn add_src_alpha_scaled;  // 12: add using source A scaled by alpha
  RowFn subtract;                   // 13: mode 2 at full alpha
  RowFn multiply;                   // 14: mode 3 at full alpha
  RowFn screen;                     // 15: mode 5 at full alpha
  RowAlphaFn screen_alpha;          // 16: screen with constant alpha
  RowFn lighten;                    // 17: mode 6 at full alpha
  RowFn darken;                     // 18: mode 7 at full alpha
  RowFn linear_burn;                // 19: mode 13 at full alpha
  RowFn linear_light;               // 20: mode 17 at full alpha
  BoxAverageFn box_average;         // 21: n output bytes; src row and the row `offset` bytes below
  RowFn over;                       // 22: source-over onto a destination with its own alpha
  RowAlphaFn over_alpha;            // 23: the same with constant alpha
  RowAlphaFn over_scaled_dst;       // 24: destination alpha scaled by alpha, then slot 22
  RowTwoFactorFn over_two_factor;   // 25: destination alpha scaled by alpha, then slot 23 with beta
  /// Blend-kernel table: block (kind - 101), entry mode * 2 + (alpha >> 8).
  std::array<std::array<BlendKernel, kBlendSlotsPerKind>, 4> blend;
};

/// The scalar set (always present; the definition of every result).
const Routines& scalar_routines();
/// The SSE2 and AVX2 sets; null when not built or the processor lacks the feature.
const Routines* sse2_routines();
const Routines* avx2_routines();

/// Chooses the set for this run: a SIMD set when (SSE and switch 1) or (SSE2 and switch 2),
/// the widest one the processor supports, unless TR_DISABLE_SIMD says otherwise.
const Routines& select_routines(bool simd_switch1, bool simd_switch2);

/// The kernel for a band. Kinds 101, 102, 103: entry mode * 2 + (alpha >> 8); kind 104:
/// entry mode * 2. Blend modes above 18 and unknown kinds get a kernel that leaves the
/// destination unchanged (the layer is not drawn). `alpha` is clamped to 0..256.
BlendKernel blend_kernel(const Routines& set, int job_kind, int blend_mode, int alpha);

// ---------------------------------------------------------------------------------------
// Lookup tables (process-wide constants, built once, read-only afterwards)

struct BlendTables {
  /// Row c, column k + 255 (k = -255..256): (k * c) / 256, truncated toward zero.
  std::int16_t s256[257][512];
  /// Row c, column k + 255: (k * c) / 255, truncated toward zero.
  std::int16_t s255[257][512];
  /// Row c, column i: floor(i * c / 255).
  std::uint8_t product[256][256];
  /// Row c, column i: floor(256 * i / c); row 0 is all 0 (a pixel of new alpha 0).
  std::uint16_t reciprocal[256][256];
  /// Index i: min(i, 255).
  std::uint8_t saturating_sum[511];
  /// Index i: max(i - 255, 0).
  std::uint8_t clipped_difference[511];
  /// Blend modes 3..18: mode[m - 3][s][d] = T(s, d), s the source byte, d the destination.
  std::uint8_t mode[16][256][256];
};

/// Builds the tables on first use (thread-safe) and returns them.
const BlendTables& blend_tables();
/// Start-up hook: builds the tables now so that no band pays for it later.
void build_blend_tables();

/// T(s, d) of blend modes 0..18 computed from the formulas (tables are built from it).
std::uint8_t blend_function(int mode, int s, int d);

// ---------------------------------------------------------------------------------------
// Processor features and render workers

struct CpuFeatures {
  bool mmx = false, sse = false, sse2 = false, sse3 = false, ssse3 = false;
  bool sse41 = false, sse42 = false, amd3dnow = false, amd3dnow_ext = false;
  bool sse4a = false, xop = false, avx2 = false;
};
/// Reads the processor features once (all false on a processor without CPUID).
const CpuFeatures& cpu_features();

/// Most render workers that exist.
constexpr int kMaxRenderWorkers = 64;
/// Render worker count = min(maximum, max(1, processors)), at most 64. `max_threads` is
/// the settings value (1 when the multi-thread switch is off, default 4).
int render_worker_count(int max_threads, int processors);

}  // namespace tr::graphics::kernels
