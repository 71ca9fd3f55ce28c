// Graphics as the engine sees it: the start-up, frame and shutdown hooks, and the
// accessors through which the rest of graphics/ reaches its state and the shared services.
// The one file of graphics/ that sees the engine object.
#include "graphics/graphics.h"

#include "graphics/compose.h"
#include "graphics/emote.h"
#include "host/engine.h"
#include "platform/thread.h"
#include "script/runtime.h"
#include "storage/plugins.h"
#include "storage/storage.h"

namespace tr::graphics {

Graphics* graphics_of(Engine& engine) { return engine.graphics.get(); }
TextState& text_state(Engine& engine) { return engine.graphics->text; }
devsupport::ErrorReporter& errors_of(Engine& engine) { return engine.errors; }
platform::Backend* backend_of(Engine& engine) { return engine.backend.get(); }
savedata::Settings& settings_of(Engine& engine) { return engine.settings; }
storage::Storage* storage_of(Engine& engine) { return engine.storage.get(); }
std::atomic<std::uint8_t>& quit_flag(Engine& engine) { return engine.host.quit; }
bool warnings_on(Engine& engine, int command) {
  return command >= 0 && static_cast<std::size_t>(command) < engine.host.warning_switches.size() &&
         engine.host.warning_switches[static_cast<std::size_t>(command)] != 0;
}

// ---- Start-up and frame hooks ----

std::unique_ptr<Graphics> create_graphics(Engine& engine) {
  auto g = std::make_unique<Graphics>(engine.errors, engine.host.quit);
  g->text.errors = &engine.errors;
  build_font_list(g->text);
  // The layer directory variable goes to the runtime here; the layer commands are
  // installed by start-up with every other subsystem's.
  if (engine.script) install_layer_variables(engine);
  return g;
}

void select_routines(Engine& engine) {
  engine.graphics->routines =
      &kernels::select_routines(engine.settings.simd_switch1 != 0, engine.settings.simd_switch2 != 0);
}

void build_tables(Engine&) { kernels::build_blend_tables(); }

void create_layer_tree(Engine& engine) {
  std::int32_t w = engine.graphics->frame_width;
  std::int32_t h = engine.graphics->frame_height;
  if (w <= 0 || h <= 0) {
    w = engine.script ? engine.script->config.screen_width : 800;
    h = engine.script ? engine.script->config.screen_height : 600;
  }
  engine.graphics->create_tree(w, h);
}

void load_image_plugins(Engine& engine) {
  // Binding the animation driver, just before, may have turned the second GPU switch on.
  engine.graphics->second_gpu_switch = engine.settings.second_gpu_switch != 0;
  // The animation driver, when start-up bound it: its routines are looked up by ordinal.
  if (engine.storage && engine.storage->plugins().animation.loaded()) {
    const storage::Plugin* plugin = &engine.storage->plugins().animation;
    bind_animation_driver(*engine.graphics, [plugin](unsigned ordinal) { return plugin->entry(ordinal); });
  }
}

void start_render_workers(Engine& engine) {
  const int processors = platform::processor_count();
  engine.graphics->workers.start(
      kernels::render_worker_count(engine.settings.max_render_threads, processors));
}

void update_layer_tree(Engine& engine) { update_layer_tree(*engine.graphics); }

int compose_screen(Engine& engine, int index) { return compose_screen(*engine.graphics, index); }

void reset_frame_state(Engine& engine) { reset_frame_state(*engine.graphics); }

void feed_animation_time(Engine& engine, std::uint32_t now_ms) {
  Graphics* g = engine.graphics.get();
  if (!g || !g->animation_driver_loaded || !g->players) return;
  // The players advance by the time between two frames (the work and the pacing's sleep),
  // so that an animation runs at its own speed whatever the frame rate.
  AnimationPlayers& p = *g->players;
  const std::uint32_t elapsed = p.fed ? now_ms - p.last_feed : 0;
  p.last_feed = now_ms;
  p.fed = true;
  feed_player_time(*g, elapsed);
}

void poll_animation_players(Engine& engine) {
  Graphics* g = engine.graphics.get();
  if (g && g->animation_driver_loaded && poll_players(*g) == 1) g->gpu_redraw = true;
}

void shutdown_graphics(Engine& engine) {
  Graphics& g = *engine.graphics;
  g.workers.stop();
  // Every animation player and the driver go before the layers and the GPU device.
  if (g.animation_driver_loaded) release_all_players(g);
  g.destroy_tree();
}

}  // namespace tr::graphics
