// TRAY, CLIPSET, CLIPGET, REGREAD, FLASH, FLASHSTOP, FLASHINFO and the commands that only
// evaluate their arguments (NOP16, NOP67, NOP68, NOP69, NOP74, NOP99); the tray icon's
// clicks.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "desktop/menu.h"
#include "desktop/services.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/runtime.h"

namespace tr::desktop {

ServicesState& services_of(Engine& engine) {
  Desktop& d = *desktop_of(engine);
  if (!d.services) d.services = std::make_shared<ServicesState>();
  return *d.services;
}

std::string filter_clipboard_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (sjis::is_lead_byte(c)) {
      // A lead byte without its trail byte is dropped; a pair that would cross the limit
      // is left out whole.
      if (i + 1 >= text.size() || text[i + 1] == '\0' || out.size() + 2 > kClipboardLimit) break;
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (c >= 32) {
      if (out.size() + 1 > kClipboardLimit) break;
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

namespace {

// ---- Helpers ---------------------------------------------------------------------------

// UTF-8 from outside (the clipboard, the registry file) into CP932; a character CP932
// has not becomes "?".
std::string cp932_lossy(std::string_view utf8) {
  if (auto whole = sjis::from_utf8(utf8)) return *whole;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    n = std::min(n, utf8.size() - i);
    if (auto one = sjis::from_utf8(utf8.substr(i, n))) out += *one;
    else out.push_back('?');
    i += n;
  }
  return out;
}

// The first `limit` bytes of a CP932 text, never half a double-byte character.
std::string cut_cp932(std::string_view s, std::size_t limit) {
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t n = sjis::char_length(s, end);
    if (end + n > limit) break;
    end += n;
  }
  return std::string(s.substr(0, end));
}

// 0, 0.0 or the empty text by the receiving variable's type.
int store_zero(Engine& e, int id) {
  return (script::arg_var_type(e, id) == 3 ? script::store_text(e, id, "") : script::store_int(e, id, 0)) < 0 ? -1
                                                                                                           : 0;
}

std::int32_t combine(std::int32_t current, std::int64_t value, int op) {
  std::int64_t r;
  switch (op) {
    case 1: r = std::int64_t{current} + value; break;
    case 2: r = std::int64_t{current} - value; break;
    case 3: r = std::int64_t{current} * value; break;
    case 4: r = value == 0 ? current : std::int64_t{current} / value; break;
    default: r = value; break;
  }
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(r));
}

// A game-folder file named in CP932 with backslashes, as a native path; each component
// is found whatever its case on disk.
std::string native_game_path(const std::string& folder, std::string_view cp932_name) {
  std::string utf8 = sjis::to_utf8_lossy(cp932_name);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  if (!utf8.empty() && utf8.front() == '/') return utf8;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  std::size_t start = 0;
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('/', start);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(start, end - start);
    if (!part.empty()) {
      if (!platform::exists(path + part)) {
        if (auto entries = platform::list_directory(path.empty() ? "." : path)) {
          const std::string lower = sjis::lower_name_copy(part);
          for (const platform::DirEntry& d : *entries) {
            if (sjis::lower_name_copy(d.name) == lower) {
              part = d.name;
              break;
            }
          }
        }
      }
      path += part;
      if (end < utf8.size()) path.push_back('/');
    }
    start = end + 1;
  }
  return path;
}

// ---- TRAY ------------------------------------------------------------------------------

void log_tray_not_shown(TrayState& t, const std::string& why) {
  if (t.logged == why) return;
  t.logged = why;
  devsupport::debug_log("the notification-area icon is not shown: " + why);
}

// Makes the layer icon; false (after the message) when the layer cannot be one.
bool make_layer_icon(Engine& e, TrayState& t, const graphics::Layer& l) {
  if (l.width != kTrayIconSize || l.height != kTrayIconSize) {
    errors_of(e).message_box("", cp932("ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"),
                             std::int64_t{kTrayIconSize}, std::int64_t{kTrayIconSize});
    return false;
  }
  if (l.pixels.empty() || l.pixels.width != l.width || l.pixels.height != l.height) {
    errors_of(e).show_message_box("", cp932("ICON CreateDIBSection エラー"));
    return false;
  }
  t.icon.width = l.width;
  t.icon.height = l.height;
  t.icon.bgra.resize(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height) * 4);
  const std::size_t stride = static_cast<std::size_t>(l.width) * 4;
  for (std::int32_t y = 0; y < l.height; ++y)
    std::memcpy(t.icon.bgra.data() + static_cast<std::size_t>(y) * stride, l.pixels.row(y), stride);
  return true;
}

void show_tray_icon(Engine& e, TrayState& t, const graphics::Layer* layer, std::string_view tip) {
  // The previous layer icon goes; without a new one the default icon is used.
  t.has_layer_icon = false;
  t.icon = {};
  if (layer) t.has_layer_icon = make_layer_icon(e, t, *layer);
  t.tip = cut_cp932(tip, kTrayTipBytes);

  // A run without a display puts nothing into the desktop's notification area, unless a
  // bus was named for it (the tests' private bus).
  const platform::Backend* backend = backend_of(e);
  if (t.bus_address.empty() && (!backend || backend->is_headless())) {
    log_tray_not_shown(t, "no desktop in a headless run");
    return;
  }
  if (!t.tray) t.tray = std::make_unique<platform::Tray>(t.bus_address);
  if (t.tray->show(utf8(t.tip), t.has_layer_icon ? &t.icon : nullptr)) {
    t.shown = true;
    t.logged.clear();
  } else {
    t.shown = false;
    log_tray_not_shown(t, t.tray->last_error());
  }
}

void remove_tray_icon(TrayState& t) {
  if (!t.shown) return;
  if (t.tray) t.tray->hide();
  t.shown = false;
  t.has_layer_icon = false;
  t.icon = {};
}

int tray_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdTray) < 0) return -1;
  TrayState& t = services_of(e).tray;
  const graphics::Layer* layer = nullptr;
  if (script::arg_given(e, 2)) {
    graphics::Graphics* g = graphics::graphics_of(e);
    if (!g) return 0;
    std::string path;
    if (graphics::resolve_layer_path(*g, script::arg_text(e, 2), path) == graphics::LayerKind::Error) return -1;
    const graphics::LayerNode* node = graphics::find_layer(*g, path, 2);
    if (!node || !node->layer) return 0;
    layer = node->layer;
  }
  if (script::arg_int(e, 0) != 1) {
    remove_tray_icon(t);
  } else {
    show_tray_icon(e, t, layer, script::arg_text(e, 1));
  }
  if (script::arg_given(e, 3)) build_menu_set(e, kMenuSetTray, script::arg_text(e, 3));
  return 0;
}

// ---- Clipboard -------------------------------------------------------------------------

int clipset_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdClipSet) < 0) return -1;
  if (!script::arg_given(e, 0) || !script::arg_given(e, 1)) return 0;
  platform::Backend* backend = backend_of(e);
  if (!backend) return 0;
  const std::string_view text = script::arg_text(e, 1);
  // The clipboard speaks UTF-8; the text ends at a NUL as a C string would.
  const std::string_view c_text = text.substr(0, std::min(text.size(), text.find('\0')));
  backend->set_clipboard_text(utf8(c_text));
  return 0;
}

int clipget_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdClipGet) < 0) return -1;
  if (!script::arg_given(e, 0)) return 0;
  platform::Backend* backend = backend_of(e);
  const std::optional<std::string> text = backend ? backend->clipboard_text() : std::nullopt;
  if (!text) return -1;
  return script::store_text(e, 1, filter_clipboard_text(cp932_lossy(*text))) < 0 ? -1 : 0;
}

// ---- REGREAD ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kRootKeys = {
    "HKEY_CLASSES_ROOT\\", "HKEY_CURRENT_USER\\",    "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};
// The value buffer: a value must fit with its terminating NUL.
constexpr std::size_t kRegistryBuffer = 1024;

int regread_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdRegRead) < 0) return -1;
  if (!script::arg_given(e, 2)) return 0;
  std::string key(script::arg_text(e, 0));
  sjis::replace_char(key, '/', '\\');
  const bool rooted = std::any_of(kRootKeys.begin(), kRootKeys.end(),
                                  [&](std::string_view root) { return key.starts_with(root); });
  if (!rooted) return 0;
  std::optional<std::string> value = platform::registry_read(utf8(key), utf8(script::arg_text(e, 1)));
  if (value) {
    std::string text = cp932_lossy(*value);
    // Values are texts; a text that does not fit the buffer is a failed read.
    if (text.size() < kRegistryBuffer) {
      text = text.substr(0, text.find('\0'));
      if (script::arg_var_type(e, 2) != 3) return 0;  // only a text variable takes it
      return script::store_text(e, 2, text) < 0 ? -1 : 0;
    }
  }
  return store_zero(e, 2);
}

// ---- Flash -----------------------------------------------------------------------------

int flash_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdFlash) < 0) return -1;
  FlashState& f = services_of(e).flash;
  std::int32_t* fields[4] = {&f.x, &f.y, &f.width, &f.height};
  for (int id = 2; id <= 5; ++id) {
    if (script::arg_given(e, id))
      *fields[id - 2] = combine(*fields[id - 2], script::arg_int(e, id), script::arg_operator(e, id));
  }
  if (script::arg_given(e, 0)) {
    // A new movie starts from the whole logical screen, except what this command set.
    if (!script::arg_given(e, 2)) f.x = 0;
    if (!script::arg_given(e, 3)) f.y = 0;
    const Screen& s0 = desktop_of(e)->screens[0];
    if (!script::arg_given(e, 4)) f.width = s0.logical_width;
    if (!script::arg_given(e, 5)) f.height = s0.logical_height;
    std::string name(script::arg_text(e, 0));
    sjis::lower_name(name);
    sjis::replace_char(name, '/', '\\');
    const std::string native = native_game_path(script::program_folder(e), name);
    if (!platform::is_file(native) || !platform::read_file_head(native, 1)) {
      errors_of(e).report_script_fmt(104060, true, std::string_view(name));
      return -1;
    }
    f.file = std::move(name);
    f.open = false;
  }
  if (script::arg_int(e, 1) != 1) return 0;
  // Playing needs the Shockwave Flash control, which this platform does not have: the
  // engine answers as when its host library is missing, and the window stays closed.
  devsupport::debug_log("FLASH: no Flash player on this platform; " + utf8(f.file) + " is not played");
  errors_of(e).show_message_box("", cp932("ATL.DLLが見つかりませんでした。"));
  return 0;
}

int flashstop_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdFlashStop) < 0) return -1;
  FlashState& f = services_of(e).flash;
  f.file.clear();
  f.open = false;
  f.frames = 0;
  f.number = 0;
  return 0;
}

int flashinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdFlashInfo) < 0) return -1;
  const FlashState& f = services_of(e).flash;
  constexpr int kResult = 9;
  for (int id = 0; id <= 8; ++id) {
    if (!script::arg_given(e, id)) continue;
    switch (id) {
      case 2: return script::store_int(e, kResult, f.x) < 0 ? -1 : 0;
      case 3: return script::store_int(e, kResult, f.y) < 0 ? -1 : 0;
      case 4: return script::store_int(e, kResult, f.width) < 0 ? -1 : 0;
      case 5: return script::store_int(e, kResult, f.height) < 0 ? -1 : 0;
      case 6:
      case 7:
      case 8:
        if (!f.open) return store_zero(e, kResult);
        return script::store_int(e, kResult, id == 6 ? 0 : id == 7 ? f.number : f.frames) < 0 ? -1 : 0;
      default:
        // Playing (0) and the movie's variable (1): there is no movie to ask.
        return store_zero(e, kResult);
    }
  }
  return 0;
}

// ---- Commands that do nothing ----------------------------------------------------------

template <int kId>
int nop_command(Engine& e) {
  return script::evaluate_arguments(e, kId) < 0 ? -1 : 0;
}

}  // namespace

void tray_notification(Engine& engine, TrayNotification notification) {
  Desktop& d = *desktop_of(engine);
  if (platform::Backend* backend = backend_of(engine); backend && d.main_window != platform::kNoWindow) {
    backend->raise_window(d.main_window);
  }
  // Redrawing marks screen 0's shown set dirty over its whole size.
  redraw_screen(engine, 0);
  if (notification != TrayNotification::kLeftDown) request_popup_at_cursor(engine, kMenuSetTray);
}

void poll_tray(Engine& engine) {
  Desktop* d = desktop_of(engine);
  if (!d || !d->services || !d->services->tray.tray) return;
  for (const platform::TrayClickEvent& click : d->services->tray.tray->poll()) {
    // The desktop reports a click, not its buttons: the primary action stands for the
    // left button going down, the context menu for the right button coming up, and the
    // secondary action (a middle click) for the left double-click, which the protocol
    // does not report.
    switch (click.click) {
      case platform::TrayClick::kActivate: tray_notification(engine, TrayNotification::kLeftDown); break;
      case platform::TrayClick::kSecondaryActivate: tray_notification(engine, TrayNotification::kLeftDoubleClick); break;
      case platform::TrayClick::kContextMenu: tray_notification(engine, TrayNotification::kRightUp); break;
    }
  }
}

std::span<const script::CommandBinding> services_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdClipSet, &clipset_command},
      {script::kCmdClipGet, &clipget_command},
      {script::kCmdFlash, &flash_command},
      {script::kCmdFlashStop, &flashstop_command},
      {script::kCmdFlashInfo, &flashinfo_command},
      {script::kCmdRegRead, &regread_command},
      {script::kCmdTray, &tray_command},
      {script::kCmdNop16, &nop_command<script::kCmdNop16>},
      {script::kCmdNop67, &nop_command<script::kCmdNop67>},
      {script::kCmdNop68, &nop_command<script::kCmdNop68>},
      {script::kCmdNop69, &nop_command<script::kCmdNop69>},
      {script::kCmdNop74, &nop_command<script::kCmdNop74>},
      {script::kCmdNop99, &nop_command<script::kCmdNop99>},
  };
  return kBindings;
}

}  // namespace tr::desktop
