#pragma once
// Input, screens and windows, display modes, desktop commands, the message window.

#include <memory>

#include "platform/platform.h"

namespace tr {
class Engine;
}

namespace tr::desktop {

class Desktop {
 public:
  virtual ~Desktop() = default;
  platform::WindowId main_window = platform::kNoWindow;
};

std::unique_ptr<Desktop> create_desktop(Engine& engine);

/// Creates the four empty screen records.
int create_screens(Engine& engine);
/// Creates the main window (screen 0) with the configured size and caption. 0 ok, -1 failed.
int create_main_window(Engine& engine, int width, int height);
/// Timer resolution and frame-timing counters.
void init_frame_timing(Engine& engine);
/// Joysticks: true when at least one is present.
bool init_joysticks(Engine& engine);
/// Applies the initial full-screen choice; 1 when the display mode changed.
int apply_initial_display_mode(Engine& engine);
/// Main loop: hands one platform event to the window code.
void handle_event(Engine& engine, const platform::Event& event);
/// Main loop: polls keyboard, mouse and joysticks.
void poll_input(Engine& engine);
/// Frame step: key edges and press counts.
void update_input_edges(Engine& engine);
/// Frame step: pacing; returns the skip-drawing flag for the next frame.
bool frame_pacing(Engine& engine);
/// Frame step: shows the main window on the first drawn frame when it asks to be shown.
void show_main_window_if_wanted(Engine& engine);
/// Frame step: presents screen `index`; 0 ok, -1 failure.
int present_screen(Engine& engine, int index);
/// Frame step: counts a presented frame.
void count_presented_frame(Engine& engine);
/// Shutdown: leave full screen, release windows and joysticks.
void shutdown_desktop(Engine& engine);

}  // namespace tr::desktop
