#pragma once
// Movies: one video file at a time, played over the main window by libmpv. The picture is
// never composed into the layers: the frame step hands the newest frame to the backend
// as an overlay of the main window at the movie rectangle (docs/movies.md).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::sound {

/// The player the settings select (trcfg.dat word 0). Both play through libmpv; they
/// differ in how the rectangle maps to the window and in how a failed open is reported.
enum class MoviePlayerKind : std::uint8_t { Mci = 0, DirectShow = 1 };

/// A video player. Every call comes from the frame-step thread.
class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  /// Opens and starts a disk file (native path). False when it cannot be played.
  virtual bool open(const std::string& native_path, int volume) = 0;
  virtual void stop() = 0;
  /// Volume 0..256.
  virtual void set_volume(int volume) = 0;
  /// True once playback reached its end (or failed on the way).
  virtual bool ended() = 0;
  /// Renders the newest frame into `bgra` (width x height, stride width * 4) when one
  /// came since the last call, or when `force`. False when there is nothing to show.
  virtual bool frame(std::vector<std::uint8_t>& bgra, int width, int height, bool force) = 0;
};

/// The libmpv player: software rendering into a buffer, sound through mpv's own audio
/// output (none when `null_audio`). Null when libmpv cannot start.
std::unique_ptr<VideoPlayer> create_mpv_player(bool null_audio);

struct MovieRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MovieRect&) const = default;
};

/// Facts about the main window the movie rectangle is mapped with.
struct MovieWindowFacts {
  std::int32_t logical_width = 0, logical_height = 0;
  std::int32_t displayed_width = 0, displayed_height = 0;
  std::int32_t margin_left = 0, margin_top = 0;  // the picture inside the client area
  std::int32_t target_width = 0, target_height = 0;
  std::uint8_t scale_mode = 1;
};

/// Where a movie rectangle in logical coordinates lands in the window's client area.
MovieRect movie_window_rect(MoviePlayerKind player, const MovieWindowFacts& facts, const MovieRect& logical);

/// Movie file names: ASCII letters lower-cased (second bytes of double-byte characters
/// untouched), "/" turned into "\".
std::string normalise_movie_name(std::string_view cp932);

/// The file type of a movie file: 0 cannot be opened, 1 MPEG-1 system stream, 2 MPEG-2
/// program stream, 255 anything else.
int movie_file_type(const std::string& native_path);

/// The movie state.
struct Movie {
  MoviePlayerKind player = MoviePlayerKind::DirectShow;
  std::string file;  // normalised name, CP932
  MovieRect rect;
  std::int32_t volume = 256;
  std::uint8_t playing = 0;
  std::uint8_t mci_open = 0;
  std::unique_ptr<VideoPlayer> video;
  std::vector<std::uint8_t> picture;  // the frame last handed to the window
  int picture_width = 0, picture_height = 0;
  bool overlay_shown = false;
  /// Makes the player; tests replace it.
  std::unique_ptr<VideoPlayer> (*make_player)(bool null_audio) = &create_mpv_player;
};

/// The engine's movie state (made on first use).
Movie& movie_of(Engine& engine);
/// Whether the engine has its sound subsystem (tools and some tests run without it).
bool has_sound(Engine& engine);
/// The main window's sizes, margins and scale mode that place the movie rectangle.
MovieWindowFacts movie_window_facts(Engine& engine);
/// The main window the movie is shown over.
platform::WindowId movie_window(Engine& engine);
/// Asks for screen 0 to be drawn again in full (the layers were hidden by the movie).
void redraw_main_screen(Engine& engine);

/// MOVIE, MOVIESTOP and MOVIEINFO.
std::span<const script::CommandBinding> movie_command_bindings();

/// Each frame step after presentation: notices the end of playback and shows the newest
/// frame over the main window at the movie rectangle for the current window size.
void movie_frame(Engine& engine);
/// True while the movie occupies the window (drawing is suppressed then).
bool movie_in_window(Engine& engine);
/// Releases the player (shutdown). The last frame stays in the window.
void shutdown_movie(Engine& engine);

}  // namespace tr::sound
