#pragma once
// A game folder in a fresh temporary directory, with small builders for loose files,
// packs and program files that carry a pack.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.h"
#include "devsupport/errors.h"
#include "storage/pack_format.h"
#include "storage/pack_writer.h"
#include "storage/storage.h"
#include "tests/support/project_fixture.h"

namespace tr::storage::test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Deterministic pseudo-random bytes (xorshift), incompressible.
inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Compressible text.
inline std::vector<std::uint8_t> text(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>("the quick brown fox "[i % 20] + (i / 997) % 3);
  return out;
}

class GameFolder : public ::testing::Test {
 public:

  std::string folder() const { return root.string() + "/"; }

  void write(const std::string& rel, const std::vector<std::uint8_t>& data) {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
  }
  std::vector<std::uint8_t> read(const std::string& rel) const {
    std::ifstream in(root / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Writes a pack; `layout` receives where each entry went.
  void write_pack(const std::string& rel, const std::vector<pack::MemoryEntry>& entries,
                  const pack::WriterOptions& options = {}, std::vector<pack::WrittenEntry>* layout = nullptr) {
    write(rel, pack::build_pack(entries, options, layout));
  }

  std::unique_ptr<Storage> open_storage(bool build = true) {
    auto s = std::make_unique<Storage>(errors);
    s->set_game_folder(folder());
    if (build) built = s->build_pack_index();
    return s;
  }

  // find + load; returns the load's result (or the find's when it did not find).
  int load(Storage& s, const std::string& name, ResourceRef& ref) {
    const int f = s.find_resource(ref, name, true);
    if (f <= 0) return f == 0 ? -100 : f;
    return s.load_resource(ref, name);
  }
  std::string load_text(Storage& s, const std::string& name) {
    ResourceRef ref;
    if (load(s, name, ref) != 0) return "<fail>";
    return std::string(ref.text());
  }

  tr::test::TempDir temp{"tr_storage"};
  const fs::path& root = temp.path();
  std::uint8_t quit = 0;
  devsupport::ErrorReporter errors{&quit};
  int built = 0;
};

// Offsets inside an entry record (from its start) of the fields after the name.
inline std::size_t compression_field(const pack::WrittenEntry& w) { return w.record_offset + 4 + 1 + w.name.size() + 1; }
inline std::size_t size_field(const pack::WrittenEntry& w) { return compression_field(w) + 1; }
inline std::size_t offset_field(const pack::WrittenEntry& w) { return compression_field(w) + 9; }

}  // namespace tr::storage::test
