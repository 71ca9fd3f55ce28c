/*
 * Reads and writes the pack file's binary layout: little-endian fields, the 32-byte header, the
 * index table of entries with hashed, byte-inverted names, the 32-byte trailer, and per-entry
 * recovery records. read_entry is the main path. It seeks to an entry's bytes through InFile and
 * reads raw or deflated data. When the data hash does not match, it reads the recovery record that
 * follows those bytes and lets repair_blocks mend them from block checksums and XOR parity. The
 * stream position therefore matters: verify_and_repair expects it right after the entry's stored
 * bytes.
 */
#include "storage/pack_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/build_secrets.h"
#include "core/hash.h"
#include "core/sjis.h"
#include "devsupport/errors.h"
#include "storage/codecs.h"

namespace tr::storage::pack {

namespace {

constexpr auto kLengthTable = build::name_length_table();

constexpr std::array<std::uint8_t, 256> inverse(const std::array<std::uint8_t, 256>& t) {
  std::array<std::uint8_t, 256> inv{};
  for (int i = 0; i < 256; ++i) inv[t[i]] = static_cast<std::uint8_t>(i);
  return inv;
}
// Maps each table value back to its index. This undoes the table only when the table holds every
// byte value exactly once.
constexpr auto kLengthInverse = inverse(kLengthTable);

}  // namespace

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return std::uint64_t(get32(p)) | std::uint64_t(get32(p + 4)) << 32; }
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
void set32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t decode_name_length(std::uint8_t stored) { return kLengthTable[255 - stored]; }
// The two functions are inverses. A length L is stored as 255 - kLengthInverse[L], and decoding
// reads kLengthTable[255 - (255 - kLengthInverse[L])], which is L. Only the low 8 bits of the
// length are encoded.
std::uint8_t encode_name_length(std::size_t length) {
  return static_cast<std::uint8_t>(255 - kLengthInverse[static_cast<std::uint8_t>(length)]);
}

std::optional<Header> parse_header(std::span<const std::uint8_t> bytes) {
  // Only the magic is validated. Just the first 16 bytes are read, and the 16 zero bytes that
  // write_header appends after them are not checked.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
  Header h;
  h.version = get32(bytes.data() + 4);
  h.entry_count = get32(bytes.data() + 8);
  h.table_size = get32(bytes.data() + 12);
  return h;
}

void write_header(std::vector<std::uint8_t>& out, const Header& h) {
  out.insert(out.end(), kMagic, kMagic + 4);
  put32(out, h.version);
  put32(out, h.entry_count);
  put32(out, h.table_size);
  out.insert(out.end(), 16, 0);
}

bool parse_entry(std::span<const std::uint8_t> table, std::size_t& pos, Entry& out) {
  // The first test keeps table.size() - pos from wrapping. Five bytes cover the hash and the
  // length byte, which is needed to learn the record size.
  if (pos > table.size() || table.size() - pos < 5) return false;
  const std::uint8_t* p = table.data() + pos;
  const std::size_t len = decode_name_length(p[4]);
  // entry_record_size(len) must cover the name plus the 22 bytes read after it: type, compression,
  // two sizes, a 64-bit offset and the data hash.
  if (table.size() - pos < entry_record_size(len)) return false;
  out.record_start = static_cast<std::uint32_t>(pos);
  out.name_hash = get32(p);
  out.name.resize(len);
  // Names are stored bitwise inverted. The stored hash is kept as read and is not checked against
  // the name.
  for (std::size_t i = 0; i < len; ++i) out.name[i] = static_cast<char>(~p[5 + i]);
  p += 5 + len;
  out.type = p[0];
  out.compression = p[1];
  out.size = get32(p + 2);
  out.stored_size = get32(p + 6);
  out.offset = get64(p + 10);
  out.data_hash = get32(p + 18);
  pos += entry_record_size(len);
  return true;
}

void append_entry(std::vector<std::uint8_t>& table, const Entry& e) {
  const std::size_t len = std::min(e.name.size(), kMaxNameLength);
  // The hash covers the name lower-cased and truncated, while the bytes stored are the truncated
  // name in its own case, inverted.
  put32(table, name_hash(sjis::lower_name_copy(std::string_view(e.name).substr(0, len))));
  table.push_back(encode_name_length(len));
  for (std::size_t i = 0; i < len; ++i) table.push_back(static_cast<std::uint8_t>(~e.name[i]));
  table.push_back(e.type);
  table.push_back(e.compression);
  put32(table, e.size);
  put32(table, e.stored_size);
  put64(table, e.offset);
  put32(table, e.data_hash);
}

std::vector<std::uint8_t> make_recovery_record(std::span<const std::uint8_t> data) {
  // Layout: block size, block count N, the low 16 bits of each block's crc32, then one block of
  // parity that is the XOR of all blocks. A short last block counts as zero-padded: for 2.5 blocks
  // of data N is 3, and the missing half of the final block adds nothing to the parity. Empty data
  // gives N = 0 and all-zero parity.
  const std::size_t blocks = (data.size() + kBlockSize - 1) / kBlockSize;
  std::vector<std::uint8_t> out;
  out.reserve(8 + blocks * 2 + kBlockSize);
  put32(out, static_cast<std::uint32_t>(kBlockSize));
  put32(out, static_cast<std::uint32_t>(blocks));
  std::array<std::uint8_t, kBlockSize> parity{};
  for (std::size_t j = 0; j < blocks; ++j) {
    const std::size_t start = j * kBlockSize;
    const std::size_t n = std::min(kBlockSize, data.size() - start);
    put16(out, static_cast<std::uint16_t>(crc32(data.data() + start, n)));
    for (std::size_t k = 0; k < n; ++k) parity[k] ^= data[start + k];
  }
  out.insert(out.end(), parity.begin(), parity.end());
  return out;
}

bool repair_blocks(std::span<std::uint8_t> data, std::span<const std::uint16_t> checksums,
                   std::span<const std::uint8_t> parity, std::uint32_t expected_hash) {
  const std::size_t size = data.size();
  // Blocks that hold at least one byte; later blocks are wholly absent (zero).
  const std::size_t present = (size + kBlockSize - 1) / kBlockSize;
  const std::size_t n = checksums.size();
  // X: the XOR of all N blocks as read, fixed for the whole pass. `current` follows the
  // data as blocks are mended, so that "the XOR of the other blocks" always means the
  // other blocks as they stand now.
  std::array<std::uint8_t, kBlockSize> x{};
  for (std::size_t j = 0; j < std::min(n, present); ++j) {
    const std::size_t start = j * kBlockSize;
    const std::size_t len = std::min(kBlockSize, size - start);
    for (std::size_t k = 0; k < len; ++k) x[k] ^= data[start + k];
  }
  std::array<std::uint8_t, kBlockSize> current = x;
  // Blocks beyond N do not take part in the parity, but they are still "other present
  // blocks" for the bytes being rebuilt.
  for (std::size_t l = n; l < present; ++l) {
    const std::size_t start = l * kBlockSize;
    const std::size_t len = std::min(kBlockSize, size - start);
    for (std::size_t k = 0; k < len; ++k) current[k] ^= data[start + k];
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t start = j * kBlockSize;
    const std::size_t len = j < present ? std::min(kBlockSize, size - start) : 0;
    // A block wholly past the data has length 0 and is checked as empty.
    const std::uint32_t crc = crc32(len ? data.data() + start : nullptr, len);
    if (static_cast<std::uint16_t>(crc) == checksums[j]) continue;
    for (std::size_t k = 0; k < len; ++k) {
      // Only columns where the parity disagrees with X are touched. Where they agree, damage
      // confined to one block cannot be present, so those bytes are left as read.
      if (parity[k] == x[k]) continue;
      const std::uint8_t old = data[start + k];
      const std::uint8_t others = static_cast<std::uint8_t>(current[k] ^ old);
      // Parity XOR the other blocks gives the lost byte. Example: blocks A = 0x12 and B = 0x34
      // give parity 0x26. If B reads 0x30, X is 0x22, others is 0x22 ^ 0x30 = 0x12, and the
      // rebuilt byte is 0x26 ^ 0x12 = 0x34.
      const std::uint8_t repaired = static_cast<std::uint8_t>(parity[k] ^ others);
      data[start + k] = repaired;
      current[k] = static_cast<std::uint8_t>(current[k] ^ old ^ repaired);
    }
  }
  // Success is judged only by the whole-data hash. Bytes changed during the pass stay changed even
  // when false is returned.
  return name_hash(data.data(), size) == expected_hash;
}

InFile::~InFile() { close(); }

// Closing first means a failed open leaves the object closed, with size and position 0.
bool InFile::open(const std::string& native_path) {
  close();
  if (!file_.open(native_path)) return false;
  size_ = file_.size();
  pos_ = 0;
  return true;
}

void InFile::close() {
  file_.close();
  size_ = pos_ = 0;
}

// On a failed seek pos_ keeps its old value.
bool InFile::seek(std::uint64_t pos) {
  if (!file_.seek(pos)) return false;
  pos_ = pos;
  return true;
}

bool InFile::read(void* dst, std::size_t n) {
  if (!file_.is_open()) return false;
  if (n == 0) return true;
  if (n > remaining()) return false;  // never ask past the end: a short read is damage
  const std::size_t got = file_.read(dst, n);
  // pos_ advances by what was actually read, even on a short read, so it stays in step with the
  // file.
  pos_ += got;
  return got == n;
}

namespace {

// A parsed recovery record: N checksums and the first 1024 parity bytes.
struct Record {
  std::uint32_t parity_length = 0;
  std::vector<std::uint16_t> checksums;
  std::array<std::uint8_t, kBlockSize> parity{};
};

// Reads a record. Nothing when there is none (P = 0, or the file ends) or when it is cut
// short. A parity length between 1 and 1023 cannot drive the repair either: the record
// is taken as unusable.
std::optional<Record> read_record(InFile& s, bool& present) {
  present = false;
  std::uint8_t w[4];
  if (!s.read(w, 4)) return std::nullopt;
  Record r;
  r.parity_length = get32(w);
  if (r.parity_length == 0) return std::nullopt;
  present = true;
  // make_recovery_record writes the block size into this field, so a valid record has a parity
  // length of at least kBlockSize. Only kBlockSize parity bytes are read, whatever larger length
  // is given.
  if (r.parity_length < kBlockSize) return std::nullopt;
  if (!s.read(w, 4)) return std::nullopt;
  const std::uint32_t n = get32(w);
  // The checksums and parity must be in the file: this also bounds the allocation.
  if (std::uint64_t(n) * 2 + kBlockSize > s.remaining()) return std::nullopt;
  std::vector<std::uint8_t> raw(std::size_t(n) * 2);
  if (!s.read(raw.data(), raw.size())) return std::nullopt;
  r.checksums.resize(n);
  for (std::uint32_t j = 0; j < n; ++j) r.checksums[j] = get16(raw.data() + 2 * j);
  if (!s.read(r.parity.data(), kBlockSize)) return std::nullopt;
  return r;
}

}  // namespace

std::int8_t verify_and_repair(InFile& stream, std::uint8_t* data, std::size_t size, std::uint32_t expected_hash,
                              std::string_view name) {
  // Intact data returns before the record is read, leaving the stream where it is.
  if (name_hash(data, size) == expected_hash) return kIntact;
  bool present = false;
  auto record = read_record(stream, present);
  // Without a record there is nothing to repair from. A record that is present but unusable is
  // still logged as damage before giving up.
  if (!present) return kBeyondRepair;
  devsupport::debug_log(sjis::to_utf8_lossy(std::string("[") + std::string(name) + "] ") +
                        "ファイルに破損が見つかりました。修復を試みます。");
  if (!record) return kBeyondRepair;
  if (!repair_blocks({data, size}, record->checksums, record->parity, expected_hash)) return kBeyondRepair;
  devsupport::debug_log(sjis::to_utf8_lossy(std::string("[") + std::string(name) + "] ") +
                        "ファイルの修復に成功しました。");
  return kRepaired;
}

EntryData parse_entry_data(const std::uint8_t* p) {
  EntryData d;
  d.compression = p[0];
  // The same fields as an index entry after its type byte, 21 bytes from p, which the caller must
  // provide.
  d.size = get32(p + 1);
  d.stored_size = get32(p + 5);
  d.offset = get64(p + 9);
  d.data_hash = get32(p + 17);
  return d;
}

ReadStatus read_entry(InFile& stream, std::uint64_t base, const EntryData& d, std::string_view name,
                      std::unique_ptr<std::uint8_t[]>& out, bool always_verify) {
  // The largest expansion deflate can achieve is about 1032:1; a declared size beyond
  // this bound cannot come from the stored bytes and is refused before it is allocated.
  constexpr std::uint64_t kMaxInflateRatio = 1040;
  if (d.compression != kRaw && d.compression != kDeflate) return ReadStatus::BadCompression;
  // Stored bytes that the file cannot hold are damage, found before anything is
  // allocated for them.
  const std::uint64_t stored_len = d.compression == kRaw ? d.size : d.stored_size;
  // Raw entries occupy size bytes and deflated ones stored_size bytes. For the ratio bound, a
  // stored_size of 100 allows a declared size of up to 100 × 1040 + 4096 = 108096 bytes.
  if (d.offset > UINT64_MAX - base || !stream.seek(base + d.offset) || stored_len > stream.remaining() ||
      (d.compression == kDeflate && d.size > std::uint64_t(d.stored_size) * kMaxInflateRatio + 4096))
    return ReadStatus::Damaged;
  // At least one byte is allocated, so an empty entry still gets a buffer.
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[d.size ? d.size : 1]);
  if (!data) return ReadStatus::NoMemory;
  if (d.compression == kRaw) {
    if (!stream.read(data.get(), d.size)) return ReadStatus::Damaged;
    // Raw data is always hashed. The stream now sits right after it, where the recovery record
    // begins.
    const auto v = verify_and_repair(stream, data.get(), d.size, d.data_hash, name);
    if (v == kBeyondRepair) return ReadStatus::Damaged;
    out = std::move(data);
    return v == kRepaired ? ReadStatus::Repaired : ReadStatus::Ok;
  }
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[d.stored_size ? d.stored_size : 1]);
  if (!packed) return ReadStatus::NoMemory;
  if (!stream.read(packed.get(), d.stored_size)) return ReadStatus::Damaged;
  bool repaired = false;
  // With always_verify the stored bytes are hashed before inflating. Otherwise the hash is checked
  // only when inflate reports a data error, and inflate is retried once after a repair.
  if (always_verify) {
    const auto v = verify_and_repair(stream, packed.get(), d.stored_size, d.data_hash, name);
    if (v == kBeyondRepair) return ReadStatus::Damaged;
    repaired = v == kRepaired;
  }
  std::size_t out_len = d.size;
  int r = zlib_uncompress(data.get(), &out_len, packed.get(), d.stored_size);
  if (r == kZDataError && !always_verify) {
    const auto v = verify_and_repair(stream, packed.get(), d.stored_size, d.data_hash, name);
    if (v == kBeyondRepair) return ReadStatus::Damaged;
    repaired = v == kRepaired;
    // out_len is reset because the failed inflate overwrote it.
    out_len = d.size;
    r = zlib_uncompress(data.get(), &out_len, packed.get(), d.stored_size);
  }
  if (r == kZDataError) return ReadStatus::Damaged;
  // A buffer error means the output did not fit in the declared size, or the lengths exceeded what
  // uLong holds.
  if (r == kZBufError) return ReadStatus::InflateSpace;
  if (r != kZOk) return ReadStatus::InflateFailed;
  // A stream that ends before the declared size would leave the rest of the block
  // uninitialised and hand it to the caller as data.
  if (out_len != d.size) return ReadStatus::Damaged;
  out = std::move(data);
  return repaired ? ReadStatus::Repaired : ReadStatus::Ok;
}

RecoveryInfo read_recovery_info(InFile& stream) {
  RecoveryInfo info;
  auto record = read_record(stream, info.present);
  // present: the record has a non-zero parity length. usable: it was read whole, with a parity
  // length of at least kBlockSize.
  info.usable = record.has_value();
  return info;
}

TrailerStatus parse_trailer(std::span<const std::uint8_t> last32, Trailer& out) {
  if (last32.size() < kTrailerSize) return TrailerStatus::Absent;
  const std::uint8_t* p = last32.data() + last32.size() - kTrailerSize;
  // The magic sits in the last 8 bytes; without it there is no trailer at all. A CRC mismatch over
  // the first 12 bytes marks the trailer as damaged. Bytes 16..23 are not checked.
  if (std::memcmp(p + 24, kTrailerMagic, 8) != 0) return TrailerStatus::Absent;
  if (crc32(p, 12) != get32(p + 12)) return TrailerStatus::Damaged;
  out.appended_offset = get32(p);
  out.tr_bin_size = get32(p + 4);
  std::memcpy(out.tr_bin, p + 8, 4);
  return TrailerStatus::Valid;
}

// Builds the 32 bytes that parse_trailer reads: offset, size, four tr_bin bytes, their CRC, eight
// zeros and the magic.
std::vector<std::uint8_t> make_trailer(const Trailer& t) {
  std::vector<std::uint8_t> out;
  put32(out, t.appended_offset);
  put32(out, t.tr_bin_size);
  out.insert(out.end(), t.tr_bin, t.tr_bin + 4);
  put32(out, crc32(out.data(), 12));
  out.insert(out.end(), 8, 0);
  out.insert(out.end(), kTrailerMagic, kTrailerMagic + 8);
  return out;
}

}  // namespace tr::storage::pack
