#pragma once
// The compiler link's shared layout, used by the engine and by trcom.
//
// Link block (little-endian, created by the engine):
//   0  u32  compiler: 1 = the file count and data size are valid
//   4  u32  engine:   1 = the data mapping exists and may be filled
//   12 u8   compiler: result, 1 = run the game
//   16 u32  compiler: number of files
//   20 u32  compiler: data size in bytes (0 means 16)
//   128 u32 engine:   the engine's version number
//   132 text engine, then compiler: the base folder (NUL-terminated)
// Data mapping: per file u32 name length N (terminator included), N bytes of name,
// u32 data length S, S bytes of data.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tr::devsupport::link {

constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kReady = 0;
constexpr std::size_t kDataCreated = 4;
constexpr std::size_t kResult = 12;
constexpr std::size_t kFileCount = 16;
constexpr std::size_t kDataSize = 20;
constexpr std::size_t kVersion = 128;
constexpr std::size_t kBaseFolder = 132;
constexpr std::uint32_t kEngineVersion = 481;

/// Where the compiler sits under the game folder, and the argument it is started with.
constexpr std::string_view kCompilerPath = "system/TRCom/trcom";
constexpr std::string_view kCompilerArgument = "tr";

/// The two shared-memory names for a game folder (as the engine writes it, ending in
/// '/'): the design's names with a hash of the folder, so that two games never meet.
struct Names {
  std::string block;
  std::string data;
};
inline Names names_for(std::string_view game_folder) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : game_folder) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string suffix(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) suffix[static_cast<std::size_t>(i)] = kHex[h & 15];
  return {"/TavrenCompilerFileMapObject." + suffix, "/TavrenCompilerFileMapObject2." + suffix};
}

inline std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
/// Reads or writes a flag word that the other process polls.
inline std::uint32_t load_flag(const std::uint8_t* p) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(p), __ATOMIC_ACQUIRE);
}
inline void store_flag(std::uint8_t* p, std::uint32_t v) {
  __atomic_store_n(reinterpret_cast<std::uint32_t*>(p), v, __ATOMIC_RELEASE);
}

}  // namespace tr::devsupport::link
