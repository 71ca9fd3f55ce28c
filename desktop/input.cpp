/*
 * Holds the pure input steps that the desktop drives each frame. The caller writes a slot's raw
 * byte, and update turns it into the edge state, the signed frame counter and the press count.
 * update_keyboard runs that step over the keyboard slots and then derives the any-key slot from
 * them. map_mouse converts client coordinates to logical ones with the same margins and scale the
 * display uses. joystick_raw writes raw bytes that must then go through update.
 */
#include "desktop/input.h"

#include <algorithm>

namespace tr::desktop {

void KeyTable::update(int slot) {
  const auto s = static_cast<std::size_t>(slot);
  // Only bit 7 of the raw byte counts as down.
  const bool down = (raw[s] & 0x80) != 0;
  if (edge[s] == kEdgeDown) {
    if (down) {
      ++counter[s];
    } else {
      // The counter runs 1, 2, 3 while held and -1, -2, -3 after release, so its sign gives the
      // state and its size the frames spent in it.
      counter[s] = -1;
      edge[s] = kEdgeUp;
    }
  } else {
    if (down) {
      counter[s] = 1;
      edge[s] = kEdgeDown;
      ++presses[s];
    } else {
      --counter[s];
    }
  }
}

void KeyTable::update_keyboard() {
  bool any = false;
  for (std::uint8_t code : kKeyboardSlots) {
    update(code);
    // Slot 0 follows the edge states just updated, not the raw bytes.
    any = any || is_down(code);
  }
  // Slot 0's raw byte is rewritten on each call, so a value written there elsewhere does not last.
  raw[kSlotAnyKey] = any ? 0x80 : 0;
  update(kSlotAnyKey);
}

void KeyTable::set_counter(int slot, std::int64_t value) {
  if (!valid(slot)) return;
  const bool down = is_down(slot);
  // Example: a held key given -5 stores 0, while given 5 it stores 5.
  if ((down && value > 0) || (!down && value < 0)) counter[static_cast<std::size_t>(slot)] = value;
  else counter[static_cast<std::size_t>(slot)] = 0;
}

MousePosition map_mouse(std::int32_t client_x, std::int32_t client_y, bool scaled, const MouseMapping& m) {
  MousePosition p;
  std::int64_t x = client_x, y = client_y;
  if (scaled) {
    x -= m.margin_left;
    y -= m.margin_top;
    // Example: margin 80 and logical 320 shown at 640: client x 100 becomes 20, then 10.
    if (m.displayed_width != 0) x = x * m.logical_width / m.displayed_width;
    if (m.displayed_height != 0) y = y * m.logical_height / m.displayed_height;
  }
  p.x = static_cast<std::int32_t>(x);
  p.y = static_cast<std::int32_t>(y);
  // outside_window is only computed here, so it stays 0 whenever the point lies on the screen.
  p.outside_screen = (x < 0 || y < 0 || x >= m.logical_width || y >= m.logical_height) ? 1 : 0;
  if (p.outside_screen) {
    std::int64_t mx = m.margin_left, my = m.margin_top;
    if (m.displayed_width != 0) mx = mx * m.logical_width / m.displayed_width;
    if (m.displayed_height != 0) my = my * m.logical_height / m.displayed_height;
    const bool within = x >= -mx && y >= -my && x < m.logical_width + mx && y < m.logical_height + my;
    p.outside_window = within ? 0 : 1;
  }
  return p;
}

void joystick_raw(KeyTable& keys, int j, std::int32_t x, std::int32_t y, std::uint32_t buttons) {
  auto set = [&](int slot, bool down) { keys.raw[static_cast<std::size_t>(slot)] = down ? 0x80 : 0; };
  set(joystick_direction_slot(j, 0), y < 32767);
  set(joystick_direction_slot(j, 1), y > 32767);
  set(joystick_direction_slot(j, 2), x < 32767);
  set(joystick_direction_slot(j, 3), x > 32767);
  // Button b reads bit b, for bits 0 to 31.
  for (int b = 0; b < kJoystickButtons; ++b) set(joystick_button_slot(j, b), ((buttons >> b) & 1u) != 0);
}

LayerCursorPlan plan_layer_cursor(std::int32_t width, std::int32_t height, std::int64_t hot_x, std::int64_t hot_y) {
  LayerCursorPlan p;
  // No layer is wider than the pixel buffer's limit (8192); an empty one, or anything
  // wider, has no picture to make.
  constexpr std::int32_t kWidest = 8192;
  if (width <= 0 || height <= 0 || width > kWidest) return p;
  p.picture_possible = true;
  // Masking happens before clamping, so a negative hot spot becomes large and ends at the last
  // column. For example, -1 becomes 65535, then width - 1.
  p.hot_x = std::min<std::int32_t>(static_cast<std::int32_t>(hot_x & 0xFFFF), width - 1);
  p.hot_y = std::min<std::int32_t>(static_cast<std::int32_t>(hot_y & 0xFFFF), height - 1);
  return p;
}

}  // namespace tr::desktop
