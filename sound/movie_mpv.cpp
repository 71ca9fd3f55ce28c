// The libmpv video player. mpv decodes and times playback on its own threads and plays the
// sound through its own audio output; the picture comes through the render API with the
// software renderer. mpv's update callback runs on an mpv thread and only raises a flag;
// the frame-step thread renders the frame into its own buffer when the flag is up, so
// no picture memory is shared with mpv's threads.

#include <mpv/client.h>
#include <mpv/render.h>

#include <atomic>
#include <cstdint>
#include <vector>
#include <chrono>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>

#include "sound/movie.h"

namespace tr::sound {

namespace {

// How long opening a file may take before it counts as failed. Opening is quick; the
// bound only keeps a broken file system from holding the frame step forever.
constexpr double kOpenTimeoutSeconds = 20.0;

class MpvPlayer final : public VideoPlayer {
 public:
  explicit MpvPlayer(bool null_audio) : null_audio_(null_audio) {}
  ~MpvPlayer() override { release(); }

  bool start() {
    // mpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = mpv_create();
    if (!mpv_) return false;
    mpv_set_option_string(mpv_, "vo", "libmpv");
    mpv_set_option_string(mpv_, "ao", null_audio_ ? "null" : "auto,null");
    mpv_set_option_string(mpv_, "audio-fallback-to-null", "yes");
    mpv_set_option_string(mpv_, "terminal", "no");
    mpv_set_option_string(mpv_, "config", "no");
    mpv_set_option_string(mpv_, "input-default-bindings", "no");
    mpv_set_option_string(mpv_, "osc", "no");
    mpv_set_option_string(mpv_, "idle", "yes");
    mpv_set_option_string(mpv_, "keep-open", "no");
    mpv_set_option_string(mpv_, "hwdec", "no");
    // The picture fills the movie rectangle, as a video window does.
    mpv_set_option_string(mpv_, "keepaspect", "no");
    mpv_set_option_string(mpv_, "ytdl", "no");
    mpv_set_option_string(mpv_, "load-scripts", "no");
    if (mpv_initialize(mpv_) < 0) return false;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
      render_ = nullptr;
      return false;
    }
    mpv_render_context_set_update_callback(render_, &MpvPlayer::on_update, this);
    return true;
  }

  bool open(const std::string& native_path, int volume) override {
    if (!mpv_ || !render_) return false;
    set_volume(volume);
    const char* cmd[] = {"loadfile", native_path.c_str(), nullptr};
    if (mpv_command(mpv_, cmd) < 0) return false;
    // Wait until mpv has opened the file and found a video track, or refused it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kOpenTimeoutSeconds);
    while (std::chrono::steady_clock::now() < until) {
      mpv_event* ev = mpv_wait_event(mpv_, 0.5);
      if (ev->event_id == MPV_EVENT_FILE_LOADED) {
        std::int64_t has_video = 0;
        if (mpv_get_property(mpv_, "vid", MPV_FORMAT_INT64, &has_video) < 0 || has_video <= 0) {
          // "vid" is "no" (not a number) for a file without a picture.
          char* vid = mpv_get_property_string(mpv_, "vid");
          const bool none = !vid || std::strcmp(vid, "no") == 0;
          mpv_free(vid);
          if (none) return false;
        }
        loaded_ = true;
        wait_first_frame();
        return true;
      }
      if (ev->event_id == MPV_EVENT_END_FILE || ev->event_id == MPV_EVENT_SHUTDOWN) return false;
    }
    return false;
  }

  void stop() override {
    if (!mpv_) return;
    const char* cmd[] = {"stop", nullptr};
    mpv_command(mpv_, cmd);
    ended_ = true;
  }

  void set_volume(int volume) override {
    if (!mpv_) return;
    double v = volume * 100.0 / 256.0;
    mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &v);
  }

  bool ended() override {
    if (!mpv_) return true;
    while (!ended_) {
      mpv_event* ev = mpv_wait_event(mpv_, 0);
      if (ev->event_id == MPV_EVENT_NONE) break;
      if (ev->event_id == MPV_EVENT_END_FILE || ev->event_id == MPV_EVENT_SHUTDOWN) ended_ = true;
    }
    return ended_;
  }

  bool frame(std::vector<std::uint8_t>& bgra, int width, int height, bool force) override {
    if (!render_ || width <= 0 || height <= 0) return false;
    const bool fresh = updated_.exchange(false);
    bool has_frame = first_frame_;
    first_frame_ = false;
    if (fresh) has_frame = (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) != 0;
    if (!has_frame && !force) return false;
    // mpv renders into rows of a 64-byte multiple at a 64-byte aligned address; the rows
    // are then copied into the tight picture.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::size_t stride = (row + 63) / 64 * 64;
    scratch_.resize(stride * static_cast<std::size_t>(height) + 64);
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(scratch_.data()) + 63) & ~std::uintptr_t{63});
    int sz[2] = {width, height};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, sz},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, base},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render_, params) < 0) return false;
    bgra.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = &bgra[row * static_cast<std::size_t>(y)];
      std::memcpy(out, base + stride * static_cast<std::size_t>(y), row);
      // "bgr0" leaves the fourth byte undefined: the window shows opaque pixels.
      for (std::size_t i = 3; i < row; i += 4) out[i] = 0xFF;
    }
    return true;
  }

  /// Waits (bounded) until mpv has a first frame to show, so that a movie appears with
  /// the command that started it.
  void wait_first_frame() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kOpenTimeoutSeconds);
    while (std::chrono::steady_clock::now() < until) {
      if (updated_.exchange(false) && (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) != 0) {
        first_frame_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  static void on_update(void* self) { static_cast<MpvPlayer*>(self)->updated_.store(true); }

  void release() {
    if (render_) {
      mpv_render_context_free(render_);
      render_ = nullptr;
    }
    if (mpv_) {
      mpv_terminate_destroy(mpv_);
      mpv_ = nullptr;
    }
  }

  bool null_audio_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  std::atomic<bool> updated_{false};
  bool loaded_ = false;
  bool first_frame_ = false;
  std::vector<std::uint8_t> scratch_;  // a frame is waiting that the update flag no longer shows
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<VideoPlayer> create_mpv_player(bool null_audio) {
  auto p = std::make_unique<MpvPlayer>(null_audio);
  if (!p->start()) return nullptr;
  return p;
}

}  // namespace tr::sound
