/*
 * Lays staged DNO blocks out as a container: a header of magic, version, record count and an
 * offset table indexed by DNO, then records that each hold a DNO word followed by the block's
 * bytes. write_slot puts blocks into a memory slot, build_memory_image compresses every slot into
 * the memory-image block, and restore_memory_image reverses that. build_file produces a file's new
 * bytes from its old content, either fresh, appended or rewritten record by record, keeping the
 * offset table pointing at where each record lands.
 */
#include "savedata/save_store.h"

#include <algorithm>
#include <cstring>

#include "storage/codecs.h"

namespace tr::savedata {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'R', 'S', 'D'};

// Magic, version, count, table size and a zero table.
void start_container(std::vector<std::uint8_t>& out) {
  // The zero fill leaves the record count and every table entry at 0, and build_file reads a 0
  // entry as a DNO that is not in the file; the caller sets the count word at offset 8 once the
  // records are written.
  out.assign(kRecordsStart, 0);
  std::memcpy(out.data(), kMagic, 4);
  put_u32(out.data() + 4, kSaveVersion);
  // The table-size word sits where the entry for DNO 0 would be, which is why DNOs start at 1.
  put_u32(out.data() + 12, kTableEntries);
}

void set_table_entry(std::vector<std::uint8_t>& out, int dno, std::size_t offset) {
  // The entry for DNO d lives at 12 + 4*d, so DNO 5's offset goes to byte 32; the offset is stored
  // as 32 bits.
  put_u32(out.data() + 12 + 4 * static_cast<std::size_t>(dno), static_cast<std::uint32_t>(offset));
}

void append_record(std::vector<std::uint8_t>& out, int dno, std::span<const std::uint8_t> block) {
  // The entry is written before the append, so it holds the offset of the record's DNO word, its
  // first byte.
  set_table_entry(out, dno, out.size());
  append_u32(out, static_cast<std::uint32_t>(dno));
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

void SaveStore::clear_blocks() {
  // shrink_to_fit also gives back the capacity, so large staged blocks free their memory rather
  // than only becoming empty.
  for (auto& b : blocks) {
    b.clear();
    b.shrink_to_fit();
  }
}

void SaveStore::write_slot(int slot) {
  MemorySlot& s = slots[static_cast<std::size_t>(slot)];
  std::size_t size = kRecordsStart;
  // DNOs from kFileOnlyDno upward never go into a slot; each staged block adds its bytes plus its
  // 4-byte DNO word.
  for (int d = 1; d < kFileOnlyDno; ++d) {
    if (staged(d)) size += blocks[static_cast<std::size_t>(d)].size() + 4;
  }
  if (size < kMinSlotImage) size = kMinSlotImage;
  // The slot's buffer only grows; a smaller image leaves the bytes after it as they were, and used
  // marks where the image ends.
  if (s.bytes.size() < size) s.bytes.resize(size);
  std::vector<std::uint8_t> image;
  image.reserve(size);
  start_container(image);
  std::uint32_t count = 0;
  for (int d = 1; d < kFileOnlyDno; ++d) {
    if (!staged(d)) continue;
    append_record(image, d, blocks[static_cast<std::size_t>(d)]);
    ++count;
  }
  put_u32(image.data() + 8, count);
  std::memcpy(s.bytes.data(), image.data(), image.size());
  s.used = image.size();
}

bool SaveStore::build_memory_image() {
  std::vector<std::uint8_t>& block = blocks[kMemoryImageDno];
  // Reserves room for the chunk header, which is written last, once the packed and raw sizes are
  // known.
  block.assign(kChunkHeaderSize, 0);
  std::uint64_t raw_sum = 0;
  bool complete = true;
  for (const MemorySlot& s : slots) {
    const std::size_t at = block.size();
    // Each slot gets an 8-byte entry of used size and packed size; the packed size is filled in
    // after compression, and an empty slot keeps 0 with no data after it.
    append_u32(block, static_cast<std::uint32_t>(s.used));
    append_u32(block, 0);
    // raw_sum counts each entry plus its unpacked bytes: slots using 0 and 100 bytes add 8 + 108 =
    // 116.
    raw_sum += s.used + 8;
    if (s.used == 0) continue;
    const std::size_t bound = storage::zlib_compress_bound(s.used);
    // Grows the block to the compressor's worst case so it can write in place, then trims to the
    // actual packed length.
    block.resize(at + 8 + bound);
    std::size_t packed = bound;
    if (storage::zlib_compress2(block.data() + at + 8, &packed, s.bytes.data(), s.used, 1) != 0) {
      // Out of memory: the image stops here, incomplete.
      block.resize(at + 8);
      complete = false;
      break;
    }
    block.resize(at + 8 + packed);
    put_u32(block.data() + at + 4, static_cast<std::uint32_t>(packed));
  }
  ChunkHeader h;
  h.kind = 0;
  // packed covers everything after the header, slot entries included, so a reader can skip the
  // whole chunk.
  h.packed = static_cast<std::uint32_t>(block.size() - kChunkHeaderSize);
  h.raw = static_cast<std::uint32_t>(raw_sum);
  write_chunk_header(block.data(), h);
  return complete;
}

bool SaveStore::restore_memory_image(std::span<const std::uint8_t> image) {
  if (image.size() < kChunkHeaderSize) return false;
  std::size_t at = kChunkHeaderSize;
  for (MemorySlot& s : slots) {
    // Slots are read in the same order build_memory_image wrote them, each starting with its
    // 8-byte entry.
    if (image.size() - at < 8) return false;
    const std::uint32_t used = get_u32(image.data() + at);
    const std::uint32_t packed = get_u32(image.data() + at + 4);
    at += 8;
    // An empty slot keeps its buffer; only its used count drops to 0.
    if (used == 0) {
      s.used = 0;
      continue;
    }
    // Deflate cannot expand data more than about 1032 times: a larger claim is not
    // allocated.
    if (packed > image.size() - at || used > kMaxSlotLength || used > std::uint64_t(packed) * 1032 + 64) return false;
    std::vector<std::uint8_t> bytes(used);
    std::size_t n = used;
    // Decompression goes into a fresh buffer, so a failure leaves this slot's previous content
    // untouched; a size mismatch counts as failure too.
    if (storage::zlib_uncompress(bytes.data(), &n, image.data() + at, packed) != 0 || n != used) return false;
    s.bytes = std::move(bytes);
    s.used = used;
    at += packed;
  }
  return true;
}

FileBuild SaveStore::build_file(std::span<const std::uint8_t> old, std::vector<std::uint8_t>& out) const {
  FileBuild build;
  // The size of the new file is known up front: one allocation, no copies while it grows.
  std::size_t staged_bytes = 0;
  // Each staged DNO adds its bytes plus 4 for its DNO word, matching what append_record writes.
  for (int d = 1; d <= kMaxDno; ++d) staged_bytes += staged(d) ? 4 + blocks[static_cast<std::size_t>(d)].size() : 0;
  out.clear();
  out.reserve(std::max<std::size_t>(old.size(), kRecordsStart) + staged_bytes);
  if (old.empty()) {
    // A new file: every staged block, in DNO order.
    start_container(out);
    std::uint32_t count = 0;
    for (int d = 1; d <= kMaxDno; ++d) {
      if (!staged(d)) continue;
      append_record(out, d, blocks[static_cast<std::size_t>(d)]);
      ++count;
    }
    put_u32(out.data() + 8, count);
    return build;
  }
  switch (check_container(old)) {
    case ContainerFault::BadMagic: build.result = FileBuild::BadMagic; return build;
    case ContainerFault::BadVersion: build.result = FileBuild::BadVersion; return build;
    case ContainerFault::None: break;
  }
  const std::uint32_t old_count = get_u32(old.data() + 8);
  bool present = false;
  // A single staged DNO that already has a nonzero table offset in the old file forces the
  // rewrite; otherwise the staged blocks only add records.
  for (int d = 1; d <= kMaxDno && !present; ++d) present = staged(d) && record_offset(old, d) != 0;

  if (!present) {
    // Append: the old bytes stay as they are, the new records follow them.
    out.assign(old.begin(), old.end());
    std::uint32_t added = 0;
    for (int d = 1; d <= kMaxDno; ++d) {
      if (!staged(d)) continue;
      append_record(out, d, blocks[static_cast<std::size_t>(d)]);
      ++added;
    }
    // The added records are counted on top of the old count, and the table-size word is written
    // again.
    put_u32(out.data() + 8, old_count + added);
    put_u32(out.data() + 12, kTableEntries);
    return build;
  }

  // Rewrite: walk the old records; a staged DNO takes the place of its old record, every
  // other record is copied. The table is rebuilt from the records as they land, since a
  // replaced record may change size.
  build.rewritten = true;
  start_container(out);
  std::array<bool, kMaxDno + 1> placed{};
  std::uint32_t count = 0;
  // Records are walked from the end of the fixed header rather than through the table, so every
  // record in the old file is visited, in file order.
  std::size_t at = kRecordsStart;
  while (at < old.size()) {
    // A record needs its DNO word and a full chunk header before its size can be read.
    if (old.size() - at < 4 + kChunkHeaderSize) {
      build.result = FileBuild::BadMagic;  // a record cut short: the file is damaged
      return build;
    }
    const std::uint32_t dno = get_u32(old.data() + at);
    // The payload size is read 8 bytes into the record, inside its chunk header.
    const std::uint32_t size = get_u32(old.data() + at + 8);
    if (dno == 0 || dno > static_cast<std::uint32_t>(kMaxDno)) {
      build.result = FileBuild::BadDno;
      build.bad_dno = dno;
      return build;
    }
    // The length check above keeps this subtraction from wrapping, so a size larger than the bytes
    // left is caught.
    if (size > old.size() - at - 4 - kChunkHeaderSize) {
      build.result = FileBuild::BadMagic;
      return build;
    }
    // A record spans its DNO word, its chunk header and size payload bytes.
    const std::size_t length = 4 + kChunkHeaderSize + size;
    const int d = static_cast<int>(dno);
    // If the old file holds a DNO twice, only its first record is replaced; later ones are copied,
    // and the table ends up pointing at the last one.
    if (staged(d) && !placed[d]) {
      append_record(out, d, blocks[dno]);
      placed[d] = true;
    } else {
      set_table_entry(out, d, out.size());
      out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(at),
                 old.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    ++count;
    at += length;
  }
  // Staged DNOs absent from the old file follow the copied records, in DNO order.
  for (int d = 1; d <= kMaxDno; ++d) {
    if (!staged(d) || placed[d]) continue;
    append_record(out, d, blocks[static_cast<std::size_t>(d)]);
    ++count;
  }
  put_u32(out.data() + 8, count);
  return build;
}

}  // namespace tr::savedata
