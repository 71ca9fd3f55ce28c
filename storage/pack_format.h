#pragma once
// The pack file format, shared by the engine and the pack tool: header, entry records,
// recovery records (block checksums and XOR parity), the appended-data header and the
// resource trailer of a program file. All integers are little-endian.
//
//   0   4   magic "TPF\0"
//   4   u32 version (read: 234 and above; written: 481)
//   8   u32 entry count
//   12  u32 entry-table size in bytes
//   16  16  reserved (zero)
//   32  ..  entry table, then entry data (stored bytes, each followed by its optional
//           recovery record)

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tr::storage::pack {

inline constexpr char kMagic[4] = {'T', 'P', 'F', '\0'};
inline constexpr std::uint32_t kVersion = 481;     // what we write
inline constexpr std::uint32_t kMinVersion = 234;  // oldest layout we read
inline constexpr std::uint32_t kOldVersion = 481;  // always accepted
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kEntryFixedSize = 27;  // entry record without its name
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kBlockSize = 1024;     // repair block and parity length
inline constexpr std::uint32_t kMaxPacks = 100;
inline constexpr std::uint32_t kMaxEntries = 100000;

enum Compression : std::uint8_t { kRaw = 0, kDeflate = 1 };

/// Little-endian readers and writers (unaligned-safe).
std::uint16_t get16(const std::uint8_t* p);
std::uint32_t get32(const std::uint8_t* p);
std::uint64_t get64(const std::uint8_t* p);
void put16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put64(std::vector<std::uint8_t>& out, std::uint64_t v);
void set32(std::uint8_t* p, std::uint32_t v);

/// Name length coding through the per-build table: L = table[255 - stored].
std::size_t decode_name_length(std::uint8_t stored);
std::uint8_t encode_name_length(std::size_t length);

struct Header {
  std::uint32_t version = kVersion;
  std::uint32_t entry_count = 0;
  std::uint32_t table_size = 0;
};
/// Parses the first 32 bytes; nothing when the magic is not "TPF\0".
std::optional<Header> parse_header(std::span<const std::uint8_t> bytes);
void write_header(std::vector<std::uint8_t>& out, const Header& h);
/// A version the engine reads with this layout: 234 and above, or 481.
inline bool version_supported(std::uint32_t v) { return v >= kMinVersion || v == kOldVersion; }

/// One entry record, decoded.
struct Entry {
  std::uint32_t name_hash = 0;
  std::string name;              // decoded (not inverted)
  std::uint8_t type = 0;
  std::uint8_t compression = kRaw;
  std::uint32_t size = 0;        // after decompression
  std::uint32_t stored_size = 0;
  std::uint64_t offset = 0;      // of the stored bytes, from the pack base
  std::uint32_t data_hash = 0;   // name_hash of the stored bytes
  std::uint32_t record_start = 0;  // offset of the record within the table
};

/// Reads the entry record at `pos` of `table`; advances `pos`. False when the record
/// runs past the end of the table.
bool parse_entry(std::span<const std::uint8_t> table, std::size_t& pos, Entry& out);
/// Appends an entry record (name hash and inversion done here from `e.name`; the name
/// must be at most 255 bytes).
void append_entry(std::vector<std::uint8_t>& table, const Entry& e);
/// Size of an entry record with a name of `name_length` bytes.
inline std::size_t entry_record_size(std::size_t name_length) { return kEntryFixedSize + name_length; }

// ---- Recovery records ----

/// Builds the recovery record of `data`: P = 1024, N = ceil(size / 1024) blocks, N low
/// halves of the blocks' CRC-32, and the XOR of all blocks (zero beyond the data).
std::vector<std::uint8_t> make_recovery_record(std::span<const std::uint8_t> data);

/// The repair of damaged data from a parsed record. `parity` must hold 1024 bytes.
/// Changes `data` in place; returns true when the result matches `expected_hash`.
bool repair_blocks(std::span<std::uint8_t> data, std::span<const std::uint16_t> checksums,
                   std::span<const std::uint8_t> parity, std::uint32_t expected_hash);

/// A read-only file with exact reads; the stream the entry reader and the repair share.
class InFile {
 public:
  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  bool open(const std::string& native_path);
  void close();
  bool is_open() const { return file_.is_open(); }
  std::uint64_t size() const { return size_; }
  std::uint64_t tell() const { return pos_; }
  bool seek(std::uint64_t pos);
  /// Reads exactly `n` bytes or fails (the position is then unspecified).
  bool read(void* dst, std::size_t n);
  /// Bytes from the position to the end of the file.
  std::uint64_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }

 private:
  platform::InputFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

/// Result of `verify_and_repair`.
enum RepairResult : std::int8_t { kIntact = 0, kRepaired = 1, kBeyondRepair = -1 };

/// `verify_and_repair`: checks `data` against `expected_hash`; when it differs, reads the
/// recovery record from `stream` (standing just behind the stored bytes) and repairs in
/// memory. `name` (CP932) goes to the debug log.
std::int8_t verify_and_repair(InFile& stream, std::uint8_t* data, std::size_t size, std::uint32_t expected_hash,
                              std::string_view name);

/// Outcome of reading one entry's data.
enum class ReadStatus {
  Ok,              // intact
  Repaired,        // damaged and mended in memory from its recovery record
  Damaged,         // damaged beyond repair, or its bytes run past the end of the file
  BadCompression,  // a compression code other than 0 and 1
  NoMemory,        // the data (or the packed data) cannot be allocated
  InflateSpace,    // inflate ran out of output space: the declared size is too small
  InflateFailed,   // inflate failed for another reason
};

/// The fields of an entry record that locate and check its data.
struct EntryData {
  std::uint8_t compression = kRaw;
  std::uint32_t size = 0;
  std::uint32_t stored_size = 0;
  std::uint64_t offset = 0;
  std::uint32_t data_hash = 0;
};
/// The 21 bytes from the compression byte on.
EntryData parse_entry_data(const std::uint8_t* p);

/// Reads, checks, repairs and inflates one entry from a pack whose base is `base` in
/// `stream`. A raw entry is always checked against its hash; a deflate entry only when
/// inflating fails, unless `always_verify` (the tool's verify) is set. On Ok or Repaired
/// `out` holds exactly `d.size` bytes.
ReadStatus read_entry(InFile& stream, std::uint64_t base, const EntryData& d, std::string_view name,
                      std::unique_ptr<std::uint8_t[]>& out, bool always_verify = false);

/// Outcome of reading the recovery record behind some data, for tools.
struct RecoveryInfo {
  bool present = false;   // P != 0
  bool usable = false;    // P >= 1024 and the record is whole
};
RecoveryInfo read_recovery_info(InFile& stream);

// ---- Program files carrying data ----

/// Appended-data header, at offset R of the program file:
///   0 "TRER", 4 u32 pack offset from R, 8 u32 screen-saver image size S, 12 reserved,
///   16 S bytes of preview image (BMP).
inline constexpr char kAppendedMagic[4] = {'T', 'R', 'E', 'R'};
inline constexpr std::size_t kAppendedHeaderSize = 16;

/// The resource trailer: the last 32 bytes of a program file that carries resources.
///   0  u32 TR_RES 201: R, where appended data begins
///   4  u32 TR_BIN 148 size (0..4; 0xFFFFFFFF = no TR_BIN resource)
///   8  4   TR_BIN bytes
///   12 u32 CRC-32 of bytes 0..11
///   16 8   reserved (zero)
///   24 8   magic "TRRSRC01"
/// A program file without the magic carries the defaults: R = 4 (no appended data) and a
/// 4-byte TR_BIN.
inline constexpr std::size_t kTrailerSize = 32;
inline constexpr char kTrailerMagic[8] = {'T', 'R', 'R', 'S', 'R', 'C', '0', '1'};
inline constexpr std::uint32_t kNoResource = 0xFFFFFFFFu;

struct Trailer {
  std::uint32_t appended_offset = 4;
  std::uint32_t tr_bin_size = 4;
  std::uint8_t tr_bin[4] = {0, 0, 0, 0};
};
enum class TrailerStatus { Absent, Valid, Damaged };
/// Examines the last 32 bytes of a file.
TrailerStatus parse_trailer(std::span<const std::uint8_t> last32, Trailer& out);
std::vector<std::uint8_t> make_trailer(const Trailer& t);

}  // namespace tr::storage::pack
