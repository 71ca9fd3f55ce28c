/*
 * Builds pack files and reads their entry tables back. Record sizes depend only on names, so
 * write_pack can compute the table size first and place the first entry's data at 32 plus that
 * size. Each entry is then loaded, deflated if that makes it smaller, hashed, written, and
 * followed by a recovery record or a 4-byte zero marker. The header and table are written at
 * position 0 last. build_pack runs this into a MemorySink, and read_table parses an image's header
 * and records.
 */
#include "storage/pack_writer.h"

#include <climits>
#include <cstring>

#include "core/hash.h"
#include "storage/codecs.h"

namespace tr::storage::pack {

bool MemorySink::write_at(std::uint64_t pos, const std::uint8_t* data, std::size_t size) {
  // Writes may arrive out of order (data first, header last); resize zero-fills any gap, so the
  // buffer always covers every byte written so far.
  if (pos + size > bytes.size()) bytes.resize(static_cast<std::size_t>(pos + size));
  if (size) std::memcpy(bytes.data() + pos, data, size);
  return true;
}

bool FileSink::write_at(std::uint64_t pos, const std::uint8_t* data, std::size_t size) {
  const std::uint64_t at = base_ + pos;
  // fseek takes a long, so a position past LONG_MAX is refused rather than truncated.
  if (at > static_cast<std::uint64_t>(LONG_MAX)) return false;
  if (std::fseek(f_, static_cast<long>(at), SEEK_SET) != 0) return false;
  return size == 0 || std::fwrite(data, 1, size, f_) == size;
}

bool write_pack(PackSink& sink, const std::vector<WriterInput>& inputs, const EntryLoader& load,
                const WriterOptions& options, std::vector<WrittenEntry>* layout, std::string& error,
                const Progress& progress) {
  if (inputs.size() > kMaxEntries) {
    error = "too many entries (at most " + std::to_string(kMaxEntries) + ")";
    return false;
  }
  std::uint64_t table_size = 0;
  for (const auto& in : inputs) {
    if (in.name.size() > kMaxNameLength) {
      error = "entry name longer than 255 bytes: " + in.name;
      return false;
    }
    // A record is 27 bytes plus the name, e.g. a 10-byte name takes 37 bytes; the sum is kept in
    // 64 bits and checked against the u32 header field below.
    table_size += entry_record_size(in.name.size());
  }
  if (table_size > UINT32_MAX) {
    error = "entry table too large";
    return false;
  }
  std::vector<Entry> entries(inputs.size());
  std::uint64_t pos = kHeaderSize + table_size;
  std::vector<std::uint8_t> data, packed;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    data.clear();
    if (!load(i, data)) {
      error = "cannot read " + inputs[i].name;
      return false;
    }
    // The original size must fit the u32 size field; the >= also refuses exactly UINT32_MAX.
    if (data.size() >= UINT32_MAX) {
      error = "entry of 4 GiB or more: " + inputs[i].name;
      return false;
    }
    Entry& e = entries[i];
    e.name = inputs[i].name;
    e.type = inputs[i].type;
    e.size = static_cast<std::uint32_t>(data.size());
    const std::vector<std::uint8_t>* stored = &data;
    // Deflated bytes are kept only when strictly shorter than the input; otherwise the entry stays
    // raw, its compression left at the Entry default. Empty data is never deflated.
    if (options.deflate && !data.empty()) {
      std::size_t len = zlib_compress_bound(data.size());
      packed.resize(len);
      if (zlib_compress2(packed.data(), &len, data.data(), data.size(), options.level) == kZOk &&
          len < data.size()) {
        packed.resize(len);
        stored = &packed;
        e.compression = kDeflate;
      }
    }
    e.stored_size = static_cast<std::uint32_t>(stored->size());
    e.offset = pos;
    // The hash covers the stored bytes, which are the compressed ones for a deflated entry.
    e.data_hash = name_hash(stored->data(), stored->size());
    if (!sink.write_at(pos, stored->data(), stored->size())) {
      error = "write failed";
      return false;
    }
    pos += stored->size();
    if (options.recovery) {
      const auto record = make_recovery_record(*stored);
      if (!sink.write_at(pos, record.data(), record.size())) {
        error = "write failed";
        return false;
      }
      pos += record.size();
    } else {
      // "No record" is a zero parity length; it keeps a reader from taking the next
      // entry's bytes for a record.
      const std::uint8_t zero[4] = {0, 0, 0, 0};
      if (!sink.write_at(pos, zero, 4)) {
        error = "write failed";
        return false;
      }
      pos += 4;
    }
    if (layout) {
      WrittenEntry w;
      w.name = e.name;
      w.compression = e.compression;
      w.size = e.size;
      w.stored_size = e.stored_size;
      w.offset = e.offset;
      w.has_recovery = options.recovery;
      layout->push_back(w);
    }
    if (progress) progress(i + 1, inputs.size());
  }
  std::vector<std::uint8_t> head;
  Header h;
  h.version = options.version;
  h.entry_count = static_cast<std::uint32_t>(inputs.size());
  h.table_size = static_cast<std::uint32_t>(table_size);
  write_header(head, h);
  // layout may already hold entries from earlier calls; base points at the first one this call
  // pushed.
  std::size_t base = layout ? layout->size() - inputs.size() : 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // head starts with the 32-byte header, so head.size() before appending is the record's offset
    // from the pack start.
    if (layout) (*layout)[base + i].record_offset = head.size();
    append_entry(head, entries[i]);
  }
  if (!sink.write_at(0, head.data(), head.size())) {
    error = "write failed";
    return false;
  }
  return true;
}

std::vector<std::uint8_t> build_pack(const std::vector<MemoryEntry>& entries, const WriterOptions& options,
                                     std::vector<WrittenEntry>* layout) {
  std::vector<WriterInput> inputs;
  for (const auto& e : entries) inputs.push_back({e.name, e.type});
  MemorySink sink;
  std::string error;
  // The error string is discarded; the result is whatever bytes the sink holds.
  write_pack(
      sink, inputs,
      [&](std::size_t i, std::vector<std::uint8_t>& out) {
        out = entries[i].data;
        return true;
      },
      options, layout, error);
  return std::move(sink.bytes);
}

bool read_table(const std::vector<std::uint8_t>& pack_bytes, Header& header, std::vector<Entry>& entries) {
  if (pack_bytes.size() < kHeaderSize) return false;
  auto h = parse_header({pack_bytes.data(), kHeaderSize});
  // The table must fit within the bytes after the header; the subtraction cannot wrap because the
  // size was checked above.
  if (!h || h->table_size > pack_bytes.size() - kHeaderSize) return false;
  header = *h;
  std::span<const std::uint8_t> table(pack_bytes.data() + kHeaderSize, h->table_size);
  std::size_t pos = 0;
  entries.clear();
  // Exactly entry_count records are parsed; each must lie inside the declared table.
  for (std::uint32_t i = 0; i < h->entry_count; ++i) {
    Entry e;
    if (!parse_entry(table, pos, e)) return false;
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace tr::storage::pack
