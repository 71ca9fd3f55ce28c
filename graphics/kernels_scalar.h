/*
 * Declares the non-blend scalar routines so the SIMD sets can finish the bytes left over after
 * their vector loops, as the AVX2 fill32 and cross_fade do. Every routine takes n as a byte count,
 * and the pixel routines step 4 bytes at a time.
 */
#pragma once
// The scalar routines that are not blend kernels, for the SIMD sets to finish rows with.

#include <cstddef>
#include <cstdint>

namespace tr::graphics::kernels::scalar {

void zero(std::uint8_t* dst, std::size_t n);
void fill_byte(std::uint8_t* dst, std::size_t n, std::uint8_t v);
void fill32(std::uint8_t* dst, std::size_t n, std::uint32_t v);
void copy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
void cross_fade(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, int w,
                std::size_t n);
// offset is the byte distance from src to the row below, and both rows are read over 2n bytes.
void box_average(std::uint8_t* dst, const std::uint8_t* src, std::size_t offset, std::size_t n);
void over(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
void over_alpha(std::uint8_t* dst, const std::uint8_t* src, int alpha, std::size_t n);
void over_scaled_dst(std::uint8_t* dst, const std::uint8_t* src, int alpha, std::size_t n);
void over_two_factor(std::uint8_t* dst, const std::uint8_t* src, int alpha, int beta,
                     std::size_t n);

}  // namespace tr::graphics::kernels::scalar
