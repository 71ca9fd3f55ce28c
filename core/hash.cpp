/*
 * Implements the two hashes declared in core/hash.h. murmur2 mixes the input four bytes at a time
 * into a state seeded with seed xor size, folds in the one to three bytes left over, then ends
 * with a final mixing step. crc32 looks up each byte in a 256-entry table that is built at compile
 * time.
 */
#include "core/hash.h"

#include <array>
#include <cstring>

namespace tr {

std::uint32_t murmur2(const void* data, std::size_t size, std::uint32_t seed) {
  constexpr std::uint32_t m = 0x5BD1E995u;
  constexpr int r = 24;
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t h = seed ^ static_cast<std::uint32_t>(size);
  while (size >= 4) {
    // Bytes are assembled little-endian whatever the host's byte order, so the same input gives
    // the same hash on every platform.
    std::uint32_t k = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    size -= 4;
  }
  // Only the one to three trailing bytes reach here; with none left the switch does nothing,
  // including the multiply in case 1.
  switch (size) {
    case 3: h ^= std::uint32_t(p[2]) << 16; [[fallthrough]];
    case 2: h ^= std::uint32_t(p[1]) << 8; [[fallthrough]];
    case 1: h ^= p[0]; h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

namespace {
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kCrcTable = makeCrcTable();
}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Inverting on entry and on exit lets an earlier result be passed back as crc to continue over
  // more data, while crc 0 starts a fresh checksum.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace tr
