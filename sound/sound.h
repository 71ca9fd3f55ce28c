#pragma once
// Sound and movie: the sound tree "S0", the sound thread and its request queue, and the
// sound commands. The host calls the start-up, frame and shutdown hooks below; the rest
// of the subsystem reaches the engine through the accessors at the end.

#include <cstdint>
#include <memory>
#include <span>

#include "script/commands.h"

namespace tr {
class Engine;
}
namespace tr::devsupport {
class ErrorReporter;
}
namespace tr::storage {
class Storage;
}

namespace tr::sound {

struct Movie;

class Sound {
 public:
  virtual ~Sound() = default;
  std::shared_ptr<Movie> movie;  // the movie state (sound/movie.h), made on first use
};

class SoundEngine;

std::unique_ptr<Sound> create_sound(Engine& engine);

/// Creates the sound tree "S0".
void create_sound_tree(Engine& engine);
/// Opens the audio device when the sound mode asks for it. 0 ok, -1 failed (a failure
/// the player can act on is shown in a box first).
int init_sound(Engine& engine);
/// Starts the sound thread (and the keep-alive sound). 0 ok, -1 stop start-up. On the
/// test clock no thread starts: the frame step and the waiting commands run the cycles.
int start_sound_thread(Engine& engine);
/// Each frame step, first thing: hands the sound engine the facts that pause it (runs
/// in the background, main window active, engine suspended) and, without a sound
/// thread, runs one cycle.
void sound_frame(Engine& engine, bool run_in_background, bool window_active, bool suspended);
/// True while a movie occupies the main window (drawing is suppressed then).
bool movie_occupies_window(Engine& engine);
/// Shutdown: sets the quit flag, waits for the sound thread's final clean-up and closes
/// the audio device.
void shutdown_sound(Engine& engine);

/// The sound commands (SOUND, SOUNDDEL, SOUNDINFO).
std::span<const script::CommandBinding> command_bindings();

// ---- Accessors for the subsystem's own files ----

SoundEngine* sound_of(Engine& engine);
devsupport::ErrorReporter& errors_of(Engine& engine);
storage::Storage& storage_of(Engine& engine);

}  // namespace tr::sound
