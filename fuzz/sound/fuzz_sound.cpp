// One sound opener over arbitrary bytes, then the play path over what it opened: a seek
// with leading silence, the first half, then cycles of position tracking, refill and the
// level probe while the play cursor moves on, with loop points that make the decoder
// wrap. Nothing may read outside the file or crash. Built once per source kind
// (TR_FUZZ_KIND_ogg, _wav).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/stream.h"
#include "tests/support/sound_builders.h"

#if defined(TR_FUZZ_KIND_ogg)
constexpr std::uint8_t kKind = tr::sound::kSourceOgg;
#elif defined(TR_FUZZ_KIND_wav)
constexpr std::uint8_t kKind = tr::sound::kSourceWav;
#else
#error "choose a source kind"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tr::sound;
  test::FakeSoundDevice device;
  StreamContext context;
  context.device = &device;
  context.fetch = [&](std::string_view, std::vector<std::uint8_t>& bytes) {
    bytes.assign(data, data + size);
    return true;
  };
  SoundNode node;
  node.identifier = kCommandNodeId;
  node.sound.source_kind = kKind;
  std::strcpy(node.sound.file_name, "fuzz");
  if (load_sound(context, node) != 0) return 0;
  SoundState& s = node.sound;
  auto* buffer = static_cast<test::FakeSoundBuffer*>(s.stream.buffer.get());
  if (!buffer) return 0;

  s.loop_start = static_cast<std::int32_t>(s.length / 3);
  s.play_count = 3;
  s.passes_left = 3;
  std::int64_t position = 0;
  if (seek_sound(s, -20, true, position) != 0) return 0;
  s.play_position = position;
  s.stream.last_half_filled = 1;
  if (fill_half(s) != 0) return 0;
  s.state = kPlaying;
  const std::uint32_t step = buffer->size() / 3 + 1;
  for (int cycle = 0; cycle < 8 && s.state != kIdle; ++cycle) {
    buffer->cursor = (buffer->cursor + step) % buffer->size();
    if (track_position(s) != 0 || s.state == kIdle) break;
    int left = 0, right = 0;
    level_probe(s, left, right);
    if (refill(s) != 0) break;
  }
  release_all(s);
  return 0;
}
