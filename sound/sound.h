#pragma once
// Sound and movie: the sound tree "S0", the sound thread and its request queue.

#include <memory>

namespace tr {
class Engine;
}

namespace tr::sound {

class Sound {
 public:
  virtual ~Sound() = default;
};

std::unique_ptr<Sound> create_sound(Engine& engine);

/// Creates the sound tree "S0".
void create_sound_tree(Engine& engine);
/// Opens the audio device when the sound mode asks for it. 0 ok, -1 failed.
int init_sound(Engine& engine);
/// Starts the sound thread (and the keep-alive sound). 0 ok, -1 stop start-up.
int start_sound_thread(Engine& engine);
/// True while a movie occupies the main window (drawing is suppressed then).
bool movie_occupies_window(Engine& engine);
/// Shutdown: stop movies, end sound, wait for the sound thread.
void shutdown_sound(Engine& engine);

}  // namespace tr::sound
