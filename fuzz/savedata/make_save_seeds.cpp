// Seeds for fuzz_save, written by the save code itself: save files with each chunk kind
// (integers, reals, a text array, one element, a group, a layer image), a memory image
// (DNO 1024) and a memory slot's container.
//
//   make_save_seeds <folder>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "savedata/save_format.h"
#include "savedata/save_store.h"

using namespace tr::savedata;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_save_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  tr::platform::make_directories(dir);
  const std::int64_t ints[6] = {1, -2, 3, 4, 5, 6};
  const double floats[2] = {0.5, -7.25};
  const std::string texts[4] = {"a", "", "\x82\xa0", "text"};
  const std::uint32_t six[1] = {6}, two[1] = {2}, two_by_two[2] = {2, 2};
  const VariableView views[] = {
      {1, 1, six, 6, ints, nullptr, nullptr},
      {2, 1, two, 2, nullptr, floats, nullptr},
      {3, 2, two_by_two, 4, nullptr, nullptr, texts},
  };
  SaveStore store;
  std::vector<std::uint8_t> raw;
  int dno = 1;
  for (const VariableView& v : views) {
    raw.clear();
    serialise_variable(v, true, 0, raw);
    append_chunk(store.blocks[static_cast<std::size_t>(dno++)], kVariableChunk, 1000, raw);
    raw.clear();
    serialise_variable(v, false, 1, raw);
    append_chunk(store.blocks[static_cast<std::size_t>(dno++)], kVariableChunk, 1001, raw);
  }
  // A group of the three variables.
  std::vector<std::uint8_t>& group = store.blocks[10];
  group.assign(kChunkHeaderSize, 0);
  std::uint32_t raw_sum = 0;
  for (const VariableView& v : views) {
    raw.clear();
    serialise_variable(v, true, 0, raw);
    append_chunk(group, kVariableChunk, 1002, raw);
    raw_sum += static_cast<std::uint32_t>(raw.size());
  }
  write_chunk_header(group.data(), ChunkHeader{kGroupChunk, 1, 0, static_cast<std::uint32_t>(group.size() - 12), raw_sum});
  // A small layer image.
  std::vector<std::uint8_t> pixels(4 * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
  append_layer_chunk(store.blocks[20], 4, 3, pixels.data());

  std::vector<std::uint8_t> file;
  store.build_file({}, file);
  tr::platform::write_file_atomic(dir + "/chunks.sd", file);
  // The same blocks in a memory slot, and all slots as a memory image in a file.
  store.write_slot(0);
  const MemorySlot& slot = store.slots[0];
  tr::platform::write_file_atomic(dir + "/slot.bin",
                                  std::vector<std::uint8_t>(slot.bytes.begin(), slot.bytes.begin() + slot.used));
  store.clear_blocks();
  store.build_memory_image();
  store.build_file({}, file);
  tr::platform::write_file_atomic(dir + "/memory.sd", file);
  return 0;
}
