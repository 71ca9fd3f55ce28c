/*
 * Draws a window's menu bar and its open menus, and runs them modally. set_bar copies the bar
 * tree, and layout_bar gives each bar item its box. The track_* entry points set state_ through
 * menu:: functions and then enter run(). Each turn of run() asks the host for the output size,
 * places every open level with place_levels, calls host.redraw (which is expected to end in
 * draw()), and passes one SDL event to menu::hover, click, press or click_outside, using hit() on
 * the placed boxes. Events the menu does not consume go to a Deferred and are restored once the
 * menu closes.
 */
#include "platform/sdl/menu_view.h"

#include <algorithm>
#include <cstdio>


namespace tr::platform::sdl {

namespace {

constexpr int kFontPixels = 13;
constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 9;
constexpr int kGutter = 26;      // left of the text: the check mark's column
constexpr int kArrowColumn = 22; // right of the text: the submenu arrow's column
constexpr int kShortcutGap = 28;
constexpr int kBorder = 1, kPad = 2;
constexpr int kBarItemPad = 8;

// Colours as 0xAARRGGBB, those of a light desktop's menus.
constexpr std::uint32_t kMenuBack = 0xFFF2F2F2;
constexpr std::uint32_t kMenuBorder = 0xFFCCCCCC;
constexpr std::uint32_t kBarBack = 0xFFFFFFFF;
constexpr std::uint32_t kHotBack = 0xFF91C9F7;
constexpr std::uint32_t kBarHotBack = 0xFFCCE8FF;
constexpr std::uint32_t kBarHotBorder = 0xFF99D1FF;
constexpr std::uint32_t kGrayInk = 0xFF6D6D6D;
constexpr std::uint32_t kSeparatorInk = 0xFFD7D7D7;

// Uploads the canvas through a texture made for this one copy, with a pitch of 4 bytes per
// ARGB8888 pixel. An empty canvas, or a texture that cannot be created, draws nothing.
void blit(SDL_Renderer* r, const Canvas& c, int x, int y) {
  if (c.w <= 0 || c.h <= 0) return;
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, c.w, c.h);
  if (!t) return;
  SDL_UpdateTexture(t, nullptr, c.pixels.data(), c.w * 4);
  const SDL_Rect dst{x, y, c.w, c.h};
  SDL_RenderCopy(r, t, nullptr, &dst);
  SDL_DestroyTexture(t);
}

// Text with its access key underlined.
void draw_caption(Canvas& c, text::Font& font, const menu::Caption& cap, int x, int baseline, std::uint32_t ink) {
  const Box all{0, 0, c.w, c.h};
  c.draw_text(font, cap.text, x, baseline, ink, all);
  // The mnemonic indexes cap.text. The underline starts after the measured prefix and is as wide
  // as that glyph's advance: for mnemonic 1 in "Edit", it starts after "E" and is as wide as "d".
  if (cap.mnemonic >= 0) {
    const std::u32string_view t(cap.text);
    const int ux = x + font.measure(t.substr(0, static_cast<std::size_t>(cap.mnemonic)));
    const int uw = font.glyph(cap.text[static_cast<std::size_t>(cap.mnemonic)]).advance;
    c.fill(Box{ux, baseline + 2, uw, 1}, ink);
  }
}

// The short stroke takes columns cx-4..cx-2 and descends from cy-1 to cy+1. The long stroke takes
// columns cx-1..cx+4 and rises from cy+1 to cy-4.
void draw_check(Canvas& c, int cx, int cy, std::uint32_t ink) {
  // A check mark of two strokes, two pixels thick.
  for (int i = 0; i < 3; ++i) c.fill(Box{cx - 4 + i, cy + i - 1, 1, 2}, ink);
  for (int i = 0; i < 6; ++i) c.fill(Box{cx - 1 + i, cy + 1 - i, 1, 2}, ink);
}

void draw_arrow(Canvas& c, int x, int cy, std::uint32_t ink) {
  // Columns 7, 5, 3 and 1 pixels tall, each centred on cy, make a triangle that points right.
  for (int i = 0; i < 4; ++i) c.fill(Box{x + i, cy - 3 + i, 1, 7 - 2 * i}, ink);
}

}  // namespace

// One font for every menu of the process: opening a face asks fontconfig, which is slow
// enough to be felt when a window first gets a menu. The backend runs on one thread.
static text::Font* menu_font() {
  // When the face cannot be opened, this stays null for the process. Then draw and every track_*
  // entry point return early, and layout_bar makes no boxes.
  static std::unique_ptr<text::Font> font = text::Font::open("Yu Gothic UI", kFontPixels);
  return font.get();
}

MenuView::MenuView() : font_(menu_font()) {}

MenuView::~MenuView() = default;

void MenuView::set_bar(const MenuTree* bar) {
  // The tree is copied, so the caller's tree need not outlive the view. A tree with no menus
  // counts as no bar.
  has_bar_ = bar && !bar->menus.empty();
  bar_ = has_bar_ ? *bar : MenuTree{};
  layout_bar();
}

void MenuView::set_overlay(bool overlay, bool shown) {
  overlay_ = overlay;
  // `shown` matters only in overlay mode. Outside it, overlay_shown_ stays false.
  overlay_shown_ = overlay && shown;
}

void MenuView::layout_bar() {
  bar_items_.clear();
  if (!has_bar_ || !font_) return;
  int x = 0;
  for (const MenuEntry& e : bar_.menus[0]) {
    // Items of menu 0 sit side by side from x 0. A separator is 8 px wide. A caption 30 px wide
    // takes 46 px (8 padding on each side), so the next item starts at 46.
    const int w = e.separator ? 8 : font_->measure(menu::parse_caption(e.text_utf8).text) + 2 * kBarItemPad;
    bar_items_.push_back(Box{x, 0, w, kBarHeight});
    x += w;
  }
}

int MenuView::bar_item_at(int x, int y) const {
  // A hidden overlay bar, a point outside the strip, or an item that menu::selectable rejects all
  // give -1.
  if (!has_bar_ || (overlay_ && !overlay_shown_) || y < 0 || y >= kBarHeight) return -1;
  for (std::size_t i = 0; i < bar_items_.size(); ++i)
    if (bar_items_[i].contains(x, y) && menu::selectable(bar_, 0, static_cast<int>(i))) return static_cast<int>(i);
  return -1;
}

MenuView::Placed MenuView::place_menu(const MenuTree& tree, int menu, int x, int y, int w, int h, bool beside) const {
  Placed p;
  p.menu = menu;
  const auto& items = tree.menus[static_cast<std::size_t>(menu)];
  // The height starts at 6 px of border and padding, then adds 22 per item and 9 per separator:
  // three items and a separator give 81. The width adds 6, the 26 px gutter, the widest text, the
  // 28 px gap plus the widest shortcut (when any item has one), and the 22 px arrow column.
  int text_w = 0, shortcut_w = 0, height = 2 * (kBorder + kPad);
  for (const MenuEntry& e : items) {
    if (e.separator) {
      height += kSeparatorHeight;
      continue;
    }
    const menu::Caption cap = menu::parse_caption(e.text_utf8);
    text_w = std::max(text_w, font_->measure(cap.text));
    shortcut_w = std::max(shortcut_w, font_->measure(cap.shortcut));
    height += kItemHeight;
  }
  const int width = 2 * (kBorder + kPad) + kGutter + text_w + (shortcut_w ? kShortcutGap + shortcut_w : 0) + kArrowColumn;
  // Kept inside the window: a submenu that has no room on the right opens to the left.
  if (x + width > w) x = beside ? std::max(0, x - width - (width / 8)) : std::max(0, w - width);
  if (y + height > h) y = std::max(0, h - height);
  // In a window smaller than the menu, the box is clipped to it, but the item boxes below keep the
  // full width.
  p.box = Box{x, y, std::min(width, w), std::min(height, h)};
  int iy = y + kBorder + kPad;
  for (const MenuEntry& e : items) {
    const int ih = e.separator ? kSeparatorHeight : kItemHeight;
    p.items.push_back(Box{x + kBorder, iy, width - 2 * kBorder, ih});
    iy += ih;
  }
  return p;
}

void MenuView::place_levels(const MenuTree& tree, int w, int h) {
  placed_.clear();
  // placed_ gets exactly one entry per level, so placed_[l] matches state_.levels[l], as hit() and
  // draw() require.
  for (std::size_t l = 0; l < state_.levels.size(); ++l) {
    const int menu = state_.levels[l].menu;
    if (state_.bar && l == 0) {
      placed_.emplace_back();  // the bar itself
      continue;
    }
    if (l == 0) {
      placed_.push_back(place_menu(tree, menu, popup_x_, popup_y_, w, h, false));
    } else if (state_.bar && l == 1) {
      const int hot = state_.levels[0].hot;
      // A hot index outside the bar items gives a default Box.
      const Box b = hot >= 0 && static_cast<std::size_t>(hot) < bar_items_.size() ? bar_items_[static_cast<std::size_t>(hot)] : Box{};
      placed_.push_back(place_menu(tree, menu, b.x, kBarHeight, w, h, false));
    } else {
      const Placed& parent = placed_[l - 1];
      const int hot = state_.levels[l - 1].hot;
      const int iy = hot >= 0 && static_cast<std::size_t>(hot) < parent.items.size() ? parent.items[static_cast<std::size_t>(hot)].y : parent.box.y;
      // A submenu overlaps its parent's right edge by 3 px. It is raised by border and padding, so
      // its first item lines up with the parent's hot item.
      placed_.push_back(place_menu(tree, menu, parent.box.x + parent.box.w - 3, iy - kBorder - kPad, w, h, true));
    }
  }
}

std::pair<int, int> MenuView::hit(int x, int y) const {
  // Deepest level first, so a submenu wins over the parent it overlaps.
  for (int l = static_cast<int>(placed_.size()) - 1; l >= 0; --l) {
    if (state_.bar && l == 0) {
      for (std::size_t i = 0; i < bar_items_.size(); ++i)
        if (bar_items_[i].contains(x, y)) return {0, static_cast<int>(i)};
      // Any point in the strip counts as the bar level; off any item it reports item -1.
      if (y >= 0 && y < kBarHeight) return {0, -1};
      continue;
    }
    const Placed& p = placed_[static_cast<std::size_t>(l)];
    if (!p.box.contains(x, y)) continue;
    for (std::size_t i = 0; i < p.items.size(); ++i)
      if (p.items[i].contains(x, y)) return {l, static_cast<int>(i)};
    // Inside a menu's box but on its border or padding: the level, with no item.
    return {l, -1};
  }
  return {-1, -1};
}

void MenuView::draw_bar(Canvas& c, int w) {
  c.fill(Box{0, 0, w, kBarHeight}, kBarBack);
  // A bar item is highlighted only while this bar's own tree is being tracked and is not done.
  const int hot = tree_ == &bar_ && state_.bar && !state_.done && !state_.levels.empty() ? state_.levels[0].hot : -1;
  const int baseline = (kBarHeight - font_->line_height()) / 2 + font_->ascent();
  for (std::size_t i = 0; i < bar_items_.size(); ++i) {
    const MenuEntry& e = bar_.menus[0][i];
    if (e.separator) continue;
    const Box b = bar_items_[i];
    if (static_cast<int>(i) == hot) {
      c.fill(b, kBarHotBack);
      c.frame(b, kBarHotBorder);
    }
    draw_caption(c, *font_, menu::parse_caption(e.text_utf8), b.x + kBarItemPad, baseline, e.grayed ? kGrayInk : kInk);
  }
}

void MenuView::draw_menu(Canvas& c, const MenuTree& tree, const Placed& p, int hot) {
  c.fill(Box{0, 0, c.w, c.h}, kMenuBack);
  c.frame(Box{0, 0, c.w, c.h}, kMenuBorder);
  const auto& items = tree.menus[static_cast<std::size_t>(p.menu)];
  for (std::size_t i = 0; i < items.size() && i < p.items.size(); ++i) {
    const MenuEntry& e = items[i];
    Box b = p.items[i];
    // The canvas is the size of the menu, so item boxes move from window coordinates to the canvas
    // origin.
    b.x -= p.box.x;
    b.y -= p.box.y;
    if (e.separator) {
      c.fill(Box{b.x + kGutter, b.y + b.h / 2, b.w - kGutter - kPad, 1}, kSeparatorInk);
      continue;
    }
    // A grayed item that is hot gets a light gray fill instead of the hot blue.
    if (static_cast<int>(i) == hot) c.fill(Box{b.x + 1, b.y, b.w - 2, b.h}, e.grayed ? 0xFFE6E6E6 : kHotBack);
    const std::uint32_t ink = e.grayed ? kGrayInk : kInk;
    const int baseline = b.y + (b.h - font_->line_height()) / 2 + font_->ascent();
    const menu::Caption cap = menu::parse_caption(e.text_utf8);
    if (e.checked) draw_check(c, b.x + kGutter / 2, b.y + b.h / 2, ink);
    draw_caption(c, *font_, cap, b.x + kPad + kGutter, baseline, ink);
    if (!cap.shortcut.empty()) {
      const int sw = font_->measure(cap.shortcut);
      c.draw_text(*font_, cap.shortcut, b.x + b.w - kArrowColumn - sw, baseline, ink, Box{0, 0, c.w, c.h});
    }
    if (e.submenu >= 0) draw_arrow(c, b.x + b.w - kArrowColumn / 2 - 2, b.y + b.h / 2, ink);
  }
}

void MenuView::draw(SDL_Renderer* renderer, int w, int h) {
  if (!font_ || w <= 0 || h <= 0) return;
  // In overlay mode the bar also shows while it is being tracked, even when the engine hides it.
  const bool bar_shown = has_bar_ && (!overlay_ || overlay_shown_ || (tree_ == &bar_ && !state_.done));
  if (bar_shown) {
    Canvas c(w, kBarHeight);
    draw_bar(c, w);
    blit(renderer, c, 0, 0);
  }
  if (!tree_ || state_.done) return;
  for (std::size_t l = 0; l < placed_.size(); ++l) {
    // The bar level has no box of its own; draw_bar painted it above.
    if (state_.bar && l == 0) continue;
    const Placed& p = placed_[l];
    if (p.box.w <= 0 || p.box.h <= 0) continue;
    Canvas c(p.box.w, p.box.h);
    draw_menu(c, *tree_, p, l < state_.levels.size() ? state_.levels[l].hot : -1);
    blit(renderer, c, p.box.x, p.box.y);
  }
}

std::int64_t MenuView::track_popup(const MenuTree& tree, int x, int y, Host& host) {
  // With no font, or a root index outside tree.menus, the popup answers 0 without opening.
  if (!font_ || tree.root < 0 || static_cast<std::size_t>(tree.root) >= tree.menus.size()) return 0;
  popup_x_ = x;
  popup_y_ = y;
  state_ = menu::open_popup(tree);
  return run(tree, host);
}

std::int64_t MenuView::track_bar(int item, bool dropped, Host& host) {
  if (!font_ || !has_bar_) return 0;
  state_ = menu::activate_bar(bar_, item, dropped);
  return run(bar_, host);
}

std::int64_t MenuView::track_bar_key(char32_t key, Host& host) {
  if (!font_ || !has_bar_) return 0;
  // Letters are upper-cased to match the caption keys: 'f' is compared as 'F'.
  const char32_t want = key >= U'a' && key <= U'z' ? key - U'a' + U'A' : key;
  bool found = false;
  for (const MenuEntry& e : bar_.menus[0]) found = found || (!e.separator && menu::parse_caption(e.text_utf8).key == want);
  // When no bar item has the key, the answer is 0 and state_ is left as it was.
  if (!found) return 0;
  state_ = menu::activate_bar(bar_);
  menu::press(state_, bar_, menu::Key::Char, key);
  // The key may choose a bar command at once. That answer returns without entering the loop.
  if (state_.done) return state_.chosen;
  return run(bar_, host);
}

std::int64_t MenuView::run(const MenuTree& tree, Host& host) {
  Deferred deferred;
  // tree_ tells draw() which tree's menus are open. It is cleared again before run returns.
  tree_ = &tree;
  while (!state_.done) {
    int w = 0, h = 0;
    host.output_size(w, h);
    // Placed again on every turn, because the output size and the open levels may change between
    // events.
    place_levels(tree, w, h);
    host.redraw();
    SDL_Event ev;
    // After 200 quiet ms the loop places and redraws again.
    if (!SDL_WaitEventTimeout(&ev, 200)) continue;
    switch (ev.type) {
      case SDL_QUIT:
        deferred.keep(ev);
        // The quit request is kept for the engine, and the menu is dismissed as by an outside
        // click.
        menu::click_outside(state_);
        break;
      case SDL_WINDOWEVENT:
        deferred.keep(ev);
        // Every window event is kept. Closing, losing focus or minimizing also dismisses the menu.
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE || ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            ev.window.event == SDL_WINDOWEVENT_MINIMIZED)
          menu::click_outside(state_);
        break;
      case SDL_MOUSEMOTION: {
        if (ev.motion.windowID != host.window_id) break;
        const auto [l, i] = hit(ev.motion.x, ev.motion.y);
        // Points on a border, or on no menu, leave the highlight as it is.
        if (l >= 0 && i >= 0) menu::hover(state_, tree, l, i);
        break;
      }
      case SDL_MOUSEBUTTONDOWN: {
        const auto [l, i] = ev.button.windowID == host.window_id ? hit(ev.button.x, ev.button.y) : std::pair{-1, -1};
        // A press outside every menu, or in another window, dismisses. Bar items act on the press,
        // while menu items act on the release below.
        if (l < 0) menu::click_outside(state_);
        else if (state_.bar && l == 0 && i >= 0) menu::click(state_, tree, 0, i);
        break;
      }
      case SDL_MOUSEBUTTONUP: {
        // Every release goes to the Deferred, even those that choose an item.
        deferred.button_up(ev);
        if (ev.button.windowID != host.window_id) break;
        const auto [l, i] = hit(ev.button.x, ev.button.y);
        if (l >= 0 && i >= 0 && !(state_.bar && l == 0)) menu::click(state_, tree, l, i);
        break;
      }
      case SDL_KEYDOWN: {
        const SDL_Keycode k = ev.key.keysym.sym;
        switch (ev.key.keysym.scancode) {
          case SDL_SCANCODE_LEFT: menu::press(state_, tree, menu::Key::Left); break;
          case SDL_SCANCODE_RIGHT: menu::press(state_, tree, menu::Key::Right); break;
          case SDL_SCANCODE_UP: menu::press(state_, tree, menu::Key::Up); break;
          case SDL_SCANCODE_DOWN: menu::press(state_, tree, menu::Key::Down); break;
          case SDL_SCANCODE_HOME: menu::press(state_, tree, menu::Key::Home); break;
          case SDL_SCANCODE_END: menu::press(state_, tree, menu::Key::End); break;
          case SDL_SCANCODE_RETURN:
          case SDL_SCANCODE_KP_ENTER: menu::press(state_, tree, menu::Key::Enter); break;
          case SDL_SCANCODE_ESCAPE: menu::press(state_, tree, menu::Key::Escape); break;
          case SDL_SCANCODE_LALT:
          case SDL_SCANCODE_RALT:
          case SDL_SCANCODE_F10:
            // Auto-repeat is ignored, so holding Alt or F10 does not toggle the menu on and off.
            if (!ev.key.repeat) menu::press(state_, tree, menu::Key::MenuKey);
            break;
          default:
            // Only keycodes for a-z and 0-9 reach the menu as access-key characters.
            if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9'))
              menu::press(state_, tree, menu::Key::Char, static_cast<char32_t>(k));
            break;
        }
        break;
      }
      case SDL_KEYUP: deferred.key_up(ev); break;
      default:
        if (is_device_or_system_event(ev.type)) deferred.keep(ev);
        break;
    }
  }
  const std::int64_t chosen = state_.chosen;
  // Tracking state is cleared before the final redraw, so that frame shows the window without open
  // menus. Deferred events are restored only after it.
  tree_ = nullptr;
  placed_.clear();
  state_ = menu::State{};
  host.redraw();
  deferred.restore();
  return chosen;
}

}  // namespace tr::platform::sdl
