#pragma once
// The sound engine: the sound tree "S0", the request queue that the sound commands write
// and the sound thread drains, the request handlers and their state machine, the walks
// of each cycle (engine pausing, fades, position tracking, refill) and the volume, pan
// and rate formulas.
//
// All node states, the queue and its indexes, the done flags and the tree's links are
// guarded by the engine lock. The sound thread holds the lock for one whole cycle and
// sleeps outside it. The command side takes the lock to enqueue and to look at a state,
// and waits by polling.
//
// A run on the test clock has no sound thread: the frame step runs one cycle per frame
// and a command that waits runs cycles itself (each preceded by the sleep the thread
// would take, which on the test clock only moves the clock), so every time a test sees
// is exact.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread.h"
#include "sound/sound.h"
#include "sound/sound_state.h"
#include "sound/stream.h"

namespace tr::devsupport {
class ErrorReporter;
}
namespace tr::platform {
class MainThreadQueue;
}

namespace tr::sound {

/// Request kinds of the queue.
enum Request : std::uint8_t {
  SND_LOAD = 1,
  SND_PLAY = 2,
  SND_PAUSE = 3,
  SND_STOP = 4,
  SND_VOLUME = 5,
  SND_FADE_TO = 6,
  SND_LOOP_COUNT = 7,
  SND_LOOP_END = 8,
  SND_START_POS = 9,
  SND_LOOP_START = 10,
  SND_PAN = 11,
  SND_FREQUENCY = 12,
  SND_SYNC = 13,
  SND_UNLOAD = 14,
};

/// What a handler returns besides a negative error code.
enum HandlerResult : int { kRetry = 0, kDone = 1 };

/// Entries of the request queue.
inline constexpr int kQueueEntries = 1024;
/// Bytes of an entry's file name buffer (the terminating zero included).
inline constexpr std::size_t kQueueNameBytes = 256;

/// The ring of requests, held as parallel arrays. Empty when both indexes are equal.
struct RequestQueue {
  std::vector<SoundNode*> node;
  std::vector<std::uint8_t> kind;
  std::vector<std::int32_t> value;
  std::vector<std::string> name;  // each holds at most kQueueNameBytes - 1 bytes
  std::vector<std::int32_t> done;
  int read = 0;   // next request to run
  int write = 0;  // next free entry
  bool allocated() const { return !node.empty(); }
  bool pending() const { return read != write; }
};

/// The window and frame-loop facts that decide engine pausing. The frame step copies
/// them in under the engine lock; the cycle only reads the copy.
struct FocusState {
  std::uint8_t run_in_background = 1;
  std::uint8_t window_active = 1;
  std::uint8_t suspended = 0;
};

/// What the sound engine uses of the engine around it.
struct SoundHost {
  std::mutex* lock = nullptr;                 // the engine lock
  std::atomic<std::uint8_t>* quit = nullptr;  // the process-wide quit flag
  devsupport::ErrorReporter* errors = nullptr;
  std::int8_t* thread_status = nullptr;       // -1 not started, 0 running, 1 finished
  platform::MainThreadQueue* main_thread = nullptr;  // run while the main thread waits
  std::function<void()> request_quit;         // sets the quit flag and ends the main loop
};

// ---- Formulas ----

/// Attenuation in hundredths of a decibel for a volume 0..256: -10000 for 0, else
/// trunc(4000 log10(v / 256)), limited to -10000..0.
std::int32_t volume_attenuation(std::int64_t volume);
/// Pan value for the buffer: 0 full left (-10000), 256 centre (0), 512 full right
/// (+10000); a value outside 0..512 is the centre.
std::int32_t pan_attenuation(std::int64_t pan);
/// Buffer frequency for a rate factor (256 normal, 0 half, 512 one and a half times);
/// a factor outside 0..512 is 256.
std::uint32_t rate_frequency(std::uint32_t sample_rate, std::int64_t factor);

/// The text shown for a fatal sound error code (CP932), at most 1023 bytes.
std::string failure_text(int code);

class SoundEngine final : public Sound {
 public:
  explicit SoundEngine(SoundHost host);
  ~SoundEngine() override;
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // ---- Set-up ----

  /// Creates the group "S0" under the root (the initial current sound directory).
  void create_tree();
  /// Allocates the request queue. With `with_thread` the sound thread starts; without it
  /// cycles run from the frame step and from waiting commands. Then, when the sound mode
  /// is not 0, starts the keep-alive sound. -1 when the thread or the keep-alive node
  /// cannot be had.
  int start(bool with_thread);
  /// Stops the sound thread through the quit flag and waits for its final clean-up (or
  /// does the clean-up here when there is no thread). Needs the quit flag set.
  void stop();

  // ---- The queue (command side) ----

  /// Writes a request; returns its entry index. An overflow reports 110200, and the
  /// oldest pending request is dropped (marked done) so the ring never looks empty.
  int enqueue(SoundNode* node, std::uint8_t kind, std::int32_t value, std::string_view name = {});
  /// Waits until entry `entry` is done. False when the run is quitting or the sound
  /// thread has ended first (the request may never be handled then).
  bool wait_done(int entry);
  /// Waits until a node's state is idle; false as for wait_done.
  bool wait_idle(const SoundNode* node);

  // ---- The cycle ----

  /// One cycle under the engine lock: engine pausing, drain, fade step, position
  /// tracking, refill. 0 go on, 1 the quit flag was seen (leave the loop), or a negative
  /// error code (fatal for the sound engine).
  int run_sound_cycle();
  /// The thread's loop body: sleeps 3 ms while requests are pending, else 20 ms, then
  /// runs a cycle; a failure is shown and stops the run.
  int sleep_and_cycle();
  /// The frame step's part: copies the focus facts in and, without a thread, runs one
  /// cycle.
  void frame(const FocusState& focus);

  // ---- Lock held: helpers the cycle and the commands share ----

  std::int64_t effective_volume(const SoundNode* node) const;
  /// Effective volume of the chain above `node` (256 when its parent is the root).
  std::int64_t parent_chain(const SoundNode* node) const;
  /// Applies volume `v`: a group passes each node beneath it its effective volume; a
  /// sound sets v x parent chain / 256 on its buffer.
  void apply_volume(SoundNode* node, std::int64_t v);
  /// Applies the node's effective volume (what a volume or switch change does).
  void apply_effective_volume(SoundNode* node);
  /// The quieting of a node that the quit flag stops: 2 x parent chain / 256, passed
  /// down for a group.
  void apply_quit_volume(SoundNode* node);
  int pause_node(SoundNode* node);
  int resume_node(SoundNode* node);

  /// Creates a node (group or sound) with a SoundState of defaults under `parent`.
  /// Null when memory runs out. Takes the lock.
  SoundNode* create_node(NamedNode* parent, std::string_view name, bool group, std::int64_t identifier);
  /// Unlinks and frees a node that the sound thread has unloaded. Takes the lock.
  void delete_node(SoundNode* node);

  SoundHost host;
  SoundNode root;                    // no name, no state
  std::string current_dir = "S0";    // the current sound directory (system variable 129)
  std::uint8_t mode = 0;             // sound mode: 0 no sound, 1 when available, 2 required
  std::unique_ptr<SoundDevice> device;  // null: no buffer is ever made
  StreamContext context;
  RequestQueue queue;
  FocusState focus;
  std::uint8_t engine_paused = 0;
  bool threaded = false;             // a sound thread runs the cycles
  std::uint64_t cycles = 0;          // cycles run (for tests)

 private:
  int handle(int entry);
  int drain();
  int fade_step(SoundNode* node, std::uint32_t now);
  int engine_pausing();
  template <class Ready>
  bool wait_until(Ready&& ready);
  /// A cycle without a thread; leaving the loop (quit flag, failure) cleans up.
  void driven_cycle(bool sleep_first);
  int play(SoundNode* node, std::int32_t fade_time);
  void stop_node(SoundNode* node, std::int32_t fade_time);
  void silence_and_release(SoundNode* node);
  void thread_main();
  void fail(int code);
  void final_cleanup();
  bool quitting() const;

  platform::Thread thread_;
  bool stopped_ = false;
  bool finished_ = false;  // the final clean-up ran: no more cycles
};

}  // namespace tr::sound
