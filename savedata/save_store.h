#pragma once
// The save store: the staged data blocks (DNO 1..1024) and the 500 memory slots, and the
// write-outs that turn staged blocks into a save container: into a memory slot, or into
// the bytes of a save file built from its old content (appending new records, or
// rewriting the file when a staged DNO is already in it). Building the new file in
// memory first means a failure at any point (a bad old file, a bad record) leaves the
// file on disk as it was; the caller then replaces the file atomically.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "savedata/save_format.h"

namespace tr::savedata {

struct MemorySlot {
  std::vector<std::uint8_t> bytes;  // its size is the slot's capacity
  std::size_t used = 0;
};

/// How building a save file's new bytes went.
struct FileBuild {
  enum Result { Ok, BadMagic /* 108030 */, BadVersion /* 108040 */, BadDno /* the "bad DNO" box */ } result = Ok;
  std::uint32_t bad_dno = 0;  // the DNO found, for BadDno
  bool rewritten = false;     // a staged DNO was in the file: records were replaced
};

class SaveStore {
 public:
  /// Staged blocks by DNO (index 0 unused); empty = nothing staged.
  std::array<std::vector<std::uint8_t>, kMaxDno + 1> blocks;
  std::array<MemorySlot, kSlotCount> slots;

  bool staged(int dno) const { return !blocks[static_cast<std::size_t>(dno)].empty(); }
  /// Discards every staged block, DNO 1024 included.
  void clear_blocks();

  /// Writes the staged blocks 1..1022 into memory slot `slot` (1023 and 1024 stay out).
  void write_slot(int slot);

  /// Packs all memory slots into DNO 1024. False when the compressor ran out of memory
  /// (the image is then incomplete, as the engine has always left it).
  bool build_memory_image();
  /// Restores the memory slots from a memory image (a DNO 1024 chunk). Stops at the first
  /// slot that cannot be restored and returns false; the slots before it are restored and
  /// those after it keep their content.
  bool restore_memory_image(std::span<const std::uint8_t> image);

  /// The new bytes of a save file: `old` is its current content (empty: the file is new).
  /// On anything but Ok, `out` is meaningless and the file must stay as it is.
  FileBuild build_file(std::span<const std::uint8_t> old, std::vector<std::uint8_t>& out) const;
};

}  // namespace tr::savedata
