#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sdl/joystick_scale.h"
#include "platform/sdl/keymap.h"
#include "platform/vk.h"

namespace tr::platform {
namespace {

TEST(KeyTable, SomeKeys) {
  struct Case {
    int scancode;  // SDL scancode (USB HID usage)
    int vk;
  };
  const Case cases[] = {
      {4, 0x41},    // A
      {29, 0x5A},   // Z
      {39, 0x30},   // 0
      {40, 0x0D},   // Return
      {88, 0x0D},   // keypad Enter
      {41, 0x1B},   // Escape
      {44, 0x20},   // Space
      {58, 0x70},   // F1
      {115, 0x87},  // F24
      {82, 0x26},   // Up
      {75, 0x21},   // Page Up
      {98, 0x60},   // keypad 0
      {85, 0x6A},   // keypad *
      {225, 0xA0},  // left Shift
      {230, 0xA5},  // right Alt
      {227, 0x5B},  // left Windows key
      {101, 0x5D},  // Application (menu) key
      {51, 0xBA},   // ;
      {53, 0xC0},   // `
      {100, 0xE2},  // the ISO key beside left Shift
      {72, 0x13},   // Pause
      {70, 0x2C},   // Print Screen
      {0, 0},       // unknown
      {-1, 0},
      {100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sdl::windows_vk_from_sdl_scancode(c.scancode), c.vk) << c.scancode;
}

TEST(KeyTable, CoversThePcKeyboardOnce) {
  std::set<int> scancodes, vks;
  for (const auto& m : sdl::key_mappings()) {
    EXPECT_TRUE(scancodes.insert(m.scancode).second) << m.sdl_name << " listed twice";
    EXPECT_EQ(vk::name(m.vk), m.vk_name) << m.sdl_name;
    vks.insert(m.vk);
  }
  // Every keyboard code the input code samples, apart from the generic modifiers (which
  // come from the sided ones) and VK_CANCEL (Ctrl+Pause), has a key.
  std::vector<int> sampled = {8, 9, 13, 19, 27, 144, 145, 226};
  for (int c = 32; c <= 40; ++c) sampled.push_back(c);
  for (int c = 44; c <= 57; ++c) sampled.push_back(c);
  for (int c = 65; c <= 90; ++c) sampled.push_back(c);
  for (int c = 96; c <= 135; ++c) sampled.push_back(c);
  for (int c = 160; c <= 165; ++c) sampled.push_back(c);
  for (int c = 186; c <= 192; ++c) sampled.push_back(c);
  for (int c = 219; c <= 222; ++c) sampled.push_back(c);
  for (int c : sampled) {
    if (c == 0x2F || c == 0x2B || c == 0x29 || c == 0x2A || c == 0x6C) continue;  // Help, Execute, Select, Print, Separator: not on a PC keyboard
    EXPECT_TRUE(vks.count(c)) << vk::name(c);
  }
}

// The table in docs/platform.md is the same table, row for row.
TEST(KeyTable, DocumentedRowForRow) {
  const char* src = std::getenv("TR_SOURCE_DIR");
  const std::string root = src ? src : std::string(TR_TEST_SOURCE_DIR);
  std::ifstream in(root + "/docs/platform.md");
  ASSERT_TRUE(in) << "docs/platform.md";
  std::vector<std::string> documented;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| SDL_SCANCODE_", 0) == 0) documented.push_back(line);
  }
  std::vector<std::string> expected;
  for (const auto& m : sdl::key_mappings()) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", m.vk);
    std::ostringstream row;
    row << "| " << m.sdl_name << " | " << m.scancode << " | " << m.vk_name << " | " << code << " |";
    expected.push_back(row.str());
  }
  EXPECT_EQ(documented, expected);
}

TEST(VirtualKeys, NamesAndGenericCodes) {
  EXPECT_EQ(vk::generic(vk::kLShift), vk::kShift);
  EXPECT_EQ(vk::generic(vk::kRControl), vk::kControl);
  EXPECT_EQ(vk::generic(vk::kRMenu), vk::kMenu);
  EXPECT_EQ(vk::generic(0x41), 0x41);
  EXPECT_EQ(vk::name(0x41), "VK_A");
  EXPECT_EQ(vk::name(0x87), "VK_F24");
  EXPECT_EQ(vk::name(0x69), "VK_NUMPAD9");
  EXPECT_EQ(vk::name(0xE2), "VK_OEM_102");
  EXPECT_EQ(vk::name(0xFF), "");
  EXPECT_EQ(vk::name(-1), "");
  for (int code = 1; code < 256; ++code) {
    if (!vk::name(code).empty()) {
      EXPECT_EQ(vk::from_name(vk::name(code)), code) << vk::name(code);
    }
  }
  EXPECT_EQ(vk::from_name("escape"), 0x1B);
  EXPECT_EQ(vk::from_name("z"), 0x5A);
  EXPECT_EQ(vk::from_name("0x0d"), 0x0D);
  EXPECT_EQ(vk::from_name("256"), -1);
  EXPECT_EQ(vk::from_name("VK_NOTHING"), -1);
  EXPECT_EQ(vk::from_name(""), -1);
}

TEST(JoystickScale, AxesAndHats) {
  struct Axis {
    int sdl;
    std::int32_t windows;
  };
  const Axis axes[] = {{-32768, 0}, {-1, 32767}, {0, 32767}, {1, 32768}, {32767, 65535}, {-16384, 16384}};
  for (const Axis& a : axes) EXPECT_EQ(sdl::windows_axis_from_sdl(a.sdl), a.windows) << a.sdl;
  struct Hat {
    int bits;
    std::int32_t pov;
  };
  const Hat hats[] = {{0, -1}, {1, 0}, {3, 4500}, {2, 9000}, {6, 13500}, {4, 18000}, {12, 22500}, {8, 27000}, {9, 31500}, {5, -1}};
  for (const Hat& h : hats) EXPECT_EQ(sdl::windows_pov_from_sdl_hat(h.bits), h.pov) << h.bits;
}

}  // namespace
}  // namespace tr::platform
