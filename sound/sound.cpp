#include "sound/sound.h"

#include <string>
#include <vector>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "host/engine.h"
#include "platform/platform.h"
#include "script/runtime.h"
#include "sound/mixer.h"
#include "sound/movie.h"
#include "sound/sound_engine.h"
#include "storage/storage.h"

namespace tr::sound {

namespace {

// System variable 129: the current sound directory (read only).
void sound_dir_get(Engine& e, int, std::int64_t, std::string& out) { out = sound_of(e)->current_dir; }

// Reads a whole sound file through the resource lookup, for the data path. Runs on the
// sound thread while the command that asked for the file waits for it.
bool fetch_sound_file(Engine& e, std::string_view name, std::vector<std::uint8_t>& bytes) {
  storage::ResourceRef ref;
  if (e.storage->find_resource(ref, name, true) <= 0) return false;
  if (e.storage->load_resource(ref, name) != 0 || !ref.data) return false;
  bytes.assign(ref.data.get(), ref.data.get() + ref.size);
  return true;
}

}  // namespace

std::unique_ptr<Sound> create_sound(Engine& engine) {
  SoundHost host;
  host.lock = &engine.engine_lock();
  host.quit = &engine.host.quit;
  host.errors = &engine.errors;
  host.thread_status = &engine.host.sound_thread_status;
  host.main_thread = &engine.main_thread;
  host.request_quit = [&engine] { engine.request_quit(); };
  auto sound = std::make_unique<SoundEngine>(std::move(host));
  sound->context.fetch = [&engine](std::string_view name, std::vector<std::uint8_t>& bytes) {
    return fetch_sound_file(engine, name, bytes);
  };
  if (engine.script) script::set_sysvar_text_getter(engine, 129, &sound_dir_get);
  return sound;
}

void create_sound_tree(Engine& engine) { sound_of(engine)->create_tree(); }

int init_sound(Engine& engine) {
  SoundEngine& s = *sound_of(engine);
  const std::uint8_t wanted = engine.script ? engine.script->config.sound_mode : 1;
  DeviceOpenResult result = DeviceOpenResult::kOther;
  std::unique_ptr<Mixer> mixer;
  if (engine.backend) mixer = open_mixer(*engine.backend, MixerOptions{}, result);
  if (mixer) {
    s.device = std::move(mixer);
    return 0;
  }
  // The failures a player can do something about are explained; the rest fail quietly.
  // A machine without any audio device only matters when the game requires sound.
  const char* text = nullptr;
  switch (result) {
    case DeviceOpenResult::kNoDriver:
      if (wanted == 2) {
        text = "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。";
      }
      break;
    case DeviceOpenResult::kAllocated:
      text = "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。";
      break;
    case DeviceOpenResult::kOutOfMemory: text = "メモリ不足です。"; break;
    case DeviceOpenResult::kInvalidArgument: text = "無効なパラメータです。"; break;
    default: break;
  }
  if (text) engine.errors.show_message_box(sjis::cp932("サウンド初期化エラー").c_str(), sjis::cp932(text));
  return -1;
}

int start_sound_thread(Engine& engine) {
  SoundEngine& s = *sound_of(engine);
  s.mode = engine.script ? engine.script->config.sound_mode : 0;
  if (s.mode == 0) s.device.reset();
  s.context.device = s.device.get();
  // On the test clock a thread would only spin the clock: the cycles run in step with
  // the frames instead.
  return s.start(!platform::fake_clock_on());
}

void sound_frame(Engine& engine, bool run_in_background, bool window_active, bool suspended) {
  SoundEngine* s = sound_of(engine);
  if (!s) return;
  FocusState focus;
  focus.run_in_background = run_in_background ? 1 : 0;
  focus.window_active = window_active ? 1 : 0;
  focus.suspended = suspended ? 1 : 0;
  s->frame(focus);
}

bool movie_occupies_window(Engine& engine) { return movie_in_window(engine); }

void shutdown_sound(Engine& engine) {
  SoundEngine* s = sound_of(engine);
  if (!s) return;
  shutdown_movie(engine);
  engine.request_quit();
  s->stop();
  // The device closes on this thread, the one that may call the backend.
  if (auto* mixer = dynamic_cast<Mixer*>(s->device.get())) mixer->close();
}

SoundEngine* sound_of(Engine& engine) { return static_cast<SoundEngine*>(engine.sound.get()); }
devsupport::ErrorReporter& errors_of(Engine& engine) { return engine.errors; }

Movie& movie_of(Engine& engine) {
  Sound* s = engine.sound.get();
  if (!s) {
    // No sound subsystem (tools and some tests): one state for the process.
    static Movie fallback;
    return fallback;
  }
  if (!s->movie) s->movie = std::make_shared<Movie>();
  return *s->movie;
}

bool has_sound(Engine& engine) { return engine.sound != nullptr; }

MovieWindowFacts movie_window_facts(Engine& engine) {
  MovieWindowFacts f;
  if (!engine.desktop) return f;
  const desktop::DisplayState& d = engine.desktop->display;
  f.logical_width = engine.desktop->screens[0].logical_width;
  f.logical_height = engine.desktop->screens[0].logical_height;
  f.displayed_width = d.displayed.width;
  f.displayed_height = d.displayed.height;
  f.margin_left = d.margin.width;
  f.margin_top = d.margin.height;
  f.target_width = d.target.width;
  f.target_height = d.target.height;
  f.scale_mode = d.scale_mode;
  return f;
}

platform::WindowId movie_window(Engine& engine) {
  return engine.desktop ? engine.desktop->main_window : platform::kNoWindow;
}

void redraw_main_screen(Engine& engine) {
  if (!engine.desktop) return;
  desktop::Screen& s = engine.desktop->screens[0];
  s.update = {0, 0, s.logical_width, s.logical_height};
}
storage::Storage& storage_of(Engine& engine) { return *engine.storage; }

}  // namespace tr::sound
