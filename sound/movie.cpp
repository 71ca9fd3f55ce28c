// The movie state and the MOVIE, MOVIESTOP and MOVIEINFO commands. Commands and the frame
// hook run on the frame-step thread; the player's own threads never touch this state
// (the libmpv player hands frames over through its render context, sound/movie_mpv.cpp).

#include "sound/movie.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/runtime.h"
#include "savedata/settings.h"
#include "sound/sound.h"

namespace tr::sound {

namespace {

using i64 = std::int64_t;

// Combines a rectangle value with its argument's operator; dividing by 0 keeps the value.
std::int32_t combine(std::int32_t current, i64 value, int op) {
  // The operator code picks the arithmetic: 1 adds, 2 subtracts, 3 multiplies, 4 divides and any
  // other code replaces the value. The sum is taken in 64 bits first, for example current 10,
  // value 3 and op 2 give 7.
  i64 r;
  switch (op) {
    case 1: r = i64{current} + value; break;
    case 2: r = i64{current} - value; break;
    case 3: r = i64{current} * value; break;
    case 4: r = value == 0 ? current : i64{current} / value; break;
    default: r = value; break;
  }
  // Only the low 32 bits of the 64-bit result are kept, so 2147483647 + 1 comes out as
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(r));
}

// Maps v by num/den in 64 bits, truncating toward zero: 320 with 1280/640 gives 640. A zero den
// returns v unchanged.
std::int32_t scale(std::int32_t v, std::int32_t num, std::int32_t den) {
  return den == 0 ? v : static_cast<std::int32_t>(i64{v} * num / den);
}

// A relative CP932 name with backslashes as a native path under `folder`. A folder file
// is found whatever the case of its name on disk.
std::string native_movie_path(const std::string& folder, std::string_view cp932) {
  std::string utf8 = sjis::to_utf8_lossy(cp932);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  // A name starting with a slash is taken as a path of its own, and the folder is not prefixed.
  if (!utf8.empty() && utf8.front() == '/') return utf8;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  std::size_t start = 0;
  // The `<=` lets the last part after the final slash be read. Empty parts, from doubled or
  // trailing slashes, are skipped.
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('/', start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    if (!part.empty()) {
      std::string found = part;
      // Only when the exact part does not exist is the directory listed. The first entry whose
      // lower_name form matches is used, and with no match the part stays as written. For example
      // "movie\op.mpg" can resolve to "Movie/OP.MPG" on disk.
      if (!platform::exists(path + part)) {
        if (auto entries = platform::list_directory(path.empty() ? "." : path)) {
          std::string lower = part;
          sjis::lower_name(lower);
          for (const platform::DirEntry& d : *entries) {
            std::string n = d.name;
            sjis::lower_name(n);
            if (n == lower) {
              found = d.name;
              break;
            }
          }
        }
      }
      path += found;
      // A slash follows only when more of the name comes after this part.
      if (end < utf8.size()) path.push_back('/');
    }
    start = end + 1;
  }
  return path;
}

bool can_open(const std::string& native) {
  // Being a regular file is not enough: reading its first byte must succeed too.
  return platform::is_file(native) && platform::read_file_head(native, 1).has_value();
}

void hide_overlay(Engine& e, Movie& m) {
  if (!m.overlay_shown) return;
  m.overlay_shown = false;
  // Clears the overlay by presenting a null picture of zero size.
  if (platform::Backend* b = script::backend_of(e)) b->present_overlay(movie_window(e), nullptr, 0, 0, 0, {});
  // The layers were not drawn while the movie covered them: draw everything again.
  redraw_main_screen(e);
}

// Stops and destroys any running player before hiding the overlay. It runs before each new play,
// on play=0, at the end of playback and on MOVIESTOP.
void release_player(Engine& e, Movie& m) {
  if (m.video) {
    m.video->stop();
    m.video.reset();
  }
  hide_overlay(e, m);
}

// Shows the newest frame at the rectangle the window has now (a resize or full screen
// moves it with the next frame step).
void show_frame(Engine& e, Movie& m, bool force) {
  platform::Backend* backend = script::backend_of(e);
  if (!m.video || !backend) return;
  // The rectangle is recomputed on every call from the current window facts, so window changes are
  // followed.
  const MovieRect r = movie_window_rect(m.player, movie_window_facts(e), m.rect);
  if (r.width <= 0 || r.height <= 0) return;
  const bool resized = r.width != m.picture_width || r.height != m.picture_height;
  // After a size change the frame is rendered even if no new one came, so the picture matches the
  // new size.
  if (resized) {
    m.picture_width = r.width;
    m.picture_height = r.height;
  }
  // A forced call goes on even when frame() returns false. The size check below then stops a
  // picture that was never filled at this size.
  if (!m.video->frame(m.picture, r.width, r.height, force || resized) && !force) return;
  // The picture must hold exactly width × height × 4 bytes, for example 640×480 gives 1228800.
  if (m.picture.size() != static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4) return;
  backend->present_overlay(movie_window(e), m.picture.data(), r.width, r.height, r.width * 4,
                             platform::Rect{r.x, r.y, r.x + r.width, r.y + r.height});
  m.overlay_shown = true;
}

int movie_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMovie) < 0) return -1;
  Movie& m = movie_of(e);
  m.player = script::settings_of(e).movie_player == savedata::MoviePlayer::Mci ? MoviePlayerKind::Mci
                                                                     : MoviePlayerKind::DirectShow;
  // Arguments 2 to 5 carry x, y, width and height, in that order, so fields[id - 2] matches the
  // argument to its field.
  std::int32_t* fields[4] = {&m.rect.x, &m.rect.y, &m.rect.width, &m.rect.height};
  for (int id = 2; id <= 5; ++id) {
    if (script::arg_given(e, id)) {
      *fields[id - 2] = combine(*fields[id - 2], script::arg_int(e, id), script::arg_operator(e, id));
    }
  }
  // The rectangle is combined before the file is handled, so a field given together with a new
  // file keeps its combined value.
  if (script::arg_given(e, 0)) {
    // A new file starts over from the whole logical screen, except what this command set.
    if (!script::arg_given(e, 2)) m.rect.x = 0;
    if (!script::arg_given(e, 3)) m.rect.y = 0;
    const MovieWindowFacts f = movie_window_facts(e);
    if (!script::arg_given(e, 4)) m.rect.width = f.logical_width;
    if (!script::arg_given(e, 5)) m.rect.height = f.logical_height;
    std::string name = normalise_movie_name(script::arg_text(e, 0));
    if (!can_open(native_movie_path(script::program_folder(e), name))) {
      // A name that cannot be opened is reported with code 104060 and the previous file is kept.
      errors_of(e).report_script_fmt(104060, true, std::string_view(name));
      return -1;
    }
    m.file = std::move(name);
    // A new file does not start by itself: it waits for play=1.
    m.playing = 0;
  }
  if (script::arg_given(e, 6)) {
    // The volume is clamped: 300 becomes 256 and -5 becomes 0. A running player takes the new
    // volume at once.
    m.volume = static_cast<std::int32_t>(std::clamp<i64>(script::arg_int(e, 6), 0, 256));
    if (m.video) m.video->set_volume(m.volume);
  }
  // Without a play argument the command only changes settings.
  if (!script::arg_given(e, 1)) return 0;
  const i64 play = script::arg_int(e, 1);
  if (play == 0) {
    // Stopped, but the file is kept: play=1 starts it again.
    release_player(e, m);
    m.playing = 0;
    if (m.player == MoviePlayerKind::Mci) m.mci_open = 0;
    return 0;
  }
  // Play values other than 0 and 1 do nothing, after the settings above were applied.
  if (play != 1) return 0;

  // Any running player is released first, so play=1 always restarts from the beginning.
  release_player(e, m);
  m.mci_open = 0;
  // A headless backend gets a player without sound output.
  const bool headless = script::backend_of(e) && script::backend_of(e)->is_headless();
  if (m.player == MoviePlayerKind::DirectShow) {
    if (m.file.empty()) {
      // On either failure the playing flag keeps its earlier value and -1 is returned.
      errors_of(e).report_script_fmt(101510, false);
      return -1;
    }
    m.video = m.make_player ? m.make_player(headless) : nullptr;
    if (!m.video || !m.video->open(native_movie_path(script::program_folder(e), m.file), m.volume)) {
      m.video.reset();
      errors_of(e).report_script_fmt(101520, false);
      return -1;
    }
  } else {
    // The MCI player reports nothing: a file it cannot play simply does not play, and
    // the playing flag is set all the same.
    m.video = m.make_player && !m.file.empty() ? m.make_player(headless) : nullptr;
    if (m.video && m.video->open(native_movie_path(script::program_folder(e), m.file), m.volume)) {
      // mci_open records that an MCI player really runs, and movie_in_window asks this flag for
      // MCI.
      m.mci_open = 1;
    } else {
      m.video.reset();
    }
  }
  // Zeroing the size makes show_frame treat the rectangle as resized, so the first frame is
  // rendered at once.
  m.picture_width = m.picture_height = 0;
  show_frame(e, m, true);
  m.playing = 1;
  return 0;
}

// Unlike play=0, this also forgets the file and resets the volume to 256. The rectangle is kept.
int moviestop_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMovieStop) < 0) return -1;
  Movie& m = movie_of(e);
  release_player(e, m);
  m.file.clear();
  m.playing = 0;
  m.volume = 256;
  m.mci_open = 0;
  return 0;
}

int movieinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMovieInfo) < 0) return -1;
  Movie& m = movie_of(e);
  int selector = -1;
  // The first argument given among 0 to 6 picks what is reported. With none given, nothing is
  // stored and 0 is returned.
  for (int id = 0; id <= 6 && selector < 0; ++id) {
    if (script::arg_given(e, id)) selector = id;
  }
  i64 v = 0;
  switch (selector) {
    case 0: v = m.playing; break;
    case 1: v = m.rect.x; break;
    case 2: v = m.rect.y; break;
    case 3: v = m.rect.width; break;
    case 4: v = m.rect.height; break;
    case 5: v = m.volume; break;
    case 6: {
      const std::string name = normalise_movie_name(script::arg_text(e, 6));
      v = movie_file_type(native_movie_path(script::program_folder(e), name));
      break;
    }
    default: return 0;
  }
  // Argument 7 receives the value, so giving argument 3 stores the width.
  return script::store_int(e, 7, v) < 0 ? -1 : 0;
}

}  // namespace

MovieRect movie_window_rect(MoviePlayerKind player, const MovieWindowFacts& f, const MovieRect& r) {
  std::int32_t left = f.margin_left, top = f.margin_top;
  // By default the displayed area at the window margins maps logical coordinates. With logical
  // 640×480 shown at 1280×960 and zero margins, x 10 and width 320 become 20 and 640.
  std::int32_t area_w = f.displayed_width, area_h = f.displayed_height;
  if (player == MoviePlayerKind::Mci && f.scale_mode == 2 && f.logical_width > 0 && f.logical_height > 0) {
    // Cover mode: the MCI player keeps the logical aspect inside the target, centred.
    const i64 tw = f.target_width, th = f.target_height;
    // With logical 640×480 and target 1920×1080, fitted_h is 1440, which is not below 1080. The
    // area is then 1440×1080 with left 240 and top 0, and the margins from facts are replaced.
    const i64 fitted_h = i64{f.logical_height} * tw / f.logical_width;
    if (th > fitted_h) {
      area_w = static_cast<std::int32_t>(tw);
      area_h = static_cast<std::int32_t>(fitted_h);
    } else {
      area_h = static_cast<std::int32_t>(th);
      area_w = static_cast<std::int32_t>(i64{f.logical_width} * th / f.logical_height);
    }
    left = static_cast<std::int32_t>((tw - area_w) / 2);
    top = static_cast<std::int32_t>((th - area_h) / 2);
  }
  return {left + scale(r.x, area_w, f.logical_width), top + scale(r.y, area_h, f.logical_height),
          scale(r.width, area_w, f.logical_width), scale(r.height, area_h, f.logical_height)};
}

std::string normalise_movie_name(std::string_view cp932) {
  std::string s(cp932);
  // Stepping by char_length stops trail bytes from being taken as letters or slashes: "Op/A.MPG"
  // becomes "op\a.mpg".
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sjis::char_length(s, i);
    if (n == 1) {
      char& c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '/') c = '\\';
    }
    i += n;
  }
  return s;
}

int movie_file_type(const std::string& native_path) {
  if (!platform::is_file(native_path)) return 0;
  const std::optional<std::vector<std::uint8_t>> head = platform::read_file_head(native_path, 5);
  if (!head) return 0;
  const std::size_t got = head->size();
  std::uint8_t b[5] = {};
  for (std::size_t i = 0; i < got && i < 5; ++i) b[i] = (*head)[i];
  // Fewer than five bytes, or a mismatch in the first four, gives 255.
  if (got < 5 || b[0] != 0x00 || b[1] != 0x00 || b[2] != 0x01 || b[3] != 0xBA) return 255;
  // The fifth byte then picks the type: 0x25 gives 1, 0x44 gives 2, and 0x30 falls through to 255.
  if (b[4] >= 0x20 && b[4] <= 0x2F) return 1;
  if (b[4] >= 0x40) return 2;
  return 255;
}

std::span<const script::CommandBinding> movie_command_bindings() {
  // A static array, so the returned span stays valid for the life of the program.
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdMovie, &movie_command},
      {script::kCmdMovieStop, &moviestop_command},
      {script::kCmdMovieInfo, &movieinfo_command},
  };
  return kBindings;
}

void movie_frame(Engine& engine) {
  if (!has_sound(engine)) return;
  Movie& m = movie_of(engine);
  if (!m.video) return;
  // The end is checked before drawing, so a finished movie frees its player, clears both flags and
  // removes the overlay instead of showing a frame.
  if (m.video->ended()) {
    release_player(engine, m);
    m.playing = 0;
    m.mci_open = 0;
    return;
  }
  show_frame(engine, m, false);
}

bool movie_in_window(Engine& engine) {
  if (!has_sound(engine)) return false;
  const Movie& m = movie_of(engine);
  // For MCI only a player that actually opened counts, while for the other kind the playing flag
  // decides.
  return m.player == MoviePlayerKind::Mci ? m.mci_open != 0 : m.playing != 0;
}

void shutdown_movie(Engine& engine) {
  if (!has_sound(engine)) return;
  Movie& m = movie_of(engine);
  // Unlike release_player, this leaves overlay_shown and the overlay itself untouched.
  if (m.video) {
    m.video->stop();
    m.video.reset();
  }
  m.playing = 0;
  m.mci_open = 0;
}

}  // namespace tr::sound
