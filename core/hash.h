#pragma once
// Hashes shared by the whole engine: MurmurHash2 (32-bit) for names and content checks,
// and the reflected CRC-32 used by repair blocks and the script key.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tr {

/// MurmurHash2, 32-bit, multiplier 0x5BD1E995, shift 24, with the given seed.
std::uint32_t murmur2(const void* data, std::size_t size, std::uint32_t seed);

/// `name_hash`: MurmurHash2 with seed 0 (labels, pack entry names, content checks).
inline std::uint32_t name_hash(const void* data, std::size_t size) { return murmur2(data, size, 0); }
inline std::uint32_t name_hash(std::string_view s) { return murmur2(s.data(), s.size(), 0); }

/// Hash of a named-tree node: MurmurHash2 seeded with the name length, kept to 31 bits.
/// Bit 31 is free for the "group / layer set" mark.
inline std::uint32_t tree_name_hash(std::string_view s) {
  return murmur2(s.data(), s.size(), static_cast<std::uint32_t>(s.size())) & 0x7FFFFFFFu;
}

/// CRC-32, reflected, polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace tr
