#pragma once
// Per-build values shared by the engine and the tools (trcom, trpack). Change them
// together for a new product build: packs and compiled scripts made with one set cannot
// be read with another.

#include <array>
#include <cstdint>
#include <utility>

namespace tr::build {

/// Identification string of this build; its CRC-32 (most significant byte first) is the
/// 4-byte key that scrambles compiled script bodies.
inline constexpr char kIdentification[10] = "TAVREN-01";  // 9 characters

/// The sixteen pairwise swaps that turn the identity into the 256-entry byte permutation
/// used to encode name lengths in pack files.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 16> kNameLengthSwaps = {{
    {1, 200}, {2, 77}, {3, 154}, {5, 31}, {7, 128}, {9, 250}, {11, 64}, {13, 99},
    {17, 180}, {19, 42}, {23, 211}, {29, 140}, {37, 115}, {41, 233}, {43, 88}, {47, 170},
}};

/// The permutation built from the swaps.
constexpr std::array<std::uint8_t, 256> name_length_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (auto [a, b] : kNameLengthSwaps) {
    std::uint8_t tmp = t[a];
    t[a] = t[b];
    t[b] = tmp;
  }
  return t;
}

/// Maker and game names of the save folder ("%s_SaveData\\%s\\save\\").
inline constexpr char kMakerName[] = "VORLACK";
inline constexpr char kGameName[] = "pelloravin";

}  // namespace tr::build
