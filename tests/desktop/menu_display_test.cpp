// The engine-drawn menus of the SDL backend on a real display: the menu bar takes a strip
// above the picture without changing the client size, a popup opens and is driven by the
// keys queued before it, and F10 or a click on the strip runs the bar. Skipped without a
// display (a failure with TR_REQUIRE_DISPLAY=1, as under the test command's Xvfb).

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/synthetic_events.h"
#include "platform/vk.h"
#include "tests/platform/sdl_fixture.h"

namespace tr::platform {
namespace {

MenuEntry item(const char* text, std::int64_t command, int submenu = -1, bool grayed = false) {
  MenuEntry e;
  e.text_utf8 = text;
  e.command = command;
  e.submenu = submenu;
  e.grayed = grayed;
  return e;
}

// Bar: ファイル(&F) -> menu 1, 表示(&V) -> menu 2.
MenuTree bar_tree() {
  MenuTree t;
  t.menus = {
      {item("ファイル(&F)", 0, 1), item("表示(&V)", 0, 2)},
      {item("開く(&O)", 11), item("灰色", 12, -1, true), item("終了(&X)", 13)},
      {item("全画面", 21)},
  };
  return t;
}

MenuTree popup_tree() {
  MenuTree t = bar_tree();
  t.menus[0] = {item("MENUSET", 1, 1)};
  t.root = 1;
  return t;
}

class SdlMenus : public SdlFixture {
 protected:
  void SetUp() override {
    SdlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WindowDesc d;
    d.caption_utf8 = "menu test window";
    d.client_width = 320;
    d.client_height = 240;
    d.visible = true;
    d.resizable = false;
    w = b->create_window(d);
    ASSERT_NE(w, kNoWindow);
    // The SDL window of it, for events addressed to the window.
    for (Uint32 id = 1; id < 64 && !sdl_id; ++id) {
      SDL_Window* win = SDL_GetWindowFromID(id);
      if (win && std::string(SDL_GetWindowTitle(win)) == d.caption_utf8) sdl_id = id;
    }
    ASSERT_NE(sdl_id, 0u);
    b->present(w, picture.data(), 320, 240, 320 * 4, Rect{0, 0, 320, 240});
  }
  void TearDown() override {
    if (b && w != kNoWindow) b->destroy_window(w);
  }

  void push_key(SDL_Keycode key, bool down = true) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = sdl_id;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
  }
  void push_click(int x, int y, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = sdl_id;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = x;
    ev.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
  }
  // The menu commands among the pending events (everything else is drained).
  std::vector<int> menu_commands() {
    std::vector<int> out;
    Event e;
    while (b->poll_event(e))
      if (e.type == EventType::MenuCommand) out.push_back(e.x);
    return out;
  }

  WindowId w = kNoWindow;
  Uint32 sdl_id = 0;
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(320 * 240 * 4, 0x40);
};

TEST_F(SdlMenus, TheBarTakesAStripAboveThePicture) {
  const MenuTree bar = bar_tree();
  b->set_menu_bar(w, &bar);
  const Size client = b->client_size(w);
  EXPECT_EQ(client.width, 320);
  EXPECT_EQ(client.height, 240);
  int sw = 0, sh = 0;
  SDL_GetWindowSize(SDL_GetWindowFromID(sdl_id), &sw, &sh);
  EXPECT_EQ(sh, 240 + 20);
  // In full-screen overlay mode the bar takes no strip.
  b->set_menu_bar_overlay(w, true, false);
  EXPECT_EQ(b->client_size(w).height, 260);
  b->set_menu_bar_overlay(w, false, false);
  b->set_menu_bar(w, nullptr);
  SDL_GetWindowSize(SDL_GetWindowFromID(sdl_id), &sw, &sh);
  EXPECT_EQ(sh, 240);
  EXPECT_EQ(b->client_size(w).height, 240);
}

TEST_F(SdlMenus, APopupAnswersTheKeys) {
  const MenuTree popup = popup_tree();
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::int64_t chosen;
  };
  const Case cases[] = {
      {"down and enter choose the first item", {vk::kDown, vk::kReturn}, 11},
      {"a grayed item is passed over by enter", {vk::kDown, vk::kDown, vk::kReturn, vk::kDown, vk::kReturn}, 13},
      {"an access key chooses", {'X'}, 13},
      {"escape dismisses", {vk::kDown, vk::kEscape}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k : c.keys) ASSERT_TRUE(sdl::push_key_down(k));
    EXPECT_EQ(b->track_popup_menu(w, popup, 100, 100), c.chosen);
  }
}

TEST_F(SdlMenus, F10AndClicksRunTheBar) {
  const MenuTree bar = bar_tree();
  b->set_menu_bar(w, &bar);
  {
    SCOPED_TRACE("F10, then right to the second menu, down and enter");
    push_key(SDLK_F10);
    push_key(SDLK_RIGHT);
    push_key(SDLK_DOWN);
    push_key(SDLK_RETURN);
    EXPECT_EQ(menu_commands(), std::vector<int>{21});
  }
  {
    SCOPED_TRACE("a click on the first bar item drops its menu; a click on an item chooses it");
    push_click(10, 10, true);
    push_click(10, 10, false);
    push_click(30, 20 + 4 + 22 * 2 + 5, true);  // the third item (終了)
    push_click(30, 20 + 4 + 22 * 2 + 5, false);
    EXPECT_EQ(menu_commands(), std::vector<int>{13});
  }
  {
    SCOPED_TRACE("Alt with an access key, then escape twice");
    SDL_Event ev{};
    push_key(SDLK_ESCAPE);
    push_key(SDLK_ESCAPE);
    ev.type = SDL_KEYDOWN;
    ev.key.windowID = sdl_id;
    ev.key.keysym.sym = SDLK_f;
    ev.key.keysym.scancode = SDL_SCANCODE_F;
    ev.key.keysym.mod = KMOD_LALT;
    // Alt+F first: it must reach the backend before the two Escapes.
    SDL_Event queued[2];
    ASSERT_EQ(SDL_PeepEvents(queued, 2, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 2);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    for (SDL_Event& q : queued) ASSERT_EQ(SDL_PushEvent(&q), 1);
    EXPECT_EQ(menu_commands(), std::vector<int>{});
  }
  // The strip is no part of the picture: a click on it reaches the engine as nothing, a
  // click below it arrives in client coordinates.
  push_click(300, 5, true);
  push_click(100, 20 + 7, true);
  Event e;
  std::vector<int> ys;
  while (b->poll_event(e))
    if (e.type == EventType::MouseDown) ys.push_back(e.y);
  EXPECT_EQ(ys, std::vector<int>{7});
}

}  // namespace
}  // namespace tr::platform
