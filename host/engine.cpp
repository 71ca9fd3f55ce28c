#include "host/engine.h"

#include <cstdio>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "devsupport/compiler_link.h"
#include "devsupport/compiler_link_manifest.h"
#include "devsupport/compiler_link_protocol.h"
#include "devsupport/env_report.h"
#include "graphics/gpu.h"
#include "graphics/graphics.h"
#include "graphics/kernels.h"
#include "host/command_wiring.h"
#include "host/frame_thread.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/time.h"
#include "platform/vk.h"
#include "script/runtime.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "storage/storage.h"

namespace tr {

namespace {

using sjis::cp932;  // core/sjis.h

// Builds the lower-cased program path and folder and their name forms, where every
// separator becomes ':' (the forms the instance locks and the window class use).
void build_path_strings(HostState& host, const std::string& program, const std::string& game_dir) {
  host.program_path = platform::absolute_path(program);
  std::string f;
  if (game_dir.empty()) {
    f = host.program_path.substr(0, host.program_path.rfind('/') + 1);  // the program's folder
  } else {
    f = platform::absolute_path(game_dir);
  }
  if (f.empty() || f.back() != '/') f.push_back('/');
  host.program_folder = f;

  auto name_form = [](std::string s) {
    sjis::lower_name(s);
    sjis::replace_char(s, '\\', ':');
    sjis::replace_char(s, '/', ':');
    return s;
  };
  // One engine program serves many games through --game, so the program lock names the
  // program together with its game folder.
  host.program_path_name = name_form(host.program_path + "|" + host.program_folder);
  host.program_folder_name = name_form(host.program_folder);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Creates, closes and deletes a scratch file to learn whether the folder can be written.
bool folder_is_writable(const std::string& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string probe = folder + "tr" + std::to_string(platform::tick_ms64() + attempt) + ".tmp";
    if (platform::exists(probe)) continue;
    std::FILE* file = platform::open_append(probe);
    if (!file) return false;
    std::fclose(file);
    return platform::remove_file(probe);
  }
  return false;
}

}  // namespace

Engine::Engine(EngineOptions opts) : options(std::move(opts)) {
  build_path_strings(host, options.program.empty() ? platform::executable_path() : options.program,
                     options.game_dir);
}

Engine::~Engine() { shutdown(); }

int Engine::startup() {
  // Argument slots.
  savedata::build_argument_slots(host.args, options.program, options.args);

  // The backend comes first: every later failure may need a dialog.
  if (!backend) {
    std::string reason;
    backend = platform::create_backend(options.headless, reason);
    if (!reason.empty()) devsupport::debug_log(reason);
  }
  errors.backend = backend.get();
  errors.main_thread = &main_thread;
  // Scripted input belongs to runs without a person; a backend with a display ignores it.
  if (backend->is_headless()) {
    std::string error;
    if (!options.input_script.empty() && !backend->load_input_timeline(options.input_script, error)) {
      std::fprintf(stderr, "engine: input timeline %s: %s\n", options.input_script.c_str(), error.c_str());
      host.bad_option = 1;
      return -1;
    }
    if (!options.answers.empty() && !backend->queue_answers(options.answers)) {
      std::fprintf(stderr, "engine: --answers wants button numbers such as 1,0,2, not \"%s\"\n",
                   options.answers.c_str());
      host.bad_option = 1;
      return -1;
    }
    for (const std::string& text : options.input_texts) backend->queue_input_text(text);
    if (options.no_audio_device) backend->set_audio_device(false);
    if (!options.audio_out.empty() && !backend->set_audio_out(options.audio_out)) {
      std::fprintf(stderr, "engine: --audio-out cannot write %s\n", options.audio_out.c_str());
      host.bad_option = 1;
      return -1;
    }
  }

  storage = storage::create_storage(*this);
  script = script::create_runtime(*this);
  graphics = graphics::create_graphics(*this);
  sound = sound::create_sound(*this);
  desktop = desktop::create_desktop(*this);
  // Every subsystem's command handlers go into the command table here, in one step,
  // before any script body loads.
  install_all_commands(*this);
  script->hooks.drain_messages = [](Engine& e) { e.drain_events(); };
  errors.debug_mode = [this] { return script && script->config.debug_mode != 0; };
  errors.owner_window = [this] { return desktop ? desktop->main_window : platform::kNoWindow; };
  errors.game_folder = host.program_folder;

  // The player's settings and the save folder.
  savedata::read_settings(settings, host.program_folder);
  savedata::read_save_settings(settings, host.program_folder);

  // Scalar or SIMD routines.
  graphics::select_routines(*this);

  // System facts and the per-build tables are constants on this platform: every
  // system counts as the newest, and the pack-name and script-key tables are compiled in.

  // Command-line switches, in argument slot 1 only.
  if (equals_ignoring_case(host.args[1], "/trcfg")) {
    // The settings program is looked for in the game folder, then beside the engine (one
    // engine serving games through --game); it is told which game folder to edit.
    const std::string engine_folder = host.program_path.substr(0, host.program_path.rfind('/') + 1);
    std::string found;
    for (const std::string& folder : {host.program_folder, engine_folder}) {
      for (const std::string& candidate : {folder + "エンジン設定", folder + "エンジン設定.exe"}) {
        if (found.empty() && platform::is_file(candidate)) found = candidate;
      }
    }
    if (found.empty() || platform::spawn_process(found, {"/trcfg", "--game", host.program_folder}) < 0) {
      errors.show_message_box(nullptr, cp932("設定プログラム「エンジン設定」がゲームフォルダにありません。"));
    } else {
      host.stopped_on_purpose = 1;
    }
    return -1;
  }
  if (equals_ignoring_case(host.args[1], "/info")) {
    errors.caption = "License Information";
    errors.report(100000, false);
    host.stopped_on_purpose = 1;
    return -1;
  }

  // Codecs and the pack index.
  storage::load_codecs(*this);
  if (storage::build_pack_index(*this) != 0) return -1;

  // From here on the folder lock keeps a second copy of this game out.
  if (!host.single_file) {
    if (!folder_lock_.acquire(host.program_folder_name)) {
      platform::InstanceLock::ask_running_copy_to_raise(host.program_path_name);
      host.stopped_on_purpose = 1;
      return -1;
    }
    path_lock_.release();
  }

  // Packed data runs from the game folder. Loose compiled files run as they are; the
  // compiler link is used only when the compiler is installed under system/TRCom/. It
  // builds the process-wide tables while the compiler works.
  host.packed = storage::data_is_packed(*this) ? 1 : 0;
  if (!host.packed && platform::exists(host.program_folder + std::string(devsupport::link::kCompilerPath))) {
    // The compiler shows its errors the way the engine does: without a window in
    // headless runs.
    if (backend->is_headless()) platform::set_env("TR_HEADLESS", "1");
    devsupport::CompilerLinkResult link =
        devsupport::run_compiler_link(host.program_folder, errors, [this] { build_process_tables(); });
    if (link.status != 0) return link.status < 0 ? -1 : 1;
    for (devsupport::LinkedFile& f : link.files) storage->add_compiler_file({std::move(f.name), std::move(f.data)});
    host.compiler_link = 1;
  }

  // Process-wide tables.
  build_process_tables();

  // Read-only media.
  host.read_only_media = folder_is_writable(host.program_folder) ? 0 : 1;

  // The program's own data resources.
  int resources = storage::check_program_resource(*this);
  if (resources < 0 || resources > 4) {
    errors.show_message_box(nullptr, "IDR miss.");
    return -1;
  }

  // The four screen records.
  if (desktop::create_screens(*this) != 0) return -1;

  // The compiled engine configuration; its extension orders drive name completion.
  if (script::read_engine_config(*this) != 0) return -1;
  apply_extension_orders();

  // Authors in debug mode hear when trbin/ is older than the sources it was built from.
  if (script->config.debug_mode && !host.packed && !host.compiler_link) {
    for (const std::string& source : devsupport::stale_sources(host.program_folder)) {
      devsupport::debug_log("trbin/ is older than " + source + ": run trcom again to see the change");
    }
  }

  // Screen size: a request larger than the desktop runs at half the desktop size.
  int width = script->config.screen_width;
  int height = script->config.screen_height;
  const platform::Rect desk = backend->display_bounds(0);
  if (host.screen_saver) {
    width = desk.width();
    height = desk.height();
  }
  if (width > desk.width() || height > desk.height()) {
    width = desk.width() / 2;
    height = desk.height() / 2;
  }

  // The working frame buffer. Its failures are fatal but start-up goes on; the main
  // loop then runs no frame step.
  allocate_frame_buffer(width, height);

  // The main window.
  if (desktop::create_main_window(*this, width, height) != 0) {
    errors.show_message_box(cp932("エラー").c_str(), cp932("ウィンドウが生成できませんでした。"));
    return -1;
  }

  // Cursor counter reset, timer and frame timing.
  backend->show_cursor(true);
  desktop::init_frame_timing(*this);

  // The named trees.
  script::create_task_tree(*this);
  graphics::create_layer_tree(*this);
  sound::create_sound_tree(*this);
  desktop::create_menu_tree(*this);

  // Sound: mode 2 requires it, other modes fall back to silence.
  if (script->config.sound_mode != 0) {
    if (sound::init_sound(*this) == 0) {
      script->config.sound_mode = 1;
    } else if (script->config.sound_mode == 2) {
      // The game cannot run without sound; init_sound has shown why.
      return -1;
    } else {
      script->config.sound_mode = 0;
    }
  }

  // Joysticks, per-run counters, start time.
  host.joystick_present = desktop::init_joysticks(*this) ? 1 : 0;
  host.start_time = platform::calendar_time();

  // The optional animation driver and companion library, then the image plug-ins.
  storage::load_optional_libraries(*this);
  graphics::load_image_plugins(*this);

  // Compiled scripts; the task "SYSTEM" starts at "SYSTEM_START".
  if (script::load_scripts(*this) != 0) {
    request_quit();
    return 1;
  }

  // Render workers, the sound thread, the optional frame thread. The frame thread waits
  // for the main loop before its first frame step, so that the rest of start-up does not
  // run beside it; from now on the backend is reached through the main thread.
  graphics::start_render_workers(*this);
  if (sound::start_sound_thread(*this) != 0) return -1;
  if (script->config.frame_thread) start_frame_thread();

  // Initial display mode; a real mode change gets time to settle.
  if (desktop::apply_initial_display_mode(*this) == 1 && !backend->is_headless()) {
    backend->show_window(desktop->main_window, true);
    const std::uint32_t start = platform::tick_ms();
    while (platform::tick_ms() - start < 1500) platform::sleep_ms(1);
  }

  // The bases of the elapsed-time values.
  host.start_stamps.fill(platform::tick_ms());

  // The GPU device (when a GPU switch is on). A soft failure has already fallen back
  // to CPU drawing; a hard one has set the quit flag and stops here.
  const bool gpu_wanted = settings.gpu_drawing || settings.second_gpu_switch;
  if (gpu_wanted) write_environment_report();
  if (graphics::gpu::start_gpu(*this) < 0) return -1;
  if (gpu_wanted && (settings.gpu_drawing || settings.second_gpu_switch)) {
    for (const std::string& line : devsupport::adapter_mode_lines(backend->display_modes(0))) devsupport::debug_log(line);
  }
  return 0;
}

void Engine::write_environment_report() {
  devsupport::EnvironmentFacts facts;
  const graphics::kernels::CpuFeatures& cpu = graphics::kernels::cpu_features();
  facts.os_version = graphics->facts.version_code;
  facts.mmx = cpu.mmx;
  facts.sse = cpu.sse;
  facts.sse2 = cpu.sse2;
  facts.processors = graphics->facts.processors;
  facts.workers = graphics->band_count();
  facts.directx = graphics::gpu::directx_version_value(9, 0, 'c');
  devsupport::gather_environment(*backend, facts);
  devsupport::write_environment_report(facts);
}

void Engine::build_process_tables() {
  if (host.tables_built) return;
  host.tables_built = true;
  rng.seed_with(platform::tick_ms());
  std::srand(static_cast<unsigned>(platform::calendar_time()));
  graphics::build_tables(*this);
  script::install_tables(*this);
  host.warning_switches.fill(1);
  storage::build_caches(*this);
}

void Engine::apply_extension_orders() {
  storage::ImageOrder image{};
  storage::SoundOrder sound{};
  const auto& config = script->config;
  for (std::size_t i = 0; i < image.size() && i < config.image_order.size(); ++i) image[i] = config.image_order[i];
  for (std::size_t i = 0; i < sound.size() && i < config.sound_order.size(); ++i) sound[i] = config.sound_order[i];
  storage->set_extension_orders(image, sound);
}

void Engine::allocate_frame_buffer(int width, int height) {
  if (width > 8192) {
    errors.message_box(nullptr, cp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), std::int64_t{width},
                       std::int64_t{height});
    errors.report(100010, true);
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * 4 * (static_cast<std::size_t>(height) + 1) + 4;
  graphics->frame_buffer.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (!graphics->frame_buffer) {
    errors.message_box(nullptr, cp932("メモリ確保エラーです。[%s](%d, %d)"), std::string_view(),
                       std::int64_t{width}, std::int64_t{height});
    errors.report_fmt(104030, true, std::string_view());
    return;
  }
  graphics->frame_width = width;
  graphics->frame_height = height;
}

bool Engine::screen_saver_switches() {
  host.screen_saver = 1;
  const auto& args = options.args;
  auto starts = [](const std::string& a, char letter) {
    return a.size() >= 2 && (a[0] == '/' || a[0] == '-') && (a[1] == letter || a[1] == letter - 32);
  };
  const bool about = args.empty() || (args.size() == 1 && starts(args[0], 'c'));
  if (about) {
    if (!backend) {
      std::string reason;
      backend = platform::create_backend(options.headless, reason);
      errors.backend = backend.get();
    }
    errors.show_message_box(cp932("情報").c_str(), cp932("スクリーンセーバー\n\nVersion 1.00"));
    return false;
  }
  // The preview draws into a window of the desktop's screen-saver dialog, which this
  // platform does not have; the preview and the password switch simply end.
  if (args.size() == 2 && (starts(args[0], 'p') || starts(args[0], 'a'))) return false;
  return true;  // anything else: the game runs as the screen saver
}

int Engine::frame_step() {
  ++host.tick;
  if (desktop) {
    sound::sound_frame(*this, desktop::run_in_background(*this), desktop->screens[0].active != 0, host.suspended != 0);
  }
  if (host.suspended) return 0;
  if (host.quit) return 1;
  if (host.desktop_redraw) --host.desktop_redraw;  // nothing to redraw outside our windows

  desktop::update_input_edges(*this);

  do {
    host.rerun = 0;
    ++host.pass;
    host.quit |= static_cast<std::uint8_t>(script::run_pass(*this) != 0);
    if (host.quit) return 1;
  } while (host.rerun);

  graphics::update_layer_tree(*this);

  const bool drawing = !host.skip_drawing && !sound::movie_occupies_window(*this);
  if (drawing) {
    for (int i = 0; i < 4; ++i) {
      if (graphics::compose_screen(*this, i) != 0) return 1;
    }
  }

  if (!host.first_frame_done) {
    host.first_frame_done = 1;
    desktop::show_main_window_if_wanted(*this);
  }

  // Frame pacing; the animation players get the time that passed, then are polled.
  graphics::feed_animation_time(*this, platform::tick_ms());
  const bool skip_next = desktop::frame_pacing(*this);
  graphics::poll_animation_players(*this);
  desktop::menu_bar_auto_show(*this);

  if (drawing && !sound::movie_occupies_window(*this)) {
    for (int i = 0; i < 4; ++i) {
      if (desktop::present_screen(*this, i) != 0) return 1;
    }
    desktop::count_presented_frame(*this);
    graphics::reset_frame_state(*this);
  }
  // The movie's newest frame over the window, after the layers (or instead of them).
  if (sound) sound::movie_frame(*this);

  // The tray icon's clicks (they may ask for the tray menu's popup).
  desktop::poll_tray(*this);
  // A popup menu a command asked for; the chosen command reaches the scripts.
  desktop::show_pending_popup(*this);

  host.skip_drawing = skip_next ? 1 : 0;
  return host.quit;
}

void Engine::request_quit() {
  host.quit = 1;
  host.close_requested = 1;
}

// With the compiler link in debug mode, F5 ends the run and starts the engine again, which
// compiles the sources afresh: the author's "recompile and restart".
static bool recompile_key(Engine& e, const platform::Event& event) {
  if (event.type != platform::EventType::KeyDown || event.key != platform::vk::kF1 + 4 || event.repeat) return false;
  if (!e.host.compiler_link || !e.script || !e.script->config.debug_mode) return false;
  e.host.relaunch = 1;
  e.request_quit();
  return true;
}

void Engine::drain_events() {
  if (!backend) return;
  if (frame_thread_ && !main_thread.on_main_thread()) {
    // The frame thread handles what the main thread pumped; the window code never runs
    // on two threads.
    for (const platform::Event& event : frame_thread_->take_events()) {
      if (event.type == platform::EventType::Quit) {
        request_quit();
        return;
      }
      if (recompile_key(*this, event)) continue;
      desktop::handle_event(*this, event);
    }
    return;
  }
  platform::Event event;
  while (backend->poll_event(event)) {
    if (event.type == platform::EventType::Quit) {
      host.running = 0;
      return;
    }
    if (recompile_key(*this, event)) continue;
    desktop::handle_event(*this, event);
  }
  // A requested quit closes the main window once the queue is drained.
  if (host.close_requested) host.running = 0;
}

void Engine::frame_turn(std::uint64_t& steps) {
  backend->begin_frame(host.tick);
  if (host.quit) {
    // Only the window closing ends the run now. Headless has nobody to close it, so
    // it closes at once.
    if (backend->is_headless()) request_quit();
    else platform::sleep_ms(1);
  } else {
    desktop::poll_input(*this);
    if (frame_step() != 0) request_quit();
    ++steps;
    if (options.frames >= 0 && static_cast<std::int64_t>(steps) >= options.frames) request_quit();
  }
  drain_events();
}

void Engine::main_loop() {
  if (frame_thread_) {
    // The frame thread runs the frame turns; this thread keeps the backend: it runs the
    // calls the frame thread posts and pumps events for it until the thread has ended.
    frame_thread_->go();
    while (host.running) {
      main_thread.run_pending();
      frame_thread_->pump_events();
      if (thread_status(host.frame_thread_status) == kThreadFinished) {
        host.running = 0;
        break;
      }
      main_thread.wait_for_calls(std::chrono::milliseconds(1));
    }
    return;
  }
  std::uint64_t steps = 0;
  drain_events();
  while (host.running) frame_turn(steps);
}

void Engine::start_frame_thread() {
  auto proxy = std::make_unique<platform::MainThreadBackend>(std::move(backend), main_thread);
  backend_proxy_ = proxy.get();
  backend = std::move(proxy);
  errors.backend = backend.get();
  frame_thread_ = std::make_unique<FrameThread>(*this);
}

void Engine::set_thread_status(std::int8_t& status, ThreadStatus value) {
  std::lock_guard lock(engine_lock_);
  status = value;
}

ThreadStatus Engine::thread_status(const std::int8_t& status) {
  std::lock_guard lock(engine_lock_);
  return static_cast<ThreadStatus>(status);
}

void Engine::wait_for_thread(const std::int8_t& status) {
  if (thread_status(status) == kThreadNeverStarted) return;
  while (thread_status(status) != kThreadFinished) {
    main_thread.run_pending();
    platform::sleep_ms(1);
  }
}

int Engine::exit_status(int startup_result) const {
  if (host.bad_option) return kExitBadOption;
  if (startup_result != 0) return host.stopped_on_purpose ? kExitNormal : kExitStartupFailed;
  if (errors.last_report_fatal()) return kExitFatalError;
  return host.last_wparam;
}

void Engine::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // Wait for the sound thread, then for the frame thread. A frame thread that still runs
  // (start-up failed after starting it, or the loop was left early) sees the quit request
  // at its next turn and ends.
  if (sound) sound::shutdown_sound(*this);
  wait_for_thread(host.sound_thread_status);
  request_quit();
  if (frame_thread_) {
    frame_thread_->go();
    wait_for_thread(host.frame_thread_status);
    frame_thread_.reset();
  }
  if (backend_proxy_) {
    // Only this thread uses the backend from here on.
    backend = backend_proxy_->release();
    backend_proxy_ = nullptr;
    errors.backend = backend.get();
  }
  // Render workers; then layers.
  if (graphics) graphics::shutdown_graphics(*this);
  if (script) script::shutdown_runtime(*this);
  // The last picture for --screenshot, then full screen, cursor, joysticks, windows.
  if (backend && !options.screenshot.empty()) {
    if (!backend->write_screenshot(desktop ? desktop->main_window : platform::kNoWindow, options.screenshot)) {
      devsupport::debug_log("could not write the screenshot " + options.screenshot);
    }
  }
  if (desktop) desktop::shutdown_desktop(*this);
  if (backend) backend->show_cursor(true);
  host.running = 0;
}

int run_engine(EngineOptions options) {
  // Only one copy at a time may be between here and holding its own program lock.
  platform::InstanceLock startup_lock;
  if (!startup_lock.acquire("tavren1")) return 0;

  Engine engine(std::move(options));
  if (!engine.path_lock_.acquire(engine.host.program_path_name)) {
    platform::InstanceLock::ask_running_copy_to_raise(engine.host.program_path_name);
    return 0;
  }
  startup_lock.release();

  platform::set_current_directory(engine.host.program_folder);

  // A program file whose appended data cannot be read is damaged: a failed start-up.
  if (storage::check_appended_pack(engine) != 0) return kExitStartupFailed;
  if (engine.storage && engine.storage->screen_saver() && !engine.screen_saver_switches()) return 0;

  int result = engine.startup();
  if (result == 0) engine.main_loop();
  engine.shutdown();

  const bool relaunch = engine.host.relaunch != 0;
  const int exit_code = engine.exit_status(result);
  if (relaunch) {
    std::vector<std::string> args;
    if (!engine.options.game_dir.empty()) args = {"--game", engine.options.game_dir};
    if (engine.options.headless) args.push_back("--headless");
    platform::spawn_process(engine.host.program_path, args);
  }
  return exit_code;
}

}  // namespace tr
