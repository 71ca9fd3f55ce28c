#include "desktop/desktop.h"

#include "host/engine.h"

namespace tr::desktop {

// Hooks; the desktop subsystem (screens, windows, input) fills them in. Until then the
// main window is a plain platform window.
std::unique_ptr<Desktop> create_desktop(Engine&) { return std::make_unique<Desktop>(); }
int create_screens(Engine&) { return 0; }

int create_main_window(Engine& engine, int width, int height) {
  platform::WindowDesc desc;
  desc.client_width = width;
  desc.client_height = height;
  engine.desktop->main_window = engine.backend->create_window(desc);
  return engine.desktop->main_window == platform::kNoWindow ? -1 : 0;
}

void init_frame_timing(Engine&) {}
bool init_joysticks(Engine& engine) { return engine.backend->joystick_count() > 0; }
int apply_initial_display_mode(Engine&) { return 0; }

void handle_event(Engine& engine, const platform::Event& event) {
  if (event.type == platform::EventType::Close || event.type == platform::EventType::Quit) {
    engine.host.quit = 1;
    engine.host.running = 0;
  }
}

void poll_input(Engine&) {}
void update_input_edges(Engine&) {}
bool frame_pacing(Engine&) { return false; }
void show_main_window_if_wanted(Engine&) {}
int present_screen(Engine&, int) { return 0; }
void count_presented_frame(Engine&) {}
void shutdown_desktop(Engine& engine) {
  if (engine.desktop && engine.desktop->main_window != platform::kNoWindow) {
    engine.backend->destroy_window(engine.desktop->main_window);
    engine.desktop->main_window = platform::kNoWindow;
  }
}

}  // namespace tr::desktop
