#pragma once
// Helpers shared by the files of the desktop subsystem.

#include <string>
#include <string_view>

#include "desktop/desktop.h"

namespace tr::desktop {

/// UTF-8 literal to the engine's CP932.
std::string cp932(std::string_view utf8);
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
/// Shows the "終了します。よろしいですか？" question and the close behaviours.
void close_screen(Engine& engine, Screen& s);

}  // namespace tr::desktop
