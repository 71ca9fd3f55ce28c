#pragma once
// Frame pacing: each frame lasts 1000 / fps milliseconds on average (a 16.16 fractional
// accumulator makes 60 fps alternate 16 and 17 ms), a frame that finished early sleeps the
// rest, and a frame that is three or more frame lengths late asks to skip the drawing of
// the next frame. Also counts paced and presented frames per second. The clock and the
// sleep are passed in, so the decision is a pure function of the times it sees.

#include <cstdint>
#include <functional>

namespace tr::desktop {

class FramePacer {
 public:
  std::int32_t fps = 60;          // set by the frame-rate command
  std::uint8_t allow_skip = 1;    // frame skipping allowed

  std::uint32_t frame_start = 0;  // when the current frame was due to start
  std::uint32_t frame_time = 0;   // the current frame's time (auto-hide and timers read it)
  std::uint32_t accumulator = 0;  // 1/65536 ms; the low 16 bits carry over
  std::uint32_t last_length = 0;  // L of the last paced frame (ms)

  std::uint32_t second_start = 0;
  std::int32_t paced = 0, presented = 0;            // in the current second
  std::int32_t prev_paced = 0, prev_presented = 0;  // of the previous second

  using Clock = std::function<std::uint32_t()>;
  using Sleep = std::function<void(std::uint32_t)>;

  /// Paces the end of one frame. Returns true when the next frame should skip drawing.
  bool pace(const Clock& now, const Sleep& sleep);

  /// Counts one presented frame.
  void count_presented() { ++presented; }

  /// Clears the per-second counters (start-up, and when the frame rate changes).
  void reset_counters() { paced = presented = prev_paced = prev_presented = 0; }
};

}  // namespace tr::desktop
