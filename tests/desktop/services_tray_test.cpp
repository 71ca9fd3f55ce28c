// TRAY through scripts compiled by trcom: the 16 x 16 icon layer rule and its message, the
// tip limit, and the icon on a private bus with a fake StatusNotifierWatcher, whose clicks
// become the tray notifications (the tray menu's popup).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/menu.h"
#include "desktop/services.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "tests/platform/fake_watcher.h"
#include "tests/support/run_game.h"

namespace tr::desktop {
namespace {

using test::GameOptions;
using test::GameRun;

GameRun run(const std::string& body, GameOptions options = {}) {
  return test::run_game({{"main.trs", ":label SYSTEM_START\n" + body}}, options);
}

// The layer's pixels, top row first, as TRAY would copy them.
std::vector<std::uint8_t> layer_pixels(Engine& e, const char* name) {
  graphics::Graphics& g = *graphics::graphics_of(e);
  std::string path;
  graphics::resolve_layer_path(g, name, path);
  graphics::LayerNode* n = graphics::find_layer(g, path, 2);
  if (!n || !n->layer || n->layer->pixels.empty()) return {};
  graphics::PixelBuffer& p = n->layer->pixels;
  std::vector<std::uint8_t> out;
  for (std::int32_t y = 0; y < p.height; ++y) out.insert(out.end(), p.row(y), p.row(y) + p.stride());
  return out;
}

// Only an exactly 16 x 16 layer becomes the icon; any other size shows the message and
// leaves the default icon. A missing layer ends the command quietly with nothing changed.
TEST(TrayCommand, IconLayerSizeRule) {
  struct Case {
    const char* what;
    int width, height;
    bool icon;
  } cases[] = {
      {"16 x 16", 16, 16, true},
      {"32 x 32", 32, 32, false},
      {"16 x 15", 16, 15, false},
      {"17 x 16", 17, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameOptions o;
    TrayState seen;
    std::vector<std::uint8_t> pixels;
    o.inspect = [&](Engine& e) {
      const TrayState& t = services_of(e).tray;
      seen.has_layer_icon = t.has_layer_icon;
      seen.icon = t.icon;
      seen.shown = t.shown;
      seen.tip = t.tip;
      pixels = layer_pixels(e, "ic");
    };
    const GameRun r = run(":LAYER name=\"ic\", file=\"\", width=" + std::to_string(c.width) +
                              ", height=" + std::to_string(c.height) + ", order=1\n"
                              ":TRAY show=1, tip=\"ゲーム\", icon=\"ic\"\n:MSGBOX text=\"after\"\n:END\n",
                          o);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    if (c.icon) {
      EXPECT_EQ(r.joined(), "after");
      EXPECT_TRUE(seen.has_layer_icon);
      EXPECT_EQ(seen.icon.width, 16);
      EXPECT_EQ(seen.icon.height, 16);
      EXPECT_EQ(seen.icon.bgra, pixels);
    } else {
      EXPECT_EQ(r.joined(), "ICON ERR.\r\nレイヤサイズが 16x16 ではありません。|after");
      EXPECT_FALSE(seen.has_layer_icon);
    }
    // A headless run has no desktop to show it in.
    EXPECT_FALSE(seen.shown);
    EXPECT_EQ(seen.tip, sjis::cp932("ゲーム"));
    EXPECT_EQ(r.reports, 0);
  }
}

TEST(TrayCommand, MissingLayerAndTipLimit) {
  GameOptions o;
  std::string tip;
  bool icon = true;
  o.inspect = [&](Engine& e) {
    tip = services_of(e).tray.tip;
    icon = services_of(e).tray.has_layer_icon;
  };
  // 62 single bytes and a double-byte character: the character would end at byte 64.
  const std::string tip_text = std::string(62, 't') + "あ";
  const GameRun r = run(":TRAY show=1, tip=\"" + tip_text + "\"\n:TRAY show=1, tip=\"x\", icon=\"nothing\"\n"
                        ":MSGBOX text=\"after\"\n:END\n",
                        o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "after");
  EXPECT_EQ(tip, std::string(62, 't'));  // the second TRAY ended before changing anything
  EXPECT_FALSE(icon);
}

// Either click that asks for the tray menu puts its popup (set 2) in wait for the frame
// step; the left button alone does not.
TEST(TrayCommand, NotificationsAskForTheTrayMenu) {
  struct Case {
    TrayNotification n;
    int popup;
  } cases[] = {
      {TrayNotification::kLeftDown, -1},
      {TrayNotification::kLeftDoubleClick, kMenuSetTray},
      {TrayNotification::kRightUp, kMenuSetTray},
  };
  for (const Case& c : cases) {
    GameOptions o;
    int popup = -2;
    o.frames = 2;
    o.inspect = [&](Engine& e) {
      e.desktop->menus.popup.set = -1;
      tray_notification(e, c.n);
      popup = e.desktop->menus.popup.set;
    };
    const GameRun r = run(":MENU path=\"tray/\", text=\"T\", order=1\n:MENU path=\"tray/a\", text=\"A\", order=1, "
                          "command=5\n:TRAY show=1, menu=\"tray/\"\n:END\n",
                          o);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(popup, c.popup);
  }
}

// On a bus with a watcher the icon is shown with the layer's picture and registered; the
// desktop's right click, polled by the frame step, asks for the tray menu; TRAY with
// show=0 takes the icon off the bus.
TEST(TrayCommand, OnABusWithAWatcher) {
  if (!platform::program_exists("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  platform::testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  std::unique_ptr<platform::testing::FakeWatcher> watcher;
  Engine* engine = nullptr;
  std::vector<std::string> registered;
  std::vector<std::uint8_t> served, pixels;
  std::string service;
  int popup = -2;
  bool gone = false;
  GameOptions o;
  o.frames = 3;
  o.after_startup = [&](Engine& e) {
    engine = &e;
    services_of(e).tray.bus_address = bus.address();
    watcher = std::make_unique<platform::testing::FakeWatcher>(bus.address(), [&] { poll_tray(*engine); });
    ASSERT_TRUE(watcher->connected());
    ASSERT_TRUE(watcher->own_name());
  };
  o.each_frame = [&](Engine& e, int frame) {
    if (frame != 0) return;
    TrayState& t = services_of(e).tray;
    ASSERT_TRUE(t.shown) << (t.tray ? t.tray->last_error() : "no tray");
    service = t.tray->service_name();
    ASSERT_TRUE(watcher->turn_until([&] { return !watcher->registered.empty(); }));
    registered = watcher->registered;
    DBusMessage* r = watcher->get(service, "IconPixmap");
    DBusMessageIter it, v, array, entry, bytes;
    if (r && dbus_message_iter_init(r, &it)) {
      dbus_message_iter_recurse(&it, &v);
      dbus_message_iter_recurse(&v, &array);
      dbus_message_iter_recurse(&array, &entry);
      dbus_message_iter_next(&entry);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &bytes);
      const unsigned char* data = nullptr;
      int n = 0;
      dbus_message_iter_get_fixed_array(&bytes, &data, &n);
      served.assign(data, data + n);
    }
    if (r) dbus_message_unref(r);
    pixels = platform::tray_argb32(t.icon);
    e.desktop->menus.popup.set = -1;
    EXPECT_TRUE(watcher->click(service, "ContextMenu", 3, 4));
    popup = e.desktop->menus.popup.set;
  };
  o.inspect = [&](Engine&) {
    if (watcher && !service.empty()) gone = !watcher->name_has_owner(service);
    watcher.reset();
  };
  const GameRun r = run(":LAYER name=\"ic\", file=\"\", width=16, height=16, order=1\n"
                        ":TRAY show=1, tip=\"tip\", icon=\"ic\"\n:WAIT frames=1\n:TRAY show=0\n:END\n",
                        o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(registered, std::vector<std::string>{service});
  EXPECT_EQ(served.size(), 16u * 16u * 4u);
  EXPECT_EQ(served, pixels);
  EXPECT_EQ(popup, kMenuSetTray);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tr::desktop
