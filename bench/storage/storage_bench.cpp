// Reading resources: every entry of a pack of 2,000 files of mixed size, against the
// same files read from the folder and against plain zlib uncompress of the same data in
// memory; and the lookup of one name in an index of 100,000 entries, against the linear
// walk over the hashes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.h"
#include "devsupport/errors.h"
#include "storage/codecs.h"
#include "storage/pack_format.h"
#include "storage/pack_writer.h"
#include "storage/storage.h"

namespace fs = std::filesystem;
namespace pack = tr::storage::pack;
using tr::storage::ResourceRef;
using tr::storage::Storage;

namespace {

struct Data {
  std::string root;
  std::vector<std::string> names;            // CP932 entry names (ASCII here)
  std::vector<pack::MemoryEntry> entries;
  std::vector<std::vector<std::uint8_t>> stored;  // what the pack holds per entry
  std::vector<std::uint8_t> deflated;             // per entry: 1 when deflated
  std::uint8_t quit = 0;
  tr::devsupport::ErrorReporter errors{&quit};
  std::unique_ptr<Storage> packed, folder, big;
  std::vector<std::string> big_names;

  Data() {
    setenv("TR_QUIET", "1", 1);
    char templ[] = "/tmp/trbench-XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    root = templ;
    fs::create_directories(root + "/pack");
    fs::create_directories(root + "/loose/cg");
    fs::create_directories(root + "/big");
    // 2,000 files: sizes from 200 bytes to about 256 KiB, half compressible text, half
    // noise (stored raw), in two folders.
    std::uint32_t x = 12345;
    auto next = [&] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int i = 0; i < 2000; ++i) {
      const std::size_t size = 200 + (next() % 4 == 0 ? next() % 262144 : next() % 16384);
      std::vector<std::uint8_t> d(size);
      if (i % 2 == 0) {
        for (std::size_t k = 0; k < size; ++k) d[k] = static_cast<std::uint8_t>("lorem ipsum dolor sit "[k % 22] + (k / 531) % 5);
      } else {
        for (auto& b : d) b = static_cast<std::uint8_t>(next());
      }
      char name[32];
      std::snprintf(name, sizeof name, i % 3 ? "cg\\f%04d.png" : "f%04d.ogg", i);
      names.push_back(name);
      std::string rel = name;
      std::replace(rel.begin(), rel.end(), '\\', '/');
      std::FILE* f = std::fopen((root + "/loose/" + rel).c_str(), "wb");
      std::fwrite(d.data(), 1, d.size(), f);
      std::fclose(f);
      entries.push_back({name, std::move(d), 0});
    }
    std::vector<pack::WrittenEntry> layout;
    write(root + "/pack/data.tpf", pack::build_pack(entries, {}, &layout));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      deflated.push_back(layout[i].compression == pack::kDeflate);
      if (deflated.back()) {
        std::size_t len = tr::storage::zlib_compress_bound(entries[i].data.size());
        std::vector<std::uint8_t> z(len);
        tr::storage::zlib_compress2(z.data(), &len, entries[i].data.data(), entries[i].data.size(), 9);
        z.resize(len);
        stored.push_back(std::move(z));
      } else {
        stored.push_back(entries[i].data);
      }
    }
    packed = open(root + "/pack/");
    folder = open(root + "/loose/");

    // 100,000 small entries.
    std::vector<pack::MemoryEntry> many;
    for (int i = 0; i < 100000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s\\e%06d.dat", i);
      big_names.push_back(name);
      many.push_back({name, {std::uint8_t(i), std::uint8_t(i >> 8)}, 0});
    }
    pack::WriterOptions o;
    o.recovery = false;
    o.deflate = false;
    write(root + "/big/big.tpf", pack::build_pack(many, o));
    big = open(root + "/big/");
  }
  ~Data() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::unique_ptr<Storage> open(const std::string& folder) {
    auto s = std::make_unique<Storage>(errors);
    s->set_game_folder(folder);
    if (s->build_pack_index() != 0) std::abort();
    return s;
  }
};

Data& data() {
  static Data d;
  return d;
}

void read_all(benchmark::State& state, Storage& s) {
  auto& d = data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& name : d.names) {
      ResourceRef ref;
      if (s.find_resource(ref, name) <= 0 || s.load_resource(ref, name) != 0) state.SkipWithError("read failed");
      bytes += ref.size;
      benchmark::DoNotOptimize(ref.data.get());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(d.names.size());
}

void BM_PackReadAll(benchmark::State& state) { read_all(state, *data().packed); }
void BM_FolderReadAll(benchmark::State& state) { read_all(state, *data().folder); }

// Reference: the same entries from memory, deflated ones through zlib uncompress, raw
// ones copied; no file access, no hash check.
void BM_ZlibUncompressAll(benchmark::State& state) {
  auto& d = data();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      const std::size_t size = d.entries[i].data.size();
      std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
      if (d.deflated[i]) {
        std::size_t len = size;
        tr::storage::zlib_uncompress(out.get(), &len, d.stored[i].data(), d.stored[i].size());
      } else {
        std::memcpy(out.get(), d.stored[i].data(), size);
      }
      bytes += size;
      benchmark::DoNotOptimize(out.get());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// One name in an index of 100,000 entries: the whole pack lookup (hash search, opening
// the pack and confirming the name).
void BM_IndexLookup100k(benchmark::State& state) {
  auto& d = data();
  std::size_t i = 0;
  for (auto _ : state) {
    ResourceRef ref;
    const int r = d.big->find_in_packs(ref, d.big_names[i]);
    if (r != 2) state.SkipWithError("lookup failed");
    i = (i + 7919) % d.big_names.size();
  }
}

// The hash search alone: binary search over the sorted hashes...
void BM_IndexHashSearch100k(benchmark::State& state) {
  auto& d = data();
  const auto& h = d.big->index().hash;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint32_t want = tr::name_hash(d.big_names[i]);
    auto it = std::lower_bound(h.begin(), h.end(), want);
    benchmark::DoNotOptimize(it);
    i = (i + 7919) % d.big_names.size();
  }
}

// ...against the reference walk of the whole index from its start.
void BM_IndexLinearWalk100k(benchmark::State& state) {
  auto& d = data();
  const auto& h = d.big->index().hash;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint32_t want = tr::name_hash(d.big_names[i]);
    std::size_t found = h.size();
    for (std::size_t k = 0; k < h.size(); ++k) {
      if (h[k] == want) {
        found = k;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    i = (i + 7919) % d.big_names.size();
  }
}

// A miss costs no file access at all.
void BM_IndexMiss100k(benchmark::State& state) {
  auto& d = data();
  for (auto _ : state) {
    ResourceRef ref;
    benchmark::DoNotOptimize(d.big->find_in_packs(ref, "s\\not-there.dat"));
  }
}

}  // namespace

BENCHMARK(BM_PackReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexLookup100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexHashSearch100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexLinearWalk100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexMiss100k)->Unit(benchmark::kMicrosecond);
