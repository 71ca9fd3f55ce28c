/*
 * Turns variables and layer images into the raw payloads of save chunks, compresses those payloads
 * into chunks appended to a block, and reverses the path on loading. Loading runs in order:
 * container check, record offset from the table, the record's chunk, inflation, then a payload
 * check that returns views into the inflated bytes. Writers append to a caller's vector; on
 * failure they return 0 and cut the vector back to its old size. Readers return a fault code and
 * compare every size taken from the data with the bytes actually present before using it.
 */
#include "savedata/save_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "storage/codecs.h"

namespace tr::savedata {

namespace {

// The first four bytes of every container; check_container compares them before reading the
// version.
constexpr std::uint8_t kMagic[4] = {'T', 'R', 'S', 'D'};

// Reads u32 values from a payload front to back; `ok` turns false (and stays false) when a
// read would pass the end.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool ok = true;
  // Once a read has failed, later reads also return 0, so a caller may read several fields and
  // test `ok` once afterwards.
  std::uint32_t u32() {
    if (!ok || bytes.size() - at < 4) {
      ok = false;
      return 0;
    }
    const std::uint32_t v = get_u32(bytes.data() + at);
    at += 4;
    return v;
  }
  // Never wraps, since `at` only moves past bytes that were there.
  std::size_t left() const { return bytes.size() - at; }
};

void append_bytes(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Element `k` goes out in its type's form: type 1 as the int64's 8 little-endian bytes, type 2 as
// the double's bit pattern in 8 bytes, any other type as a u32 length and the string's bytes. An
// index at or past `count`, or a missing vector, writes that type's zero value.
void append_element(std::vector<std::uint8_t>& out, const VariableView& v, std::uint64_t k) {
  const bool inside = k < v.count;
  switch (v.type) {
    case 1: {
      const std::int64_t x = inside && v.ints ? v.ints[k] : 0;
      std::uint8_t b[8];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) >> (8 * i));
      append_bytes(out, b, 8);
      break;
    }
    case 2: {
      const double d = inside && v.floats ? v.floats[k] : 0.0;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      std::uint8_t b[8];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
      append_bytes(out, b, 8);
      break;
    }
    default: {
      const std::string empty;
      const std::string& s = inside && v.texts ? v.texts[k] : empty;
      append_u32(out, static_cast<std::uint32_t>(s.size()));
      append_bytes(out, s.data(), s.size());
      break;
    }
  }
}

// Record size, pixel bytes and the layer area. Only width and height are ever read back;
// the rest of the area stays zero, so that a save file holds nothing of the engine's
// memory layout.
void write_layer_head(std::uint8_t* p, std::int32_t width, std::int32_t height) {
  // For width 800 and height 600 this is 800 x 4 x 600 = 1920000 bytes, the size
  // check_layer_payload later expects.
  const std::size_t pixel_bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  put_u32(p, kLayerAreaSize);
  put_u32(p + 4, static_cast<std::uint32_t>(pixel_bytes));
  std::memset(p + 8, 0, kLayerAreaSize);
  // The area starts 8 bytes into the record, so these are area bytes 120 and 124, where
  // check_layer_payload reads width and height.
  put_u32(p + 8 + 120, static_cast<std::uint32_t>(width));
  put_u32(p + 8 + 124, static_cast<std::uint32_t>(height));
}

}  // namespace

// Lays out the 12 header bytes: kind, flag, variable number low byte then high byte, then the
// packed and raw sizes as u32.
void write_chunk_header(std::uint8_t* at, const ChunkHeader& h) {
  at[0] = h.kind;
  at[1] = h.flag;
  at[2] = static_cast<std::uint8_t>(h.variable);
  at[3] = static_cast<std::uint8_t>(h.variable >> 8);
  put_u32(at + 4, h.packed);
  put_u32(at + 8, h.raw);
}

bool read_chunk_header(std::span<const std::uint8_t> bytes, ChunkHeader& h) {
  if (bytes.size() < kChunkHeaderSize) return false;
  h.kind = bytes[0];
  h.flag = bytes[1];
  h.variable = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  h.packed = get_u32(bytes.data() + 4);
  h.raw = get_u32(bytes.data() + 8);
  return true;
}

// The payload is type, then dimension count and sizes for a whole variable, then a u32 data
// length, then the data. The length is written as 0 and patched once the data is in, because
// string data has no size known in advance.
void serialise_variable(const VariableView& v, bool whole, std::uint64_t element, std::vector<std::uint8_t>& out) {
  append_u32(out, v.type);
  if (!whole) {
    // A single element goes out as a value of no dimensions, which is what check_variable_payload
    // requires when `whole` is false.
    append_u32(out, 0);
    const std::size_t length_at = out.size();
    append_u32(out, 0);
    append_element(out, v, element);
    put_u32(out.data() + length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
    return;
  }
  append_u32(out, v.dim_count);
  for (int d = 0; d < v.dim_count; ++d) append_u32(out, v.sizes[d]);
  const std::size_t length_at = out.size();
  append_u32(out, 0);
  if (v.type == 1 || v.type == 2) {
    // Numbers go in as one block: the storage is already 8 little-endian bytes an element.
    const std::size_t at = out.size();
    // For a 3 x 4 integer array, count is 12 and the data is 96 bytes.
    out.resize(at + v.count * 8);
    const void* src = v.type == 1 ? static_cast<const void*>(v.ints) : static_cast<const void*>(v.floats);
    if (v.count && src) std::memcpy(out.data() + at, src, v.count * 8);
  } else {
    std::size_t total = 0;
    // Summing the lengths first lets one reserve cover every element, so the vector grows at most
    // once.
    for (std::uint64_t k = 0; k < v.count; ++k) total += 4 + v.texts[k].size();
    out.reserve(out.size() + total);
    for (std::uint64_t k = 0; k < v.count; ++k) append_element(out, v, k);
  }
  put_u32(out.data() + length_at, static_cast<std::uint32_t>(out.size() - length_at - 4));
}

// The first failing check decides the fault, in this order: type, dimension count, data length
// limit, dimension count against the target, each size, then that the data is there. `out.data`
// views `payload`, which must outlive it.
Fault check_variable_payload(std::span<const std::uint8_t> payload, const VariableView& target, bool whole,
                             VariablePayload& out) {
  Reader r{payload};
  const std::uint32_t type = r.u32();
  if (!r.ok) return Fault::BadData;
  out.type = static_cast<std::uint8_t>(type);
  // A type outside 1..3 is malformed data; a valid type that differs from the target's is a type
  // mismatch.
  if (type != target.type) return type < 1 || type > 3 ? Fault::BadData : Fault::TypeMismatch;
  out.dim_count = r.u32();
  // Only 8 sizes fit in `out.sizes`, so a larger count is refused before any size is read.
  if (!r.ok || out.dim_count > 8) return Fault::BadData;
  for (std::uint32_t d = 0; d < out.dim_count; ++d) out.sizes[d] = r.u32();
  const std::uint32_t length = r.u32();
  if (!r.ok) return Fault::BadData;
  // TooLarge is decided before the dimension checks and before the length is compared with the
  // bytes present.
  if (length > kMaxDataLength) return Fault::TooLarge;
  if (whole ? out.dim_count != target.dim_count : out.dim_count > 0) return Fault::DimensionCount;
  out.elements = 1;
  if (whole) {
    for (std::uint32_t d = 0; d < out.dim_count; ++d) {
      if (out.sizes[d] != target.sizes[d]) return Fault::DimensionSize;
      out.elements *= out.sizes[d];
    }
    // A single value is a variable of no dimensions and one element.
  }
  if (length > r.left()) return Fault::BadData;
  out.data = payload.subspan(r.at, length);
  // Numbers must fill exactly 8 bytes per element; for sizes {3, 4} that is 12 elements and 96
  // bytes. String data is checked element by element in string_elements.
  if (out.type != 3 && out.data.size() != out.elements * 8) return Fault::BadData;
  return Fault::None;
}

Fault string_elements(const VariablePayload& p, std::vector<std::string_view>& out) {
  out.clear();
  Reader r{p.data};
  // Every element needs at least its 4-byte length: a count the data cannot hold is bad
  // data before anything is reserved for it.
  if (p.elements > p.data.size() / 4) return Fault::BadData;
  out.reserve(p.elements);
  for (std::uint64_t k = 0; k < p.elements; ++k) {
    const std::uint32_t n = r.u32();
    if (!r.ok) return Fault::BadData;
    if (n > kMaxStringLength) return Fault::StringTooLong;
    if (n > r.left()) return Fault::BadData;
    // The views point into p.data, so they stay valid only while the inflated payload is kept.
    out.emplace_back(reinterpret_cast<const char*>(p.data.data() + r.at), n);
    r.at += n;
  }
  return Fault::None;
}

void serialise_layer(std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
                     std::vector<std::uint8_t>& out) {
  const std::size_t pixel_bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  const std::size_t at = out.size();
  out.resize(at + 8 + kLayerAreaSize + pixel_bytes);
  std::uint8_t* p = out.data() + at;
  write_layer_head(p, width, height);
  if (pixel_bytes) {
    // A null `pixels` with a nonzero size leaves the pixel part zeroed, so the payload always has
    // its full length.
    if (pixels) std::memcpy(p + 8 + kLayerAreaSize, pixels, pixel_bytes);
    else std::memset(p + 8 + kLayerAreaSize, 0, pixel_bytes);
  }
}

Fault check_layer_payload(std::span<const std::uint8_t> payload, LayerPayload& out) {
  Reader r{payload};
  const std::uint32_t record = r.u32();
  const std::uint32_t pixel_bytes = r.u32();
  // Both leading fields are read before `ok` is tested; a payload too short for them fails here as
  // a bad record.
  if (!r.ok || record != kLayerAreaSize || r.left() < kLayerAreaSize) return Fault::BadLayerRecord;
  const std::uint8_t* area = payload.data() + r.at;
  out.width = static_cast<std::int32_t>(get_u32(area + 120));
  out.height = static_cast<std::int32_t>(get_u32(area + 124));
  // Tested before the other size checks, so a too wide layer gets LayerTooWide even when its
  // height is also bad.
  if (out.width > kMaxLayerWidth) return Fault::LayerTooWide;
  if (out.width <= 0 || out.height <= 0 || out.height > kMaxLayerHeight) return Fault::BadLayerRecord;
  const std::uint64_t expected = std::uint64_t(out.width) * 4 * std::uint64_t(out.height);
  // The declared pixel bytes and the bytes behind the area must both equal width x 4 x height; for
  // 800 x 600 that is 1920000, and trailing bytes are refused as well.
  if (pixel_bytes != expected || r.left() - kLayerAreaSize != expected) return Fault::BadLayerRecord;
  out.pixels = payload.subspan(r.at + kLayerAreaSize, expected);
  return Fault::None;
}

std::size_t append_chunk(std::vector<std::uint8_t>& block, ChunkKind kind, std::uint16_t variable,
                         std::span<const std::uint8_t> raw) {
  const std::size_t start = block.size();
  // Output room is the codec's worst-case bound, so one call compresses everything; the block is
  // shrunk to the packed size afterwards.
  const std::size_t bound =
      kind == kLayerChunk ? storage::zlib_compress_bound(raw.size()) : storage::snp_compressed_length(raw.size());
  block.resize(start + kChunkHeaderSize + bound);
  std::size_t packed = bound;
  const int r = kind == kLayerChunk
                    ? storage::zlib_compress2(block.data() + start + kChunkHeaderSize, &packed, raw.data(),
                                              raw.size(), 9)
                    : storage::snp_compress(raw.data(), raw.size(), block.data() + start + kChunkHeaderSize, &packed);
  if (r != 0) {
    block.resize(start);
    return 0;
  }
  block.resize(start + kChunkHeaderSize + packed);
  ChunkHeader h;
  h.kind = kind;
  // Only variable chunks keep a variable number; the flag keeps ChunkHeader's default.
  h.variable = kind == kVariableChunk ? variable : 0;
  h.packed = static_cast<std::uint32_t>(packed);
  h.raw = static_cast<std::uint32_t>(raw.size());
  write_chunk_header(block.data() + start, h);
  return kChunkHeaderSize + packed;
}

std::size_t append_layer_chunk(std::vector<std::uint8_t>& block, std::int32_t width, std::int32_t height,
                               const std::uint8_t* pixels) {
  const std::size_t start = block.size();
  const std::size_t pixel_bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  // Only the 1608-byte head is built in memory; the pixels are fed to deflate where they lie.
  std::vector<std::uint8_t> head(8 + kLayerAreaSize);
  write_layer_head(head.data(), width, height);
  z_stream z{};
  // Failing here returns before the block is touched.
  if (deflateInit(&z, 9) != Z_OK) return 0;
  // Room for the worst case is reserved, not filled: pages are touched only as the
  // compressed bytes arrive, and the block is never moved while it grows.
  block.reserve(start + kChunkHeaderSize + deflateBound(&z, static_cast<uLong>(head.size() + pixel_bytes)));
  block.resize(start + kChunkHeaderSize);
  // A layer without pixels is saved as zero pixels of its size.
  static const std::uint8_t kZeros[65536] = {};
  std::size_t pixels_left = pixel_bytes;
  bool head_given = false;
  constexpr std::size_t kOutPiece = 1 << 18;
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    // Input is given in order: the head once, then the pixels in one piece, or for a null `pixels`
    // in 65536-byte pieces of zeros. An 800 x 600 layer without pixels needs 30 such pieces for
    // its 1920000 bytes.
    if (z.avail_in == 0) {
      if (!head_given) {
        z.next_in = head.data();
        z.avail_in = static_cast<uInt>(head.size());
        head_given = true;
      } else if (pixels_left > 0) {
        const std::size_t n = pixels ? pixels_left : std::min(pixels_left, sizeof kZeros);
        z.next_in = const_cast<std::uint8_t*>(pixels ? pixels + (pixel_bytes - pixels_left) : kZeros);
        z.avail_in = static_cast<uInt>(n);
        pixels_left -= n;
      }
    }
    // Z_FINISH is requested only after the last input has been given and fully consumed.
    const int flush = z.avail_in == 0 && head_given && pixels_left == 0 ? Z_FINISH : Z_NO_FLUSH;
    const std::size_t at = block.size();
    // Each round offers deflate at least 256 KiB of output, or more where reserved capacity
    // remains, up to 1 GiB. next_out is taken from block.data() every round.
    const std::size_t piece = std::max(kOutPiece, std::min<std::size_t>(block.capacity() - at, 1u << 30));
    block.resize(at + piece);
    z.next_out = block.data() + at;
    z.avail_out = static_cast<uInt>(piece);
    r = deflate(&z, flush);
    // The unused tail of the piece is cut off, so the block holds exactly the compressed bytes so
    // far.
    block.resize(block.size() - z.avail_out);
    // Z_BUF_ERROR means no progress was possible this round and the loop continues; any other
    // error ends it, and the block is cut back below.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) break;
  }
  deflateEnd(&z);
  if (r != Z_STREAM_END) {
    block.resize(start);
    return 0;
  }
  ChunkHeader h;
  h.kind = kLayerChunk;
  h.packed = static_cast<std::uint32_t>(block.size() - start - kChunkHeaderSize);
  // The raw size serialise_layer would produce: 8 + 1600 + pixel bytes, 1921608 for 800 x 600.
  h.raw = static_cast<std::uint32_t>(8 + kLayerAreaSize + pixel_bytes);
  write_chunk_header(block.data() + start, h);
  return block.size() - start;
}

Inflate inflate_chunk(const ChunkHeader& h, std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out) {
  // `out` is resized, not cleared first: a caller that loads again and again keeps one
  // buffer, which is then neither reallocated nor filled with zeros before the codec
  // overwrites it.
  if (h.kind == kLayerChunk) {
    // Deflate cannot expand data more than about 1032 times.
    if (h.raw > kMaxLayerPayload || h.raw > std::uint64_t(packed.size()) * 1032 + 64) {
      // Reached, for example, when 1000 packed bytes declare more than 1000 x 1032 + 64 = 1032064
      // raw bytes.
      out.clear();
      return Inflate::TooLarge;
    }
    out.resize(h.raw);
    std::size_t n = out.size();
    if (storage::zlib_uncompress(out.data(), &n, packed.data(), packed.size()) != 0 || n != h.raw) {
      out.clear();
      return Inflate::Failed;
    }
    return Inflate::Ok;
  }
  if (h.raw > kMaxVariablePayload) {
    out.clear();
    return Inflate::TooLarge;
  }
  // The Snp stream states its length in front: it must be the declared raw size.
  std::size_t declared = 0;
  // Comparing the stream's own length first means `out` is sized only for a stream that agrees
  // with the header.
  if (storage::snp_uncompressed_length(packed.data(), packed.size(), &declared) != 0 || declared != h.raw) {
    out.clear();
    return Inflate::Failed;
  }
  out.resize(h.raw);
  std::size_t n = out.size();
  if (storage::snp_uncompress(packed.data(), packed.size(), out.data(), &n) != 0 || n != h.raw) {
    out.clear();
    return Inflate::Failed;
  }
  return Inflate::Ok;
}

// A buffer shorter than 8 bytes or with other first bytes is BadMagic before the version is read.
ContainerFault check_container(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0) return ContainerFault::BadMagic;
  if (get_u32(bytes.data() + 4) != kSaveVersion) return ContainerFault::BadVersion;
  // The version is checked before the full length, so a short container with another version
  // reports BadVersion.
  if (bytes.size() < kRecordsStart) return ContainerFault::BadMagic;
  return ContainerFault::None;
}

std::uint32_t record_offset(std::span<const std::uint8_t> bytes, int dno) {
  if (dno < 1 || dno > kMaxDno || bytes.size() < kRecordsStart) return 0;
  // The table entry for DNO n sits at byte 12 + 4n: DNO 1 at 16, DNO 1024 at 4108, the last four
  // bytes before the records. A zero entry means no record.
  return get_u32(bytes.data() + 12 + 4 * static_cast<std::size_t>(dno));
}

bool record_chunk(std::span<const std::uint8_t> bytes, std::uint32_t offset, ChunkHeader& h,
                  std::span<const std::uint8_t>& packed) {
  // A record is 4 bytes then the chunk header, so 16 bytes must lie at `offset`; testing `offset`
  // against the size first keeps the subtraction from wrapping.
  if (offset < kRecordsStart || offset > bytes.size() || bytes.size() - offset < 4 + kChunkHeaderSize) return false;
  read_chunk_header(bytes.subspan(offset + 4), h);
  const std::size_t at = offset + 4 + kChunkHeaderSize;
  // The packed size comes from the file and must fit in the bytes left after the header.
  if (h.packed > bytes.size() - at) return false;
  packed = bytes.subspan(at, h.packed);
  return true;
}

}  // namespace tr::savedata
