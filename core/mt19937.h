#pragma once
// The engine's own Mersenne Twister (MT19937: 624 words, initialisation multiplier
// 1812433253). Scripts draw their random numbers from it; its sequence is part of the
// engine's behaviour, so it is written out here rather than taken from a library.

#include <array>
#include <cstdint>

namespace tr {

class Mt19937 {
 public:
  explicit Mt19937(std::uint32_t seed = 5489u) { seed_with(seed); }

  void seed_with(std::uint32_t seed) {
    mt_[0] = seed;
    for (index_ = 1; index_ < kN; ++index_) {
      mt_[index_] = 1812433253u * (mt_[index_ - 1] ^ (mt_[index_ - 1] >> 30)) + static_cast<std::uint32_t>(index_);
    }
  }

  /// Next 32-bit output.
  std::uint32_t next() {
    if (index_ >= kN) twist();
    std::uint32_t y = mt_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

 private:
  static constexpr int kN = 624, kM = 397;
  void twist() {
    for (int i = 0; i < kN; ++i) {
      std::uint32_t y = (mt_[i] & 0x80000000u) | (mt_[(i + 1) % kN] & 0x7FFFFFFFu);
      mt_[i] = mt_[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    index_ = 0;
  }
  std::array<std::uint32_t, kN> mt_{};
  int index_ = kN;
};

}  // namespace tr
