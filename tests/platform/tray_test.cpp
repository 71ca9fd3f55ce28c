// The notification-area icon on a private D-Bus bus with a fake StatusNotifierWatcher: the
// item registers, serves its picture and tip, delivers the desktop's clicks, announces
// changes and leaves the bus when hidden. Skipped when dbus-daemon is not installed.

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tray.h"
#include "tests/platform/fake_watcher.h"

namespace tr::platform {
namespace {

using testing::FakeWatcher;
using testing::PrivateBus;

// Every pixel distinct in every byte, so a swapped channel shows.
TEST(TrayPicture, BgraBecomesBigEndianArgb) {
  TrayPixmap p;
  p.width = 2;
  p.height = 1;
  p.bgra = {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0xFF};
  EXPECT_EQ(tray_argb32(p), (std::vector<std::uint8_t>{0x40, 0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01}));
  // A picture shorter than its size gives a transparent one of the right length.
  p.bgra.resize(4);
  EXPECT_EQ(tray_argb32(p), std::vector<std::uint8_t>(8, 0));
}

// (width, height, bytes) of the one picture in an IconPixmap answer.
struct Picture {
  int width = -1, height = -1;
  std::vector<std::uint8_t> bytes;
  int count = 0;
};
Picture read_picture(DBusMessage* r) {
  Picture p;
  DBusMessageIter it, v, array, entry, bytes;
  if (!r || dbus_message_get_type(r) != DBUS_MESSAGE_TYPE_METHOD_RETURN || !dbus_message_iter_init(r, &it)) return p;
  dbus_message_iter_recurse(&it, &v);
  dbus_message_iter_recurse(&v, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
    ++p.count;
    dbus_message_iter_recurse(&array, &entry);
    dbus_int32_t w = 0, h = 0;
    dbus_message_iter_get_basic(&entry, &w);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &h);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &bytes);
    const unsigned char* data = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&bytes, &data, &n);
    p.width = w;
    p.height = h;
    p.bytes.assign(data, data + n);
    dbus_message_iter_next(&array);
  }
  return p;
}

class TrayOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_exists("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
  }
  PrivateBus bus;
};

TEST_F(TrayOnBus, WithoutAWatcherTheIconIsNotShown) {
  Tray tray(bus.address());
  EXPECT_FALSE(tray.show("tip", nullptr));
  EXPECT_FALSE(tray.shown());
  EXPECT_NE(tray.last_error().find("StatusNotifierWatcher"), std::string::npos) << tray.last_error();
  EXPECT_TRUE(tray.poll().empty());
}

TEST(TrayWithoutBus, TheIconIsNotShown) {
  Tray tray("unix:path=/nonexistent/tavren-no-bus");
  EXPECT_FALSE(tray.show("tip", nullptr));
  EXPECT_FALSE(tray.shown());
  EXPECT_FALSE(tray.last_error().empty());
}

TEST_F(TrayOnBus, RegistersServesClicksUpdatesAndLeaves) {
  Tray tray(bus.address());
  std::vector<TrayClickEvent> clicks;
  FakeWatcher watcher(bus.address(), [&] {
    for (TrayClickEvent c : tray.poll()) clicks.push_back(c);
  });
  ASSERT_TRUE(watcher.connected());
  ASSERT_TRUE(watcher.own_name());

  TrayPixmap icon;
  icon.width = 2;
  icon.height = 2;
  icon.bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(tray.show("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 tip", &icon)) << tray.last_error();
  EXPECT_TRUE(tray.shown());
  const std::string service = tray.service_name();
  ASSERT_TRUE(watcher.turn_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{service});

  // What a host reads: the picture in network byte order, the tip, the item's kind.
  DBusMessage* r = watcher.get(service, "IconPixmap");
  const Picture pic = read_picture(r);
  if (r) dbus_message_unref(r);
  EXPECT_EQ(pic.count, 1);
  EXPECT_EQ(pic.width, 2);
  EXPECT_EQ(pic.height, 2);
  EXPECT_EQ(pic.bytes, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}));
  EXPECT_EQ(watcher.get_string(service, "Title"), "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 tip");
  EXPECT_EQ(watcher.get_string(service, "Status"), "Active");
  EXPECT_EQ(watcher.get_string(service, "IconName"), "");
  EXPECT_EQ(watcher.get_string(service, "NoSuchProperty"), std::nullopt);

  // Clicks come out of poll in the order the desktop sent them.
  EXPECT_TRUE(watcher.click(service, "Activate", 10, 20));
  EXPECT_TRUE(watcher.click(service, "ContextMenu", 30, 40));
  EXPECT_TRUE(watcher.click(service, "SecondaryActivate", 50, 60));
  ASSERT_EQ(clicks.size(), 3u);
  const TrayClick kinds[] = {TrayClick::kActivate, TrayClick::kContextMenu, TrayClick::kSecondaryActivate};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clicks[i].click, kinds[i]);
    EXPECT_EQ(clicks[i].x, static_cast<int>(i) * 20 + 10);
    EXPECT_EQ(clicks[i].y, static_cast<int>(i) * 20 + 20);
  }

  // An update keeps the name and tells the host what changed; no picture gives the
  // themed icon.
  watcher.signals.clear();
  ASSERT_TRUE(tray.show("other", nullptr));
  EXPECT_EQ(tray.service_name(), service);
  ASSERT_TRUE(watcher.turn_until([&] { return watcher.signals.size() >= 3; }));
  EXPECT_EQ(watcher.signals, (std::vector<std::string>{"NewIcon", "NewTitle", "NewToolTip"}));
  EXPECT_EQ(watcher.get_string(service, "IconName"), std::string(kTrayDefaultIconName));
  EXPECT_EQ(watcher.get_string(service, "Title"), "other");
  EXPECT_EQ(watcher.registered.size(), 1u);

  // Hidden: the name leaves the bus, so the watcher drops the item.
  tray.hide();
  EXPECT_FALSE(tray.shown());
  EXPECT_FALSE(watcher.name_has_owner(service));
  // Shown again: a new registration.
  ASSERT_TRUE(tray.show("again", nullptr));
  ASSERT_TRUE(watcher.turn_until([&] { return watcher.registered.size() == 2; }));
  EXPECT_EQ(watcher.registered[1], tray.service_name());
}

}  // namespace
}  // namespace tr::platform
