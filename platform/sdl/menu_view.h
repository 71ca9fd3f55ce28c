#pragma once
// The menus the SDL backend draws itself (SDL has no native menus): a window's menu bar in
// a strip above the picture (or, in full screen, over the top of the picture while the
// engine shows it), and popup menus and dropped-down menus over the picture, with the
// text service. While a menu is open it runs its own modal loop, like a Windows menu; how
// keys and the mouse move through it is platform/menu_nav.h.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/menu_nav.h"
#include "platform/platform.h"
#include "platform/sdl/dialog_window.h"

namespace tr::platform::sdl {

class MenuView {
 public:
  /// Height of the menu bar strip, in window pixels.
  static constexpr int kBarHeight = 20;

  MenuView();
  ~MenuView();
  MenuView(const MenuView&) = delete;
  MenuView& operator=(const MenuView&) = delete;

  void set_bar(const MenuTree* bar);
  bool has_bar() const { return has_bar_; }
  void set_overlay(bool overlay, bool shown);
  /// Pixels the strip takes above the picture: kBarHeight with a bar outside overlay mode.
  int strip_height() const { return has_bar_ && !overlay_ ? kBarHeight : 0; }
  /// The bar item under window point (x, y), -1 none (also when the bar is not shown).
  int bar_item_at(int x, int y) const;

  /// Draws the bar (when shown) and the open menus over what the renderer holds; the
  /// output is `w` x `h` window pixels.
  void draw(SDL_Renderer* renderer, int w, int h);

  /// What a modal menu needs of its window: the SDL window id, and a redraw of the whole
  /// window (picture first, then draw()).
  struct Host {
    Uint32 window_id = 0;
    std::function<void()> redraw;
    std::function<void(int&, int&)> output_size;  // the window's output size in pixels
  };
  /// Runs a popup of `tree` at window point (x, y) until it is chosen or dismissed; the
  /// command chosen or 0.
  std::int64_t track_popup(const MenuTree& tree, int x, int y, Host& host);
  /// Runs the menu bar from the keyboard (Alt or F10: first item highlighted) or from a click
  /// on item `item` (its menu dropped down); the command chosen or 0.
  std::int64_t track_bar(int item, bool dropped, Host& host);
  /// Alt with an access key: drops the bar item's menu (or chooses a bar command) and runs
  /// the bar; 0 at once when no bar item has that key.
  std::int64_t track_bar_key(char32_t key, Host& host);

 private:
  struct Placed {
    int menu = 0;
    Box box;                     // the menu's rectangle in window pixels
    std::vector<Box> items;      // each item's rectangle
  };
  void layout_bar();
  Placed place_menu(const MenuTree& tree, int menu, int x, int y, int w, int h, bool beside) const;
  void place_levels(const MenuTree& tree, int w, int h);
  std::int64_t run(const MenuTree& tree, Host& host);
  void draw_bar(Canvas& c, int w);
  void draw_menu(Canvas& c, const MenuTree& tree, const Placed& p, int hot);
  // (level, item) under a window point among the open menus, deepest first; level -1 none.
  std::pair<int, int> hit(int x, int y) const;

  text::Font* font_ = nullptr;  // shared by every menu view
  MenuTree bar_;
  bool has_bar_ = false;
  bool overlay_ = false, overlay_shown_ = false;
  std::vector<Box> bar_items_;

  // The open menu while tracking.
  const MenuTree* tree_ = nullptr;
  menu::State state_;
  int popup_x_ = 0, popup_y_ = 0;
  std::vector<Placed> placed_;  // one per open level (the bar level has an empty entry)
};

}  // namespace tr::platform::sdl
