// vorbisfile's I/O callbacks over memory, and the Ogg Vorbis checks made when a file is
// opened.

#include "sound/ogg_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tr::sound {
namespace {

// Copies whole items from the read cursor: vorbisfile asks in bytes (item size 1), so
// this is the number of bytes read. A cursor outside the data (a seek may put it there)
// reads nothing.
std::size_t memory_read(void* out, std::size_t size, std::size_t count, void* source) {
  auto& s = *static_cast<StreamState*>(source);
  if (size == 0 || !s.file_data || s.read_cursor < 0 || s.read_cursor >= s.file_size) return 0;
  const auto left = static_cast<std::size_t>(s.file_size - s.read_cursor);
  const std::size_t items = std::min(count, left / size);
  const std::size_t bytes = items * size;
  std::memcpy(out, s.file_data.get() + s.read_cursor, bytes);
  s.read_cursor += static_cast<std::int32_t>(bytes);
  return items;
}

// Moves the cursor from the start, the current position or the end. The cursor may land
// outside the data (reads there give nothing); a position that does not fit the cursor,
// or an unknown origin, fails with -1.
int memory_seek(void* source, ogg_int64_t offset, int origin) {
  auto& s = *static_cast<StreamState*>(source);
  std::int64_t base = 0;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s.read_cursor; break;
    case SEEK_END: base = s.file_size; break;
    default: return -1;
  }
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  if (offset > kLimit || offset < -kLimit) return -1;
  const std::int64_t target = base + offset;
  if (target > kLimit || target < -kLimit) return -1;
  s.read_cursor = static_cast<std::int32_t>(target);
  return 0;
}

long memory_tell(void* source) { return static_cast<StreamState*>(source)->read_cursor; }

// The file data belongs to the node; closing the decoder leaves it alone.
int memory_close(void*) { return 0; }

const ov_callbacks kMemoryCallbacks = {memory_read, memory_seek, memory_close, memory_tell};

}  // namespace

int OggDecoder::open() {
  close();
  stream_.read_cursor = 0;
  // A failed open has already released what it allocated.
  const int result = ov_open_callbacks(&stream_, &file_, nullptr, 0, kMemoryCallbacks);
  open_ = result == 0;
  return result;
}

void OggDecoder::close() {
  if (open_) ov_clear(&file_);
  open_ = false;
}

void OggDecoderDeleter::operator()(OggDecoder* decoder) const noexcept { delete decoder; }

int read_ogg_info(StreamState& stream, OggInfo& info) {
  OggDecoder decoder(stream);
  if (decoder.open() != 0) return -1030;
  OggVorbis_File* file = decoder.get();
  if (!ov_seekable(file)) return -1040;
  if (ov_streams(file) > 1) return -1045;
  const vorbis_info* vi = ov_info(file, -1);
  if (!vi) return -1050;
  const double seconds = ov_time_total(file, -1);
  info.channels = vi->channels;
  info.rate = vi->rate;
  // A damaged last granule position can claim an absurd length; it is held to what a
  // 64-bit millisecond count can carry.
  constexpr double kMaxMs = 9.0e18;
  const double ms = seconds > 0 ? seconds * 1000.0 : 0.0;
  info.length_ms = ms < kMaxMs ? static_cast<std::int64_t>(ms) : static_cast<std::int64_t>(kMaxMs);
  return 0;
}

}  // namespace tr::sound
