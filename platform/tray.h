#pragma once
// The notification-area icon as a StatusNotifierItem on the D-Bus session bus.
//
// The item owns the bus name "org.kde.StatusNotifierItem-<pid>-<n>", serves the object
// "/StatusNotifierItem" (interface org.kde.StatusNotifierItem, its properties through
// org.freedesktop.DBus.Properties) and registers that name with the desktop's
// org.kde.StatusNotifierWatcher. It offers no D-Bus menu: the desktop delivers clicks as
// Activate, SecondaryActivate and ContextMenu calls, and the engine draws its own menu.
//
// Nothing here waits on the desktop: the connection is polled (poll()) from the thread
// that owns the Tray, so no thread of its own is needed. Only the bus daemon's own answers
// (name requests, the watcher look-up) are waited for, at most a second each.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tr::platform {

/// An icon picture: bytes B, G, R, A per pixel (not premultiplied), top row first.
struct TrayPixmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
};

/// The icon picture as the protocol carries it: ARGB32 in network byte order (bytes A, R,
/// G, B per pixel), rows top first.
std::vector<std::uint8_t> tray_argb32(const TrayPixmap& pixmap);

/// A click the desktop delivered: the primary action (a left click), the secondary action
/// (usually a middle click) or the context menu (a right click), at desktop coordinates.
enum class TrayClick : std::uint8_t { kActivate, kSecondaryActivate, kContextMenu };
struct TrayClickEvent {
  TrayClick click = TrayClick::kActivate;
  int x = 0, y = 0;
};

/// The themed icon shown when no picture is given.
inline constexpr std::string_view kTrayDefaultIconName = "application-x-executable";

class Tray {
 public:
  /// `bus_address` empty: the session bus ($DBUS_SESSION_BUS_ADDRESS). The connection is
  /// opened by the first show().
  explicit Tray(std::string bus_address = {});
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  /// Shows the icon with `tooltip_utf8` and `icon` (null: the themed default icon), or
  /// updates the shown icon. False when there is no bus or no watcher on it: the icon is not
  /// shown and last_error() says why.
  bool show(std::string_view tooltip_utf8, const TrayPixmap* icon);
  /// Takes the icon out of the notification area (the watcher sees the name go).
  void hide();
  bool shown() const;

  /// Answers what arrived on the bus, without waiting, and returns the clicks delivered.
  std::vector<TrayClickEvent> poll();

  const std::string& last_error() const;
  /// The bus name the item owns while it is shown (empty otherwise).
  const std::string& service_name() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tr::platform
