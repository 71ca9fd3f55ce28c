#pragma once
// Writing pack files: used by the pack tool and by tests that build their fixtures.
// The entry table's size depends only on the names, so every data offset is known before
// the first entry is read: entries are written one by one, the table last.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "storage/pack_format.h"

namespace tr::storage::pack {

struct WriterInput {
  std::string name;   // CP932, written as given (at most 255 bytes); hashed lower-cased
  std::uint8_t type = 0;
};

struct WriterOptions {
  std::uint32_t version = kVersion;
  bool recovery = true;     // a recovery record behind every entry
  bool deflate = true;      // deflate entries that shrink; store the rest raw
  int level = 9;
};

/// Where one entry went, for tools and tests.
struct WrittenEntry {
  std::string name;
  std::uint8_t compression = kRaw;
  std::uint32_t size = 0;
  std::uint32_t stored_size = 0;
  std::uint64_t offset = 0;          // of the stored bytes
  std::uint64_t record_offset = 0;   // of the entry record (from the pack start)
  bool has_recovery = false;
};

/// Output of the writer: positioned writes.
class PackSink {
 public:
  virtual ~PackSink() = default;
  virtual bool write_at(std::uint64_t pos, const std::uint8_t* data, std::size_t size) = 0;
};

class MemorySink : public PackSink {
 public:
  bool write_at(std::uint64_t pos, const std::uint8_t* data, std::size_t size) override;
  std::vector<std::uint8_t> bytes;
};

class FileSink : public PackSink {
 public:
  explicit FileSink(std::FILE* f, std::uint64_t base = 0) : f_(f), base_(base) {}
  bool write_at(std::uint64_t pos, const std::uint8_t* data, std::size_t size) override;

 private:
  std::FILE* f_;
  std::uint64_t base_;
};

/// Loads the bytes of entry `i`; false stops the write.
using EntryLoader = std::function<bool(std::size_t i, std::vector<std::uint8_t>& out)>;
/// Called after each entry with (done, total).
using Progress = std::function<void(std::size_t done, std::size_t total)>;

/// Writes a whole pack. `error` says what failed. Names longer than 255 bytes, more than
/// 100000 entries, or an entry of 4 GiB or more are refused.
bool write_pack(PackSink& sink, const std::vector<WriterInput>& inputs, const EntryLoader& load,
                const WriterOptions& options, std::vector<WrittenEntry>* layout, std::string& error,
                const Progress& progress = {});

/// Convenience for tests: a pack in memory from (name, type, bytes).
struct MemoryEntry {
  std::string name;
  std::vector<std::uint8_t> data;
  std::uint8_t type = 0;
};
std::vector<std::uint8_t> build_pack(const std::vector<MemoryEntry>& entries, const WriterOptions& options = {},
                                     std::vector<WrittenEntry>* layout = nullptr);

/// Every entry of a pack image in memory (header checked); false when damaged.
bool read_table(const std::vector<std::uint8_t>& pack_bytes, Header& header, std::vector<Entry>& entries);

}  // namespace tr::storage::pack
