#pragma once
// Desktop services around the game picture: the notification-area (tray) icon, the
// clipboard, registry reads, the Flash window commands and the commands that do nothing.
// The handlers are listed by services_command_bindings() (desktop.h); the frame step calls
// poll_tray() (desktop.h). This header gives the state, for the tests and the handlers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tray.h"

namespace tr {
class Engine;
}

namespace tr::desktop {

/// The notification-area icon of the main window.
struct TrayState {
  std::unique_ptr<platform::Tray> tray;  // made by the first TRAY that shows the icon
  std::string bus_address;               // empty: the session bus (tests give a private one)
  bool shown = false;
  std::string tip;                       // CP932, at most kTrayTipBytes
  bool has_layer_icon = false;           // false: the default icon
  platform::TrayPixmap icon;             // 16 x 16, from the layer
  std::string logged;                    // the last "not shown" reason logged
};

/// The Flash window. No Flash player exists here, so it never opens; the commands keep
/// the movie name, the rectangle and the numbers that FLASHINFO reads.
struct FlashState {
  std::string file;                      // normalised: lower case, backslashes
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool open = false;
  std::int32_t frames = 0;               // total frame count
  std::int64_t number = 0;               // FLASH argument 6
};

struct ServicesState {
  TrayState tray;
  FlashState flash;
};

/// The tip keeps at most this many bytes (a double-byte character is never cut).
inline constexpr std::size_t kTrayTipBytes = 63;
/// The icon layer's required size.
inline constexpr int kTrayIconSize = 16;
/// CLIPGET keeps at most this many bytes.
inline constexpr std::size_t kClipboardLimit = 1024;

/// The services' state of an engine (made on first use; the desktop must exist).
ServicesState& services_of(Engine& engine);

/// The tray notifications of the main window's icon, as the desktop's clicks arrive.
enum class TrayNotification : std::uint8_t { kLeftDown, kLeftDoubleClick, kRightUp };
/// Brings the main window forward and redraws it; a double-click or right button also
/// asks for the popup of the tray menu (set 2) at the cursor.
void tray_notification(Engine& engine, TrayNotification notification);

/// What CLIPGET keeps of clipboard text (CP932): bytes below 32 left out, double-byte
/// characters kept whole, at most kClipboardLimit bytes.
std::string filter_clipboard_text(std::string_view cp932);

}  // namespace tr::desktop
