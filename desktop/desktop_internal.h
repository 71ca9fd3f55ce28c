#pragma once
// Helpers shared by the files of the desktop subsystem.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "devsupport/errors.h"
#include "savedata/settings.h"

namespace tr::desktop {

/// UTF-8 literal to the engine's CP932.
using sjis::cp932;  // core/sjis.h
/// CP932 text to UTF-8 for the platform.
std::string utf8(std::string_view cp932_text);

/// Initialises a screen record when its window is created.
void init_screen_record(Screen& s);
/// Copies a screen's shown set and visibility into the graphics side's screen link.
void sync_graphics_link(Engine& engine, int index);
/// The monitor of the main window: rectangle and device number.
void look_up_monitor(Engine& engine);
Extent monitor_size(const Desktop& d);
/// Reallocates the working frame buffer with the engine's size rules and messages.
bool reallocate_frame_buffer(Engine& engine, Extent size);
/// The suspension check: the runtime pauses while screen 0 is inactive and the engine may
/// not run in the background, and resumes when it is active (paused time is kept out of
/// the elapsed-time values).
void suspension_check(Engine& engine);
/// The aspect rule for a resize of the main window, once the events of a turn are in.
void apply_pending_resize(Engine& engine);
/// The frame-drag limits of the main window: its track sizes while it is windowed and not
/// maximized, none otherwise. Gives the platform only what changed.
void apply_track_sizes(Engine& engine);
/// Shows the "終了します。よろしいですか？" question and the close behaviours.
void close_screen(Engine& engine, Screen& s);
/// The maximize system command: a screen that may not maximize only reports the request
/// (117); otherwise a main window without a sizing frame gets one for the time it is
/// maximized, and the window maximizes.
void request_maximize(Engine& engine, Screen& s);

/// The evaluated arguments of a command, by argument id.
inline constexpr int kMaxArgs = 32;
struct Args {
  std::array<bool, kMaxArgs> set{};
  std::array<std::int64_t, kMaxArgs> ints{};
  std::array<std::string, kMaxArgs> texts{};
  bool given(int id) const { return id >= 0 && id < kMaxArgs && set[static_cast<std::size_t>(id)]; }
  std::int64_t i(int id) const { return given(id) ? ints[static_cast<std::size_t>(id)] : 0; }
  std::string_view t(int id) const { return given(id) ? std::string_view(texts[static_cast<std::size_t>(id)]) : std::string_view(); }
  Args& with(int id, std::int64_t v) {
    set[static_cast<std::size_t>(id)] = true;
    ints[static_cast<std::size_t>(id)] = v;
    return *this;
  }
  Args& with(int id, std::string_view v) {
    set[static_cast<std::size_t>(id)] = true;
    texts[static_cast<std::size_t>(id)] = std::string(v);
    return *this;
  }
};

/// What SCREENINFO stores: 0 (or the empty text) for a screen that does not exist, a
/// number, a text (only into a text variable), or nothing when no selector was given.
struct InfoValue {
  enum Kind : std::uint8_t { kNothing, kZero, kNumber, kText } kind = kNothing;
  std::int64_t number = 0;
  std::string text;
};

/// The bodies of the commands after their arguments were evaluated.
int screen_body(Engine& engine, const Args& a);
int screenhide_body(Engine& engine, const Args& a);
InfoValue screeninfo_body(Engine& engine, const Args& a);
int engineset_body(Engine& engine, const Args& a);
int mouse_body(Engine& engine, const Args& a);

// ---- The engine as the desktop sees it ----------------------------------------------------
// desktop/desktop.cpp is the one file of desktop/ that sees the engine object; the rest of
// the desktop reaches its state and the shared services through these.

/// The desktop state (null before start-up made it).
Desktop* desktop_of(Engine& engine);
const Desktop* desktop_of(const Engine& engine);
devsupport::ErrorReporter& errors_of(Engine& engine);
/// The platform backend (null before start-up chose it).
platform::Backend* backend_of(Engine& engine);
savedata::Settings& settings_of(Engine& engine);
const savedata::Settings& settings_of(const Engine& engine);
/// The engine's quit flag.
std::atomic<std::uint8_t>& quit_flag(Engine& engine);
/// Sets the quit flag and asks the main window to close.
void request_close(Engine& engine);
/// The desktop behind the windows must be redrawn.
void request_desktop_redraw(Engine& engine);
/// --no-pacing: time moves only by whole frames, nothing sleeps.
bool pacing_switched_off(const Engine& engine);
/// The bases of the elapsed-time values (pauses move them).
std::array<std::uint32_t, 4>& start_stamps(Engine& engine);

}  // namespace tr::desktop
