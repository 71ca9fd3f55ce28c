#pragma once
// Graphics: layer tree, composition on the render workers, kernels, image loading,
// presentation. Start-up and the frame step call the hooks below; `Graphics` holds the
// state they share.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/gpu.h"
#include "graphics/kernels.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "graphics/workers.h"
#include "platform/platform.h"
#include "script/commands.h"

namespace tr {
class Engine;
}
namespace tr::devsupport {
class ErrorReporter;
}
namespace tr::savedata {
struct Settings;
}
namespace tr::storage {
class Storage;
}

namespace tr::graphics {

struct AnimationPlayers;

/// What composition needs to know of one screen. The desktop side owns the screen
/// records and keeps these links up to date: which layer set the screen shows and
/// whether the screen is visible. Screen 0 shows "W0" from start-up on.
struct ScreenLink {
  LayerNode* root = nullptr;  // the screen's root set, or none
  bool visible = false;
  bool composed = false;      // compose_screen ran this frame (presentation may read it)
};

constexpr int kScreenCount = 4;

class Graphics {
 public:
  /// `errors` receives the numbered reports; `quit` is the engine's quit flag.
  Graphics(devsupport::ErrorReporter& errors, const std::atomic<std::uint8_t>& quit);
  virtual ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  /// Creates the root set "W0" of `width` x `height` under the tree root, makes it screen
  /// 0's root set (visible) and sets the current layer directory to "W0".
  void create_tree(std::int32_t width, std::int32_t height);
  /// Deletes every node below the tree root.
  void destroy_tree();

  /// The root set "W0" (null if a script deleted it).
  LayerNode* w0() const;

  /// The band hand-over for other job kinds (presentation scaling, image decoding, the
  /// image command): runs `job(band)` for every band on the render workers.
  void run_jobs(int bands, const std::function<void(int band)>& job) { workers.run(bands, job); }
  /// Bands a job should be split into (the worker count, at least 1).
  int band_count() const { return workers.band_count(); }

  devsupport::ErrorReporter& errors;
  const std::atomic<std::uint8_t>& quit;

  LayerNode root;                         // the tree root: no name, no record
  std::string current_dir = "W0";         // prefix of relative layer names
  std::array<ScreenLink, kScreenCount> screens{};
  kernels::RuleWeights rule_weights;      // written before every rule blit, read by the bands
  const kernels::Routines* routines = nullptr;
  bool gpu_redraw = false;                // the GPU scene must be drawn again
  bool second_gpu_switch = false;         // GPU sprites and the GPU scene are in use
  bool animation_driver_loaded = false;
  std::shared_ptr<AnimationPlayers> players;         // driver and player table (graphics/emote.h)
  std::uint32_t last_image_load_time = 0;  // multimedia time of the last successful image load
  RenderWorkers workers;
  TextState text;                         // fonts, text styles, glyph cells

  // The software GPU device, the layer set its frames are captured into (LAYER argument
  // 13, null: none), a device reset that a display change asked for, and the system
  // facts (gathered at start-up; GPU start-up takes the desktop size of its monitor).
  gpu::Device gpu;
  LayerNode* capture_layer = nullptr;
  std::uint8_t gpu_reset_requested = 0;
  gpu::SystemFacts facts;
  // The working frame buffer: width x (height + 1) pixels plus 4 bytes. Start-up
  // allocates it with the main window's size; display changes reallocate it.
  std::unique_ptr<std::uint8_t[]> frame_buffer;
  std::int32_t frame_width = 0, frame_height = 0;
  // The main window and screen 0's logical size, from the desktop side: the GPU device
  // starts on that window's monitor, with a back buffer of that size. Without them: no
  // window, and the working frame's size.
  std::function<platform::WindowId()> main_window;
  std::function<void(std::int32_t& w, std::int32_t& h)> screen0_logical_size;

  // Hooks of the GPU side, the animation players and the message window. Empty hooks do
  // nothing.
  std::function<void()> draw_gpu_scene;              // screen 0's GPU sprites, then capture
  std::function<void(Layer&)> release_gpu_sprite;    // a record with tiles dies
  std::function<void(Layer&)> release_player;        // a record with an animation player dies
  std::function<void(Layer&)> make_gpu_sprite;       // LAYER argument 12
  std::function<void(LayerNode*)> set_capture_layer; // LAYER argument 13 (null: none)
  std::function<void()> message_layer_deleted;       // the text layer is gone
  std::function<void(int screen)> screen_root_deleted;  // screen's root set was deleted
  // Called for every node about to be deleted: whoever keeps a node pointer outside the
  // tree (a screen's drag layer, the GPU capture layer) forgets it here.
  std::vector<std::function<void(LayerNode*)>> node_deleted;
  // Screen facts for the screen-point queries of LAYERINFO: the client size in logical
  // pixels and the mouse position in it. Without them, the root set's size and (0, 0).
  std::function<void(int screen, std::int64_t& w, std::int64_t& h)> screen_size;
  std::function<void(int screen, std::int64_t& x, std::int64_t& y)> mouse_position;
};

std::unique_ptr<Graphics> create_graphics(Engine& engine);

/// Chooses the scalar or SIMD routine set (settings may switch SIMD off).
void select_routines(Engine& engine);
/// Blend difference tables, the blit-routine table, the path special characters (once).
void build_tables(Engine& engine);
/// Creates the layer tree root and the root set "W0" with the main window's size.
void create_layer_tree(Engine& engine);
/// Loads the optional image plug-ins (WebP is built in; the animation driver is optional).
void load_image_plugins(Engine& engine);
/// Starts the render workers (the count of the kernel settings, at most 64).
void start_render_workers(Engine& engine);
/// Frame step: apply pending visibility and alpha.
void update_layer_tree(Engine& engine);
/// Frame step: compose screen `index`; 0 ok, -1 failure.
int compose_screen(Engine& engine, int index);
/// Frame step: reset the per-frame dirty state of the whole tree.
void reset_frame_state(Engine& engine);
/// Frame pacing: the animation players receive the time since the previous frame
/// (`now_ms` is the multimedia time now).
void feed_animation_time(Engine& engine, std::uint32_t now_ms);
/// Frame step, after pacing: polls the animation players; activity asks for a full GPU redraw.
void poll_animation_players(Engine& engine);
/// Shutdown: stop the render workers and release every layer.
void shutdown_graphics(Engine& engine);

/// The layer commands' handlers: NOP0, LAYER, LAYERDEL, LAYERINFO and NOP7 (start-up
/// installs them with every other subsystem's, host/command_wiring.cpp).
std::span<const script::CommandBinding> command_bindings();
/// Registers the layer system variables (128, the current layer directory).
void install_layer_variables(Engine& engine);

// ---- The engine as graphics sees it ------------------------------------------------------
// graphics/graphics.cpp is the one file of graphics/ that sees the engine object; the rest
// of graphics reaches its state and the shared services through these.

/// The graphics state (null before start-up made it).
Graphics* graphics_of(Engine& engine);
devsupport::ErrorReporter& errors_of(Engine& engine);
/// The platform backend (null before start-up chose it).
platform::Backend* backend_of(Engine& engine);
savedata::Settings& settings_of(Engine& engine);
/// The resource storage (null in tests that run without one).
storage::Storage* storage_of(Engine& engine);
/// The engine's quit flag (a fatal failure sets it).
std::atomic<std::uint8_t>& quit_flag(Engine& engine);
/// Whether the warnings of command `command` are switched on.
bool warnings_on(Engine& engine, int command);

}  // namespace tr::graphics
