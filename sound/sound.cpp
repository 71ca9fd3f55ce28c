#include "sound/sound.h"

#include "host/engine.h"

namespace tr::sound {

// Start-up hooks; the sound subsystem fills them in.
std::unique_ptr<Sound> create_sound(Engine&) { return std::make_unique<Sound>(); }
void create_sound_tree(Engine&) {}
int init_sound(Engine&) { return -1; }
int start_sound_thread(Engine&) { return 0; }
bool movie_occupies_window(Engine&) { return false; }
void shutdown_sound(Engine&) {}

}  // namespace tr::sound
