#pragma once
// The scripted input timeline of the headless backend: one action per line, each tied to
// the frame at which it happens. The format is documented in docs/headless.md.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tr::platform::headless {

enum class ActionKind : std::uint8_t {
  Event,        // deliver `event` (window filled in when it is released)
  JoyButton,    // joystick `joystick`: button `index` pressed (`value` 1) or released (0)
  JoyAxis,      // joystick `joystick`: axis `index` (0..5 = X, Y, Z, R, U, V) := value
  JoyPov,       // joystick `joystick`: POV := value (hundredths of a degree, -1 centred)
  JoyConnect,   // joystick `joystick` plugged in (JoyAdded)
  JoyDisconnect, // joystick `joystick` pulled out (JoyRemoved)
  PopupAnswer   // the next popup menu chooses the item with command `value` (0: none)
};

/// The frame of a `start` line: released as soon as the timeline is loaded, before the
/// engine starts up (joysticks plugged in from the beginning, which start-up counts).
inline constexpr std::int64_t kStartFrame = -1;

struct Action {
  std::int64_t frame = 0;
  int line = 0;          // source line, for messages
  WindowId window = kNoWindow;  // kNoWindow: the main (first live) window when released
  ActionKind kind = ActionKind::Event;
  Event event;
  int joystick = 0;
  int index = 0;
  std::int32_t value = 0;
};

/// Parses timeline text. On success appends the actions in line order and returns true;
/// on the first bad line returns false with `error` set ("line N: ...") and appends nothing.
bool parse_timeline(std::string_view text, std::vector<Action>& out, std::string& error);

}  // namespace tr::platform::headless
