#pragma once
// The bytes of saved game state: the save container (a save file, or the bytes of a
// memory slot), the save chunks inside its records, and the serialised forms of a
// variable and of a layer image. Everything here works on byte buffers and plain views,
// so the same code serves the commands, the tests, the fuzz target and the benchmark.
// docs/save-files.md describes the format field by field.
//
// All integers are little-endian. Readers never trust a declared size: every length is
// checked against the bytes that are really there and against the limits below before
// anything is allocated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr::savedata {

// ---- Container -----------------------------------------------------------------------

inline constexpr std::uint32_t kSaveVersion = 481;
inline constexpr std::uint32_t kTableEntries = 1024;
/// Records start behind magic, version, count, table size and the 1024-entry table.
inline constexpr std::size_t kRecordsStart = 16 + 4 * kTableEntries;  // 4112
/// Data numbers 1..1024; 1024 carries the memory image.
inline constexpr int kMaxDno = 1024;
inline constexpr int kMemoryImageDno = 1024;
/// Staged under this number, a block goes into save files but never into memory slots.
inline constexpr int kFileOnlyDno = 1023;
inline constexpr int kSlotCount = 500;
/// A memory slot's buffer is never smaller than this.
inline constexpr std::size_t kMinSlotImage = 51200;

// ---- Chunks --------------------------------------------------------------------------

inline constexpr std::size_t kChunkHeaderSize = 12;
enum ChunkKind : std::uint8_t { kVariableChunk = 0, kLayerChunk = 1, kGroupChunk = 2 };

struct ChunkHeader {
  std::uint8_t kind = 0;
  std::uint8_t flag = 1;        // always 1
  std::uint16_t variable = 0;   // variable number of a variable chunk, else 0
  std::uint32_t packed = 0;     // bytes that follow the header
  std::uint32_t raw = 0;        // payload bytes after decompression
};

// Limits of what a reader accepts before it allocates.
inline constexpr std::uint32_t kMaxDataLength = 40000000;   // variable data bytes
inline constexpr std::uint32_t kMaxStringLength = 4096;     // one string element
inline constexpr std::uint32_t kLayerAreaSize = 1600;       // layer description area
inline constexpr std::int32_t kMaxLayerWidth = 8192;
inline constexpr std::int32_t kMaxLayerHeight = 8192;
/// Largest raw payload of a variable chunk: type, dimension count, eight sizes, data length, data.
inline constexpr std::uint64_t kMaxVariablePayload = 4 + 4 + 4 * 8 + 4 + std::uint64_t{kMaxDataLength};
/// Largest raw payload of a layer chunk.
inline constexpr std::uint64_t kMaxLayerPayload =
    8 + kLayerAreaSize + std::uint64_t{kMaxLayerWidth} * 4 * std::uint64_t{kMaxLayerHeight};
/// Largest slot length accepted from a memory image (a slot holds a container of staged
/// blocks; this is far above anything a game stages).
inline constexpr std::uint64_t kMaxSlotLength = 1ull << 30;

inline std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  put_u32(out.data() + at, v);
}

void write_chunk_header(std::uint8_t* at, const ChunkHeader& h);
/// The header at the start of `bytes`; false when fewer than 12 bytes are there.
bool read_chunk_header(std::span<const std::uint8_t> bytes, ChunkHeader& h);

// ---- Variables -----------------------------------------------------------------------

/// A variable as the serialiser sees it (the script runtime's record, without the
/// runtime's types). Only the vector of the variable's type is read.
struct VariableView {
  std::uint8_t type = 0;  // 1 integer, 2 real, 3 string
  std::uint8_t dim_count = 0;
  const std::uint32_t* sizes = nullptr;  // dim_count sizes
  std::uint64_t count = 0;               // elements in storage
  const std::int64_t* ints = nullptr;
  const double* floats = nullptr;
  const std::string* texts = nullptr;
};

/// Appends the raw payload of a whole variable (`whole`) or of its element `element`
/// (an element outside the storage is written as 0, 0.0 or the empty string).
void serialise_variable(const VariableView& v, bool whole, std::uint64_t element, std::vector<std::uint8_t>& out);

/// What a restore found wrong. The commands turn these into their message numbers.
enum class Fault {
  None,
  BadData,          // 900000: the bytes are not a well-formed payload
  TypeMismatch,     // 102120: a valid type, but not the variable's
  TooLarge,         // 108070: data length above 40000000
  DimensionCount,   // 108080
  DimensionSize,    // 108090
  StringTooLong,    // the "invalid save file" box: a string element above 4096 bytes
  BadLayerRecord,   // 108110
  LayerTooWide,     // the size box and 100010
};

/// A checked variable payload: its type, the element count it carries and the data.
struct VariablePayload {
  std::uint8_t type = 0;
  std::uint32_t dim_count = 0;
  std::array<std::uint32_t, 8> sizes{};
  std::uint64_t elements = 0;
  std::span<const std::uint8_t> data;
};

/// Checks a variable payload against the variable it is restored into (its type, its
/// dimension count and sizes) in the engine's order of checks, and for numbers that the
/// data holds exactly the elements it claims. String elements are checked by
/// `string_elements`.
Fault check_variable_payload(std::span<const std::uint8_t> payload, const VariableView& target, bool whole,
                             VariablePayload& out);

/// Splits the data of a checked string payload into its elements (views into the data).
/// StringTooLong for an element above 4096 bytes, BadData when the data ends early.
Fault string_elements(const VariablePayload& p, std::vector<std::string_view>& out);

// ---- Layer images --------------------------------------------------------------------

/// Appends the raw payload of a layer image: 1600, pixel bytes, the 1600-byte layer area
/// (width at byte 120, height at byte 124, zero elsewhere), then the pixels. `pixels` holds
/// width x 4 x height bytes, or is empty for a layer without pixels (written as zeros).
void serialise_layer(std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
                     std::vector<std::uint8_t>& out);

struct LayerPayload {
  std::int32_t width = 0, height = 0;
  std::span<const std::uint8_t> pixels;  // width x 4 x height bytes
};
/// Checks a layer payload: record size (BadLayerRecord), width limit (LayerTooWide), and
/// that the sizes agree with the pixel bytes that are there (BadLayerRecord).
Fault check_layer_payload(std::span<const std::uint8_t> payload, LayerPayload& out);

// ---- Compression ---------------------------------------------------------------------

/// Appends a chunk (header and compressed payload) to `block`: variable chunks with the
/// Snp codec, layer chunks with deflate level 9. Returns 12 + packed size, or 0 when the
/// compressor failed (the block is then as before).
std::size_t append_chunk(std::vector<std::uint8_t>& block, ChunkKind kind, std::uint16_t variable,
                         std::span<const std::uint8_t> raw);

/// Appends a layer chunk made from a picture directly: the same chunk as serialising the
/// layer and appending it, without building the raw payload (the pixels are deflated
/// straight from `pixels`, which may be null for a layer without pixels). Returns 12 +
/// packed size, or 0 when the compressor failed (the block is then as before).
std::size_t append_layer_chunk(std::vector<std::uint8_t>& block, std::int32_t width, std::int32_t height,
                               const std::uint8_t* pixels);

enum class Inflate { Ok, TooLarge, Failed };
/// Decompresses a chunk's packed bytes into `out` by its kind. TooLarge when the declared
/// raw size is above the kind's limit or cannot come from that many packed bytes (nothing
/// is allocated then); Failed when the codec refuses the data or its output does not have
/// the declared size.
Inflate inflate_chunk(const ChunkHeader& h, std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out);

// ---- Container -----------------------------------------------------------------------

enum class ContainerFault { None, BadMagic /* 108030 */, BadVersion /* 108040 */ };

/// Checks magic and version of a container. A container too short to hold its table is
/// BadMagic: it is not a save container.
ContainerFault check_container(std::span<const std::uint8_t> bytes);
/// Offset of a DNO's record (0 when absent). The container must have passed the check.
std::uint32_t record_offset(std::span<const std::uint8_t> bytes, int dno);
/// The chunk of the record at `offset`: its header and packed bytes. False when the record
/// does not fit in the container.
bool record_chunk(std::span<const std::uint8_t> bytes, std::uint32_t offset, ChunkHeader& h,
                  std::span<const std::uint8_t>& packed);

}  // namespace tr::savedata
