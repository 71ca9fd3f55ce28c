// How a person moves through the engine-drawn menus: key sequences and mouse actions on a
// small menu tree, each checked for where the highlight is, which menus are open, and what
// was chosen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/menu_nav.h"

namespace tr::platform::menu {
namespace {

// Builds one entry; leaf items keep submenu -1, while an entry with a submenu holds the index into
// MenuTree::menus of the menu it opens.
MenuEntry item(const char* text, std::int64_t command, int submenu = -1, bool grayed = false) {
  MenuEntry e;
  e.text_utf8 = text;
  e.command = command;
  e.submenu = submenu;
  e.grayed = grayed;
  return e;
}
// Only the separator flag is set; text and command stay at the MenuEntry defaults, which is all
// the navigation needs to pass the entry over.
MenuEntry separator() {
  MenuEntry e;
  e.separator = true;
  return e;
}

// Bar: ファイル(&F) -> menu 1, 編集(&E) -> menu 2, 情報(&A) (a command on the bar itself).
// Menu 1: 開く(&O) 11, separator, 最近(&R) -> menu 3, 灰色(&G) 12 grayed, 終了(&X) 13.
// Menu 2: 切り取り(&T) 21, コピー(&C) 22, 貼り付け(&C) 23 (two items share C).
// Menu 3: 一(&1) 31.
MenuTree bar_tree() {
  // The index into menus is the submenu number the items use, and the expected strings below count
  // items from 0 within each menu: in menu 1, index 1 is the separator, 2 is 最近, 3 is the grayed
  // 灰色 and 4 is 終了.
  MenuTree t;
  t.menus = {
      {item("ファイル(&F)", 0, 1), item("編集(&E)", 0, 2), item("情報(&A)", 9)},
      {item("開く(&O)\tCtrl+O", 11), separator(), item("最近(&R)", 0, 3), item("灰色(&G)", 12, -1, true),
       item("終了(&X)", 13)},
      {item("切り取り(&T)", 21), item("コピー(&C)", 22), item("貼り付け(&C)", 23)},
      {item("一(&1)", 31)},
  };
  return t;
}

// The popup tree as the engine builds it: menus[0] holds "MENUSET", the popup shows menu 1.
MenuTree popup_tree() {
  // Menus 1 to 3 are reused unchanged, so item indexes and commands match the bar cases.
  MenuTree t = bar_tree();
  t.menus[0] = {item("MENUSET", 1, 1)};
  // With root 1, open_popup starts on menu 1, which is why a fresh popup describes as "1:-1" and
  // never shows level 0.
  t.root = 1;
  return t;
}

// ch is read only with Key::Char, where it is the typed character; the other keys leave it 0.
struct Step {
  Key key;
  char32_t ch = 0;
};

// What a state shows: "m:h" per open level (menu and highlighted item), or "done N".
std::string describe(const State& s) {
  // A finished state shows only what was chosen; the dismiss cases below expect 0 there, so 0
  // means nothing was chosen.
  if (s.done) return "done " + std::to_string(s.chosen);
  std::string out;
  // One "menu:hot" pair per open level, outermost first, hot -1 meaning nothing highlighted; for
  // example "0:0 1:2 3:0" is bar item 0, then menu 1 on 最近, then its submenu 3 on its first item.
  for (const Level& l : s.levels) {
    if (!out.empty()) out += ' ';
    out += std::to_string(l.menu) + ":" + std::to_string(l.hot);
  }
  return out;
}

struct KeyCase {
  const char* name;
  bool bar;  // start on the bar (Alt) or as a popup
  std::vector<Step> keys;
  const char* expected;
};

TEST(MenuNavigation, KeySequences) {
  using K = Key;
  // Traced example, "down skips the separator": the first Down lands on index 0, the second steps
  // over the separator at 1 to 2; in the grayed case End goes to 4, Up to 3, and Enter on the
  // grayed 3 leaves the state unchanged.
  const KeyCase cases[] = {
      // Popup menus.
      {"a popup opens with nothing highlighted", false, {}, "1:-1"},
      {"down highlights the first item", false, {{K::Down}}, "1:0"},
      {"up from nothing highlights the last item", false, {{K::Up}}, "1:4"},
      {"down skips the separator", false, {{K::Down}, {K::Down}}, "1:2"},
      {"down wraps around", false, {{K::End}, {K::Down}}, "1:0"},
      {"grayed items can be highlighted but not chosen", false, {{K::End}, {K::Up}, {K::Enter}}, "1:3"},
      {"enter chooses", false, {{K::Down}, {K::Enter}}, "done 11"},
      {"right opens a submenu with its first item", false, {{K::Down}, {K::Down}, {K::Right}}, "1:2 3:0"},
      {"enter opens a submenu too", false, {{K::Down}, {K::Down}, {K::Enter}, {K::Enter}}, "done 31"},
      {"left closes the submenu", false, {{K::Down}, {K::Down}, {K::Right}, {K::Left}}, "1:2"},
      {"escape closes one level", false, {{K::Down}, {K::Down}, {K::Right}, {K::Escape}}, "1:2"},
      {"escape at the root dismisses", false, {{K::Down}, {K::Escape}}, "done 0"},
      {"an access key chooses at once", false, {{K::Char, U'x'}}, "done 13"},
      {"an access key of a submenu opens it", false, {{K::Char, U'R'}}, "1:2 3:0"},
      {"the access key of a grayed item does nothing", false, {{K::Char, U'g'}}, "1:3"},
      {"a key no item has does nothing", false, {{K::Char, U'q'}}, "1:-1"},
      {"alt dismisses a popup", false, {{K::Down}, {K::MenuKey}}, "done 0"},
      // The menu bar.
      {"alt highlights the first bar item", true, {}, "0:0"},
      {"right and left move along the bar", true, {{K::Right}, {K::Right}, {K::Right}, {K::Left}}, "0:2"},
      {"down drops the menu with its first item", true, {{K::Down}}, "0:0 1:0"},
      {"up drops the menu with its last item", true, {{K::Up}}, "0:0 1:4"},
      {"right in a dropped menu moves to the next bar item's menu", true, {{K::Down}, {K::Right}}, "0:1 2:0"},
      {"left in a dropped menu moves to the previous bar item's menu", true, {{K::Down}, {K::Left}}, "0:2"},
      {"right on a submenu item opens it instead", true, {{K::Down}, {K::Down}, {K::Right}}, "0:0 1:2 3:0"},
      {"right in a submenu without a deeper one goes along the bar", true,
       {{K::Down}, {K::Down}, {K::Right}, {K::Right}}, "0:1 2:0"},
      {"escape folds the menu up and keeps the bar", true, {{K::Down}, {K::Escape}}, "0:0"},
      {"escape on the bar leaves it", true, {{K::Down}, {K::Escape}, {K::Escape}}, "done 0"},
      {"alt leaves the bar from anywhere", true, {{K::Down}, {K::MenuKey}}, "done 0"},
      {"enter on a bar command chooses it", true, {{K::End}, {K::Enter}}, "done 9"},
      {"an access key on the bar drops its menu", true, {{K::Char, U'e'}}, "0:1 2:0"},
      {"then an access key in the menu chooses", true, {{K::Char, U'f'}, {K::Char, U'o'}}, "done 11"},
      {"two items sharing a key are highlighted in turn", true,
       {{K::Char, U'e'}, {K::Char, U'c'}, {K::Char, U'c'}, {K::Char, U'c'}}, "0:1 2:1"},
  };
  // Both trees are built once and only read; each case gets a fresh State, so no case's keys carry
  // into the next.
  const MenuTree bar = bar_tree();
  const MenuTree popup = popup_tree();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuTree& t = c.bar ? bar : popup;
    State s = c.bar ? activate_bar(t) : open_popup(t);
    // Every step goes through press with the same tree the state was opened on; mixing trees would
    // make the level indexes meaningless.
    for (const Step& k : c.keys) press(s, t, k.key, k.ch);
    EXPECT_EQ(describe(s), c.expected);
  }
}

TEST(MenuNavigation, Mouse) {
  const MenuTree bar = bar_tree();
  {
    SCOPED_TRACE("a click on a bar item drops its menu, hovering follows along the bar");
    // The extra arguments open the bar from a click on item 0, which drops its menu with nothing
    // highlighted, unlike Alt plus Down.
    State s = activate_bar(bar, 0, true);
    EXPECT_EQ(describe(s), "0:0 1:-1");
    // hover and click take a level index (0 is the bar) and an item index within that level, not a
    // menu number: click(s, bar, 1, 2) below hits menu 2's third item, 23.
    hover(s, bar, 0, 1);
    EXPECT_EQ(describe(s), "0:1 2:-1");
    hover(s, bar, 1, 2);
    EXPECT_EQ(describe(s), "0:1 2:2");
    click(s, bar, 1, 2);
    EXPECT_EQ(describe(s), "done 23");
  }
  {
    SCOPED_TRACE("hovering a submenu item opens it; hovering above closes it");
    State s = activate_bar(bar, 0, true);
    hover(s, bar, 1, 2);
    EXPECT_EQ(describe(s), "0:0 1:2 3:-1");
    hover(s, bar, 1, 0);
    EXPECT_EQ(describe(s), "0:0 1:0");
  }
  {
    SCOPED_TRACE("clicks on separators and grayed items choose nothing");
    State s = activate_bar(bar, 0, true);
    // Item 1 of menu 1 is the separator and item 3 the grayed 灰色; neither click may end the state.
    click(s, bar, 1, 1);
    click(s, bar, 1, 3);
    EXPECT_FALSE(s.done);
  }
  {
    SCOPED_TRACE("a second click on the open bar item folds it up");
    State s = activate_bar(bar, 0, true);
    // Item 0 is already open from the activation, so this second click folds it up and ends with
    // nothing chosen.
    click(s, bar, 0, 0);
    EXPECT_EQ(describe(s), "done 0");
  }
  {
    SCOPED_TRACE("a click outside dismisses");
    State s = open_popup(popup_tree());
    click_outside(s);
    EXPECT_EQ(describe(s), "done 0");
  }
}

TEST(MenuNavigation, CaptionsAndChoosableCommands) {
  struct CaptionCase {
    const char* utf8;
    std::u32string text, shortcut;
    int mnemonic;
    char32_t key;
  };
  // mnemonic is the index of the access character in the parsed text and key is that character in
  // upper case: in "ファイル(F)" the F sits at index 5; "&&" yields a literal "&" with no access key,
  // a trailing "&" is kept as text, and a tab splits off the shortcut.
  const CaptionCase captions[] = {
      {"ファイル(&F)", U"ファイル(F)", U"", 5, U'F'},
      {"&open", U"open", U"", 0, U'O'},
      {"Save && quit", U"Save & quit", U"", -1, 0},
      {"開く(&O)\tCtrl+O", U"開く(O)", U"Ctrl+O", 3, U'O'},
      {"trailing &", U"trailing &", U"", -1, 0},
  };
  for (const CaptionCase& c : captions) {
    SCOPED_TRACE(c.utf8);
    const Caption got = parse_caption(c.utf8);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.shortcut, c.shortcut);
    EXPECT_EQ(got.mnemonic, c.mnemonic);
    EXPECT_EQ(got.key, c.key);
  }
  MenuTree t = bar_tree();
  struct CommandCase {
    std::int64_t command;
    bool choosable;
  };
  const CommandCase commands[] = {{11, true}, {31, true}, {9, true}, {12, false}, {0, false}, {77, false}};
  // The search starts at menu 0: 11 and 31 are reached through submenus, 9 sits on the bar itself,
  // 12 is grayed, and 0 and 77 are on no choosable item.
  for (const CommandCase& c : commands) EXPECT_EQ(has_command(t, 0, c.command), c.choosable) << c.command;
  // Items under a grayed submenu cannot be reached.
  t.menus[1][2].grayed = true;
  // 最近 is item 2 of menu 1; once it is grayed, its menu 3 is no longer searched.
  EXPECT_FALSE(has_command(t, 0, 31));
  // A submenu index that points back up does not loop.
  t.menus[3].push_back(item("loop", 0, 0));
  // The gray is lifted again so the search does reach menu 3 and its entry leading back to menu 0;
  // looking for the absent 777 must still end and return false.
  t.menus[1][2].grayed = false;
  EXPECT_FALSE(has_command(t, 0, 777));
}

}  // namespace
}  // namespace tr::platform::menu
