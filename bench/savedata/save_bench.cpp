// Saving and loading a game state of 2,000 variables and one 1280 x 720 layer image
// through the save formats, against the bare codec calls (libsnappy for each variable,
// zlib level 9 for the image) on the same bytes, measured in the same run. The
// difference is what the save code adds: serialising, the chunk and container framing,
// the checks on the way back.

#include <benchmark/benchmark.h>
#include <snappy-c.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "savedata/save_format.h"
#include "savedata/save_store.h"

namespace {

using namespace tr::savedata;
using Bytes = std::vector<std::uint8_t>;

// One variable to save: type 1 holds ints, 2 floats, any other value texts; dims and sizes give
// its shape, and view() lends pointers into these vectors, so the Var must outlive the view.
struct Var {
  std::uint8_t type = 1;
  std::uint8_t dims = 0;
  std::uint32_t sizes[8] = {};
  std::vector<std::int64_t> ints;
  std::vector<double> floats;
  std::vector<std::string> texts;
  VariableView view() const {
    VariableView v;
    v.type = type;
    v.dim_count = dims;
    v.sizes = sizes;
    // The element count comes from the vector that the type selects, e.g. a 4 × 4 text variable
    // (type 3) gives texts.size() = 16.
    v.count = type == 1 ? ints.size() : type == 2 ? floats.size() : texts.size();
    v.ints = ints.data();
    v.floats = floats.data();
    v.texts = texts.data();
    return v;
  }
};

struct State {
  std::vector<Var> vars;
  int width = 1280, height = 720;
  Bytes pixels;
  State() {
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // By i % 10 the 2,000 variables split into 1,200 single integers (0–5), 400 arrays of 64
    // integers (6–7), 200 reals (8) and 200 4 × 4 text arrays (9); the fixed seed makes them the
    // same on every run.
    for (int i = 0; i < 2000; ++i) {
      Var v;
      if (i % 10 < 6) {  // single integers
        v.ints = {static_cast<std::int64_t>(next() % 1000)};
      } else if (i % 10 < 8) {  // integer arrays of 64
        v.dims = 1;
        v.sizes[0] = 64;
        for (int k = 0; k < 64; ++k) v.ints.push_back(next() % 100);
      } else if (i % 10 == 8) {  // reals
        v.type = 2;
        v.floats = {next() / 7.0};
      } else {  // texts, 4 x 4
        v.type = 3;
        v.dims = 2;
        v.sizes[0] = v.sizes[1] = 4;
        for (int k = 0; k < 16; ++k) v.texts.push_back("text " + std::to_string(next() % 100000));
      }
      vars.push_back(std::move(v));
    }
    // A picture: smooth gradients with some noise, as drawn game art compresses.
    pixels.resize(static_cast<std::size_t>(width) * 4 * height);
    // Four bytes per pixel, the last always 255; only the first byte gets the 0–3 noise from the
    // generator.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        p[0] = static_cast<std::uint8_t>(x / 5 + (next() & 3));
        p[1] = static_cast<std::uint8_t>(y / 3);
        p[2] = static_cast<std::uint8_t>((x + y) / 8);
        p[3] = 255;
      }
    }
  }
};

// Built once on first use and shared by every benchmark here, Raw included.
const State& state() {
  static const State s;
  return s;
}

// The whole state saved: every variable into one group (DNO 1), the image as DNO 2.
Bytes save_file(const State& s) {
  SaveStore store;
  Bytes& group = store.blocks[1];
  // Reserves a zeroed group header up front; it is written at the end, once the appended chunks'
  // total length and the sum of their serialised sizes are known.
  group.assign(kChunkHeaderSize, 0);
  Bytes raw;
  std::uint64_t raw_sum = 0;
  for (std::size_t i = 0; i < s.vars.size(); ++i) {
    raw.clear();
    serialise_variable(s.vars[i].view(), true, 0, raw);
    // Each variable becomes its own chunk, numbered 1000 + i, so 1000 to 2999, which fits the
    // 16-bit field.
    append_chunk(group, kVariableChunk, static_cast<std::uint16_t>(1000 + i), raw);
    raw_sum += raw.size();
  }
  ChunkHeader h{kGroupChunk, 1, 0, static_cast<std::uint32_t>(group.size() - kChunkHeaderSize),
                static_cast<std::uint32_t>(raw_sum)};
  write_chunk_header(group.data(), h);
  append_layer_chunk(store.blocks[2], s.width, s.height, s.pixels.data());
  Bytes file;
  store.build_file({}, file);
  return file;
}

void BM_Save(benchmark::State& st) {
  const State& s = state();
  for (auto _ : st) benchmark::DoNotOptimize(save_file(s));
}

void BM_Load(benchmark::State& st) {
  // The copy already has every vector at its saved length, which the memcpy calls and text
  // assignments below rely on, since they overwrite existing elements without resizing.
  State target = state();  // restored into a copy
  const Bytes file = save_file(state());
  // Decoding buffers are kept from load to load, as the bare calls keep theirs.
  Bytes raw;
  std::vector<std::string_view> texts;
  for (auto _ : st) {
    if (check_container(file) != ContainerFault::None) st.SkipWithError("bad container");
    ChunkHeader g;
    std::span<const std::uint8_t> packed;
    record_chunk(file, record_offset(file, 1), g, packed);
    // Walks the packed group chunk by chunk: chunk i is restored into vars[i], the order in which
    // save_file appended them, and at advances by the header plus that chunk's packed length.
    for (std::size_t at = 0, i = 0; at < packed.size(); ++i) {
      ChunkHeader c;
      read_chunk_header(packed.subspan(at), c);
      inflate_chunk(c, packed.subspan(at + kChunkHeaderSize, c.packed), raw);
      Var& v = target.vars[i];
      VariablePayload p;
      // The target variable's own view supplies the expected shape for the check.
      check_variable_payload(raw, v.view(), true, p);
      if (v.type == 1) std::memcpy(v.ints.data(), p.data.data(), p.data.size());
      else if (v.type == 2) std::memcpy(v.floats.data(), p.data.data(), p.data.size());
      else {
        string_elements(p, texts);
        // texts is refilled for each variable, and each view is copied into the string already in
        // that slot.
        for (std::size_t k = 0; k < texts.size(); ++k) v.texts[k] = texts[k];
      }
      at += kChunkHeaderSize + c.packed;
    }
    ChunkHeader l;
    record_chunk(file, record_offset(file, 2), l, packed);
    // The layer record's packed bytes are inflated in one call, with no inner chunk walk.
    inflate_chunk(l, packed, raw);
    LayerPayload lp;
    check_layer_payload(raw, lp);
    std::memcpy(target.pixels.data(), lp.pixels.data(), lp.pixels.size());
    benchmark::DoNotOptimize(target.pixels.data());
  }
}

// The same bytes through the bare codecs.
struct Raw {
  std::vector<Bytes> vars;
  Bytes layer;
  // Serialises each variable with the same call and arguments as save_file, and the layer, once
  // and outside any timing, so the bare rows time only the codecs.
  Raw() {
    const State& s = state();
    for (const Var& v : s.vars) {
      Bytes r;
      serialise_variable(v.view(), true, 0, r);
      vars.push_back(std::move(r));
    }
    serialise_layer(s.width, s.height, s.pixels.data(), layer);
  }
};

const Raw& raw_bytes() {
  static const Raw r;
  return r;
}

// Per iteration: 2,000 snappy calls, one per variable, then zlib level 9 on the layer; out is
// reused and grown to each worst-case bound before its call.
void BM_BareCompress(benchmark::State& st) {
  const Raw& r = raw_bytes();
  Bytes out;
  for (auto _ : st) {
    for (const Bytes& v : r.vars) {
      size_t n = snappy_max_compressed_length(v.size());
      out.resize(n);
      snappy_compress(reinterpret_cast<const char*>(v.data()), v.size(), reinterpret_cast<char*>(out.data()), &n);
    }
    uLongf n = compressBound(r.layer.size());
    out.resize(n);
    compress2(out.data(), &n, r.layer.data(), r.layer.size(), 9);
    benchmark::DoNotOptimize(out.data());
  }
}

// All packing happens before the loop, so only decompression is timed; out is sized to the raw
// layer and is the destination for every variable as well, with m set to that variable's unpacked
// size.
void BM_BareUncompress(benchmark::State& st) {
  const Raw& r = raw_bytes();
  std::vector<Bytes> packed;
  for (const Bytes& v : r.vars) {
    size_t n = snappy_max_compressed_length(v.size());
    Bytes p(n);
    snappy_compress(reinterpret_cast<const char*>(v.data()), v.size(), reinterpret_cast<char*>(p.data()), &n);
    p.resize(n);
    packed.push_back(std::move(p));
  }
  uLongf n = compressBound(r.layer.size());
  Bytes layer(n);
  compress2(layer.data(), &n, r.layer.data(), r.layer.size(), 9);
  layer.resize(n);
  Bytes out(r.layer.size());
  for (auto _ : st) {
    for (std::size_t i = 0; i < packed.size(); ++i) {
      size_t m = r.vars[i].size();
      snappy_uncompress(reinterpret_cast<const char*>(packed[i].data()), packed[i].size(),
                        reinterpret_cast<char*>(out.data()), &m);
    }
    uLongf m = out.size();
    uncompress(out.data(), &m, layer.data(), layer.size());
    benchmark::DoNotOptimize(out.data());
  }
}

// Each save-code row is registered just before its bare codec counterpart.
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
