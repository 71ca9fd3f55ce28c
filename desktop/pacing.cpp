#include "desktop/pacing.h"

namespace tr::desktop {

bool FramePacer::pace(const Clock& clock, const Sleep& sleep) {
  const std::int32_t rate = fps > 0 ? fps : 1;  // a zero rate would divide by zero
  const std::uint32_t period = 65536000u / static_cast<std::uint32_t>(rate);
  const std::uint32_t now = clock();
  frame_time = now;
  accumulator = (accumulator & 0xFFFFu) + period;
  const std::uint32_t length = accumulator >> 16;
  last_length = length;
  const std::uint32_t elapsed = now - frame_start;  // unsigned: the timer wraps

  bool skip = false;
  if (elapsed < length) {
    sleep(length - elapsed);
    frame_start += length;
    frame_time = clock();
  } else {
    std::uint32_t late = elapsed - length;
    if (late >= 250) late = 0;  // a long stall is forgiven, never a reason to skip
    skip = late >= 3 * length && allow_skip != 0;
    frame_time = now + late;
    frame_start = now + late;
  }

  if (now / 1000 != second_start / 1000) {
    prev_paced = paced;
    prev_presented = presented;
    presented = 0;
    second_start = now;
    paced = 0;
  }
  ++paced;
  return skip;
}

}  // namespace tr::desktop
