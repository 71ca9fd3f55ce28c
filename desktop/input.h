#pragma once
// The key table that scripts read: 1024 key slots, each with a raw state (bit 7 = down),
// an edge state, a frame counter and a press count, and the mapping of the cursor into a
// screen's logical coordinates. Pure pieces; the desktop wires them to the platform.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tr::desktop {

inline constexpr int kKeySlots = 1024;

// Slot layout.
inline constexpr int kSlotAnyKey = 0;
inline constexpr int kSlotLeftButton = 1;
inline constexpr int kSlotRightButton = 2;
inline constexpr int kSlotCancel = 3;
inline constexpr int kSlotMiddleButton = 4;
inline constexpr int kSlotWheelAway = 5;    // also the first extra mouse button
inline constexpr int kSlotWheelToward = 6;  // also the second extra mouse button
inline constexpr int kSlotMouseMoved = 7;
inline constexpr int kJoystickBase = 384;
inline constexpr int kJoystickStride = 36;
inline constexpr int kMaxJoysticks = 16;
inline constexpr int kJoystickButtons = 32;

/// Slot of joystick j's direction d (0 up, 1 down, 2 left, 3 right).
constexpr int joystick_direction_slot(int j, int d) { return kJoystickBase + kJoystickStride * j + d; }
/// Slot of joystick j's button b.
constexpr int joystick_button_slot(int j, int b) { return kJoystickBase + kJoystickStride * j + 4 + b; }

/// The 117 keyboard slots (Windows virtual-key codes) that the edge update visits, in
/// table order; every other code below 256 keeps its counter.
inline constexpr std::array<std::uint8_t, 117> kKeyboardSlots = {
    8,   9,   13,  16,  17,  18,  19,  27,  32,  33,  34,  35,  36,  37,  38,  39,  40,  44,  45,  46,
    47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  65,  66,  67,  68,  69,  70,  71,  72,  73,
    74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  96,  97,  98,
    99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
    119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 144, 145, 160,
    161, 162, 163, 164, 165, 186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222, 226,
};

/// Edge state of a slot.
inline constexpr std::uint8_t kEdgeUp = 0;
inline constexpr std::uint8_t kEdgeDown = 2;

class KeyTable {
 public:
  std::array<std::uint8_t, kKeySlots> raw{};    // bit 7 set = down
  std::array<std::uint8_t, kKeySlots> edge{};   // kEdgeUp / kEdgeDown
  std::array<std::int64_t, kKeySlots> counter{};
  std::array<std::int64_t, kKeySlots> presses{};

  static constexpr bool valid(std::int64_t slot) { return slot >= 0 && slot < kKeySlots; }
  bool raw_down(int slot) const { return (raw[static_cast<std::size_t>(slot)] & 0x80) != 0; }
  bool is_down(int slot) const { return edge[static_cast<std::size_t>(slot)] == kEdgeDown; }

  /// The edge rule of one slot:
  ///   up, raw up      -> counter -= 1
  ///   up, raw down    -> counter := 1, edge := down, presses += 1
  ///   down, raw down  -> counter += 1
  ///   down, raw up    -> counter := -1, edge := up
  void update(int slot);

  /// Keyboard part of the edge update: the 117 keyboard slots in table order, then slot 0
  /// as down exactly when one of them is down.
  void update_keyboard();

  /// A script writes a key counter: while the key is down only a positive value is
  /// stored, while it is up only a negative one; anything else stores 0.
  void set_counter(int slot, std::int64_t value);
};

/// How screen 0's picture sits in its client area, and a screen's logical size.
struct MouseMapping {
  std::int32_t logical_width = 0, logical_height = 0;
  std::int32_t displayed_width = 0, displayed_height = 0;  // screen 0's
  std::int32_t margin_left = 0, margin_top = 0;            // screen 0's
};

struct MousePosition {
  std::int32_t x = 0, y = 0;
  std::uint8_t outside_screen = 0;
  std::uint8_t outside_window = 0;
};

/// Maps a cursor position in a screen's client coordinates to its logical coordinates.
/// Screen 0 (`scaled`) subtracts the margins and scales by logical / displayed size;
/// other screens take the client coordinates as they are. The outside-window flag is set
/// with the outside-screen flag unless the point lies within the screen enlarged on every
/// side by the margins converted to logical units (screen 0's margins and displayed size
/// for every screen).
MousePosition map_mouse(std::int32_t client_x, std::int32_t client_y, bool scaled, const MouseMapping& m);

/// Raw states of one joystick from its axes and buttons: up = Y < 32767, down = Y > 32767,
/// left = X < 32767, right = X > 32767 (no dead zone), button b = bit b.
void joystick_raw(KeyTable& keys, int joystick, std::int32_t x, std::int32_t y, std::uint32_t buttons);

/// How a layer of `width` x `height` becomes the mouse cursor: the picture has the layer's
/// size; a layer without pixels (or wider than any layer can be) cannot give one. The hot
/// spot is the low 16 bits of each value, kept inside the picture (the last column or row
/// at most), since the system refuses a hot spot outside it.
struct LayerCursorPlan {
  bool picture_possible = false;
  std::int32_t hot_x = 0, hot_y = 0;
};
LayerCursorPlan plan_layer_cursor(std::int32_t width, std::int32_t height, std::int64_t hot_x, std::int64_t hot_y);

/// The system cursor shape of the mouse command's shape number: 1 I-beam, 2 wait, 3 cross,
/// 4 up arrow, 5 size NW-SE, 6 size NE-SW, 7 size W-E, 8 size N-S, 9 size all, 10 no,
/// 11 hand, 12 app starting, 13 help; anything else the arrow (0).
constexpr std::int32_t system_cursor_shape(std::int64_t number) {
  return number >= 1 && number <= 13 ? static_cast<std::int32_t>(number) : 0;
}

}  // namespace tr::desktop
