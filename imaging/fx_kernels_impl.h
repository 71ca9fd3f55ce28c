#pragma once
// Row routines behind the image command's kernels (imaging/fx_kernels.h). The public
// kernels walk rectangles and hand rows to one of these sets: the scalar set defines every
// result, the SSE2 and AVX2 sets override the rows they speed up and give the same bytes.

#include <cstddef>
#include <cstdint>

namespace tr::graphics::kernels {
struct Routines;
}

namespace tr::imaging::fx {

using u8 = std::uint8_t;

/// Offset added before truncating sum * (1 / count) in double precision. Sums stay below
/// 2^26 and counts below 2^19, so the product is within 2^-25 of sum / count; a quotient
/// that is not whole lies at least 2^-19 below the next integer. Adding 2^-21 lifts whole
/// quotients over their rounding error without reaching the next integer otherwise, so the
/// truncated result is exactly the integer division.
constexpr double kQuotientLift = 1.0 / (1 << 21);

struct RowSet {
  const char* name;  // "scalar", "sse2", "avx2"
  // Colour filters on `pixels` pixels; alpha is copied from the source.
  void (*brightness)(u8* dst, const u8* src, std::size_t pixels, int a);
  /// a is 0..256.
  void (*saturation)(u8* dst, const u8* src, std::size_t pixels, int a);
  void (*negative)(u8* dst, const u8* src, std::size_t pixels);
  void (*sepia)(u8* dst, const u8* src, std::size_t pixels);
  /// In place; a is 0..256.
  void (*threshold)(u8* row, std::size_t pixels, int a);

  // Box-blur pieces. "Lanes" are 32-bit sums, four per pixel (B, G, R, A).
  /// lanes = the pixels' bytes widened.
  void (*widen)(std::uint32_t* lanes, const u8* src, std::size_t pixels);
  /// sums += entering - leaving, lane by lane; either row may be null (nothing added or
  /// taken away).
  void (*column_update)(std::uint32_t* sums, const u8* entering, const u8* leaving,
                        std::size_t pixels);
  /// dst = sums / count (integer division), every lane.
  void (*column_average)(u8* dst, const std::uint32_t* sums, std::size_t pixels,
                         std::uint32_t count);
  /// Horizontal running sums over the lanes of one row: dst pixel x = the sum of lanes
  /// x - radius .. x + radius (clipped to 0 .. pixels - 1) divided by (their number *
  /// count_y), integer division.
  void (*running_average)(u8* dst, const std::uint32_t* lanes, std::size_t pixels, int radius,
                          std::uint32_t count_y);
  /// dst's A bytes become src's.
  void (*copy_alpha)(u8* dst, const u8* src, std::size_t pixels);

  // Combinations of two rows of the same length.
  /// Pixels of dst equal to t's become 0, others t's.
  void (*difference)(u8* dst, const u8* t, std::size_t pixels);
  /// Pixels of dst equal to t's stay, others become 0.
  void (*intersection)(u8* dst, const u8* t, std::size_t pixels);
  /// Source-over onto a destination with its own alpha, the same bytes as routine slot 22
  /// (graphics/kernels.h); null where the routine set's own slot is used.
  void (*over)(u8* dst, const u8* src, std::size_t pixels);
};

const RowSet& scalar_rows();
/// Null when not built or when the processor lacks the feature.
const RowSet* sse2_rows();
const RowSet* avx2_rows();

/// The row set matching the chosen composition set (see fx_use_routines).
const RowSet& active_rows();
/// The composition routine set the kernels draw with (slots 8 and 22..25).
const graphics::kernels::Routines& active_routines();

}  // namespace tr::imaging::fx
