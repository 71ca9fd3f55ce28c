// Save files and memory images from arbitrary bytes: the container and its record table,
// every record's chunk header, decompression by kind, the variable, text, layer and group
// payload checks, the memory image restore, and building a new file over the bytes as
// an old save file (append and rewrite).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/save_format.h"
#include "savedata/save_store.h"

using namespace tr::savedata;

namespace {

const std::uint32_t kSizes[2] = {3, 4};
const std::int64_t kInts[12] = {};
const double kFloats[12] = {};
const std::string kTexts[12];

void restore_variable(std::span<const std::uint8_t> raw) {
  const VariableView targets[] = {
      {1, 2, kSizes, 12, kInts, nullptr, nullptr},
      {2, 1, kSizes, 3, nullptr, kFloats, nullptr},
      {3, 2, kSizes, 12, nullptr, nullptr, kTexts},
      {3, 0, kSizes, 1, nullptr, nullptr, kTexts},
  };
  for (const VariableView& t : targets) {
    for (bool whole : {true, false}) {
      VariablePayload p;
      if (check_variable_payload(raw, t, whole, p) != Fault::None) continue;
      if (p.type == 3) {
        std::vector<std::string_view> out;
        string_elements(p, out);
      }
    }
  }
}

void restore_chunk(const ChunkHeader& h, std::span<const std::uint8_t> packed) {
  std::vector<std::uint8_t> raw;
  if (h.kind == kGroupChunk) {
    std::size_t at = 0;
    while (at < packed.size()) {
      ChunkHeader c;
      if (!read_chunk_header(packed.subspan(at), c) || c.kind != kVariableChunk ||
          c.packed > packed.size() - at - kChunkHeaderSize) {
        return;
      }
      if (inflate_chunk(c, packed.subspan(at + kChunkHeaderSize, c.packed), raw) == Inflate::Ok) restore_variable(raw);
      at += kChunkHeaderSize + c.packed;
    }
    return;
  }
  if (inflate_chunk(h, packed, raw) != Inflate::Ok) return;
  if (h.kind == kLayerChunk) {
    LayerPayload l;
    check_layer_payload(raw, l);
  } else {
    restore_variable(raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  SaveStore store;
  if (check_container(bytes) == ContainerFault::None) {
    for (int dno = 1; dno <= kMaxDno; ++dno) {
      const std::uint32_t offset = record_offset(bytes, dno);
      if (offset == 0) continue;
      if (dno == kMemoryImageDno) {
        store.restore_memory_image(bytes.subspan(std::min<std::size_t>(offset + std::size_t{4}, size)));
        continue;
      }
      ChunkHeader h;
      std::span<const std::uint8_t> packed;
      if (record_chunk(bytes, offset, h, packed)) restore_chunk(h, packed);
    }
  }
  // The bytes as a memory image on their own.
  store.restore_memory_image(bytes);
  // The bytes as the old save file of a write-out: DNO 2 new, and DNO 1 again.
  std::vector<std::uint8_t> out;
  store.blocks[2] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  store.build_file(bytes, out);
  store.blocks[1] = store.blocks[2];
  store.build_file(bytes, out);
  return 0;
}
