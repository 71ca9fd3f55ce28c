// The menu commands end to end: scripts compiled by trcom run on the headless engine
// in-process; what they read back is shown in message boxes (answered at once and logged
// by the headless backend), and menus are chosen from the input timeline.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/menu.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

constexpr const char* kProject = "caption = test\nwidth = 320\nheight = 240\ndebug = off\n";

using Boxes = std::vector<std::string>;

class MenuGame {
 public:
  explicit MenuGame(const std::string& main) : project_({{"main.trs", ":label SYSTEM_START\n" + main}}, kProject) {}
  ~MenuGame() {
    if (engine_) engine_->shutdown();
  }

  ::testing::AssertionResult start(std::string_view timeline = "") {
    const auto compiled = project_.compile();
    if (compiled.exit_code != 0) return ::testing::AssertionFailure() << compiled.output;
    EngineOptions o;
    o.game_dir = project_.dir().string();
    o.headless = true;
    o.no_pacing = true;
    engine_ = std::make_unique<Engine>(o);
    if (engine_->startup() != 0) return ::testing::AssertionFailure() << "start-up failed";
    hb_ = dynamic_cast<platform::HeadlessBackend*>(engine_->backend.get());
    if (!hb_) return ::testing::AssertionFailure() << "not headless";
    hb_->set_message_output(nullptr);
    if (!hb_->load_timeline(timeline)) return ::testing::AssertionFailure() << hb_->timeline_error();
    return ::testing::AssertionSuccess();
  }

  void frames(int n) {
    for (int k = 0; k < n && !engine_->host.quit; ++k) engine_->frame_turn(steps_);
  }

  Engine& engine() { return *engine_; }
  platform::HeadlessBackend& backend() { return *hb_; }

  Boxes boxes() const {
    Boxes out;
    for (const auto& rec : hb_->message_log())
      if (rec.box.caption_utf8.empty()) out.push_back(rec.box.text_utf8);
    return out;
  }
  int last_error() const { return engine_->errors.report_count() ? engine_->errors.last_number() : 0; }

 private:
  test::TempProject project_;
  std::unique_ptr<Engine> engine_;
  platform::HeadlessBackend* hb_ = nullptr;
  std::uint64_t steps_ = 0;
};

// A small tree: "file" with two items and a separator, a grayed item, a hidden item and a
// submenu "recent" holding one item.
constexpr const char* kTree =
    ":MENU path=\"file/\", text=\"ファイル(&F)\", order=1\n"
    ":MENU path=\"file/open\", text=\"開く(&O)\", order=1, command=101\n"
    ":MENU path=\"file/sep\", text=\"\", order=2\n"
    ":MENU path=\"file/gray\", text=\"灰色\", order=3, enabled=0, command=102\n"
    ":MENU path=\"file/hidden\", text=\"隠し\", order=4, visible=0, command=103\n"
    ":MENU path=\"file/recent/\", text=\"最近\", order=5\n"
    ":MENU path=\"file/recent/one\", text=\"一\", order=1, command=104\n"
    ":MENU path=\"file/quit\", text=\"終了(&X)\", order=6, command=105, checked=1\n";

struct ScriptCase {
  const char* name;
  std::string script;
  Boxes boxes;   // the message boxes the script shows, in order
  int error;     // the last error reported (0 none)
};

TEST(MenuCommands, TreeErrorsAndMenuinfo) {
  const ScriptCase cases[] = {
      {"a new node without text", ":MENU path=\"x\", order=1\n:MSGBOX text=\"not here\"\n", {}, 100260},
      {"a new node without order", ":MENU path=\"x\", text=\"x\"\n:MSGBOX text=\"not here\"\n", {}, 100240},
      {"a missing parent group", ":MENU path=\"nogroup/x\", text=\"x\", order=1\n", {}, 100230},
      {"an existing node needs neither",
       std::string(kTree) + ":MENU path=\"file/open\", checked=1\n:int c\n:MENUINFO result=c, path=\"file/open\", checked=1\n"
                            ":MSGBOX text=str(c)\n",
       {"1"}, 0},
      {"every selector",
       std::string(kTree) +
           ":int a\n:int b\n:int c\n:int d\n:int f\n:int g\n:text t\n"
           ":MENUINFO result=a, path=\"file/gray\", exists=1\n"
           ":MENUINFO result=b, path=\"file/gray\", enabled=1\n"
           ":MENUINFO result=c, path=\"file/hidden\", visible=1\n"
           ":MENUINFO result=d, path=\"file/gray\", order=1\n"
           ":MENUINFO result=f, path=\"file/quit\", checked=1\n"
           ":MENUINFO result=g, path=\"file/quit\", command=1\n"
           ":MENUINFO result=t, path=\"file/\", text=1\n"
           ":MSGBOX text=str(a) + \",\" + str(b) + \",\" + str(c) + \",\" + str(d) + \",\" + str(f) + \",\" + str(g) + \",\" + t\n",
       {"1,0,0,3,1,105,ファイル(&F)"}, 0},
      {"defaults of a new item",
       ":MENU path=\"x\", text=\"x\", order=1\n:int v\n:int e\n:int c\n:int k\n"
       ":MENUINFO result=v, path=\"x\", visible=1\n:MENUINFO result=e, path=\"x\", enabled=1\n"
       ":MENUINFO result=c, path=\"x\", checked=1\n:MENUINFO result=k, path=\"x\", command=1\n"
       ":MSGBOX text=str(v) + \",\" + str(e) + \",\" + str(c) + \",\" + str(k)\n",
       {"1,256,0,0"}, 0},
      {"a missing node reads zero by the variable's type",
       ":int a = 7\n:float f = 2.5\n:text t = \"old\"\n"
       ":MENUINFO result=a, path=\"none\", exists=1\n:MENUINFO result=f, path=\"none\", command=1\n"
       ":MENUINFO result=t, path=\"none\", text=1\n:MSGBOX text=str(a) + \",\" + str(f) + \",[\" + t + \"]\"\n",
       {"0.000000,0.000000,[]"}, 0},
      {"exists into a float variable is 1.0",
       ":MENU path=\"x\", text=\"x\", order=1\n:float f\n:MENUINFO result=f, path=\"x\", exists=1\n:MSGBOX text=str(f * 2)\n",
       {"2.000000"}, 0},
      {"the text leaves a number variable alone",
       ":MENU path=\"x\", text=\"x\", order=1\n:int a = 7\n:MENUINFO result=a, path=\"x\", text=1\n:MSGBOX text=str(a)\n",
       {"7"}, 0},
      {"exists into a text variable is refused",
       ":MENU path=\"x\", text=\"x\", order=1\n:text t\n:MENUINFO result=t, path=\"x\", exists=1\n", {}, 101140},
      {"the order key takes the operator and moves the node",
       ":MENU path=\"a\", text=\"a\", order=5\n:MENU path=\"a\", order+=10\n:int k\n"
       ":MENUINFO result=k, path=\"a\", order=1\n:MSGBOX text=str(k)\n",
       {"15"}, 0},
      {"a group path and an item path of one name are two nodes",
       ":MENU path=\"g/\", text=\"group\", order=1\n:int a\n:int b\n"
       ":MENUINFO result=a, path=\"g/\", exists=1\n:MENUINFO result=b, path=\"g\", exists=1\n"
       ":MSGBOX text=str(a) + str(b)\n",
       {"10"}, 0},
      {"MENUDEL deletes a group with everything beneath it, and a missing node is no error",
       std::string(kTree) + ":MENUDEL path=\"file/recent/\"\n:MENUDEL path=\"nothing\"\n:int a\n:int b\n:int c\n"
                            ":MENUINFO result=a, path=\"file/recent/\", exists=1\n"
                            ":MENUINFO result=b, path=\"file/recent/one\", exists=1\n"
                            ":MENUINFO result=c, path=\"file/open\", exists=1\n"
                            ":MSGBOX text=str(a) + str(b) + str(c)\n",
       {"001"}, 0},
      {"paths resolve against the menu directory",
       std::string(kTree) + ":sys.menudir = \"M0/file\"\n:int a\n:MENUINFO result=a, path=\"open\", command=1\n"
                            ":MSGBOX text=str(a) + \" \" + sys.menudir\n",
       {"101 M0/file"}, 0},
      {"a text longer than 260 characters is cut",
       ":text t = \"\"\n:text u = \"\"\n:int i = 0\n:while i < 300\n:t = t + \"あ\"\n:if i < 260\n:u = u + \"あ\"\n:end\n"
       ":i += 1\n:end\n"
       ":MENU path=\"x\", text=t, order=1\n:text r\n:MENUINFO result=r, path=\"x\", text=1\n"
       ":MSGBOX text=str(r == u) + str(r == t)\n",
       {"10"}, 0},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuGame g(c.script + ":WAIT frames=1000\n");
    ASSERT_TRUE(g.start());
    g.frames(3);
    EXPECT_EQ(g.boxes(), c.boxes);
    EXPECT_EQ(g.last_error(), c.error);
  }
}

// Set building: hidden items are left out, empty texts are separators, grayed and checked
// marks carry over, a group with children is a submenu, and the popup sets wrap the group
// in "MENUSET".
TEST(MenuCommands, BuildingASet) {
  MenuGame g(std::string(kTree) + ":WAIT frames=1000\n");
  ASSERT_TRUE(g.start());
  g.frames(2);
  ASSERT_EQ(desktop::build_menu_set(g.engine(), desktop::kMenuSetPopup, "file/"), 1);
  const platform::MenuTree& t = desktop::menus_of(g.engine())->sets[desktop::kMenuSetPopup].tree;
  ASSERT_EQ(t.menus.size(), 3u);
  ASSERT_EQ(t.menus[0].size(), 1u);
  EXPECT_EQ(t.menus[0][0].text_utf8, "MENUSET");
  EXPECT_EQ(t.menus[0][0].command, 1);
  EXPECT_EQ(t.root, 1);
  const auto& items = t.menus[1];
  ASSERT_EQ(items.size(), 5u);  // open, separator, gray, recent, quit (hidden left out)
  EXPECT_EQ(items[0].text_utf8, "開く(&O)");
  EXPECT_EQ(items[0].command, 101);
  EXPECT_TRUE(items[1].separator);
  EXPECT_TRUE(items[2].grayed);
  EXPECT_EQ(items[3].submenu, 2);
  EXPECT_EQ(t.menus[2][0].command, 104);
  EXPECT_TRUE(items[4].checked);
  EXPECT_FALSE(items[4].grayed);
  // A missing group builds nothing and keeps the set.
  EXPECT_EQ(desktop::build_menu_set(g.engine(), desktop::kMenuSetPopup, "none/"), 0);
  EXPECT_EQ(desktop::menus_of(g.engine())->sets[desktop::kMenuSetPopup].tree.menus.size(), 3u);
}

// A set holds at most 127 menus: a chain of 200 nested groups stops at the limit.
TEST(MenuCommands, ASetStopsAt127Menus) {
  std::string script = ":text p = \"\"\n:int i = 1\n:while i <= 200\n:p = p + \"g\" + str(i) + \"/\"\n"
                       ":MENU path=p, text=\"g\" + str(i), order=1\n:MENU path=p + \"x\", text=\"x\", order=2, command=i\n"
                       ":i += 1\n:end\n:WAIT frames=1000\n";
  MenuGame g(script);
  ASSERT_TRUE(g.start());
  g.frames(2);
  ASSERT_EQ(g.last_error(), 0);
  for (const bool bar : {true, false}) {
    SCOPED_TRACE(bar ? "bar" : "popup");
    ASSERT_EQ(desktop::build_menu_set(g.engine(), bar ? desktop::kMenuSetBar : desktop::kMenuSetPopup, "g1/"), 1);
    const platform::MenuTree& t = desktop::menus_of(g.engine())->sets[bar ? 0 : 1].tree;
    EXPECT_EQ(t.menus.size(), static_cast<std::size_t>(desktop::kMaxMenusPerSet));
  }
}

// MENUPOPUP builds set 1 and the frame step shows it; the item chosen from the timeline
// reaches system variable 132, a dismissed popup delivers 0, and a grayed item cannot be
// chosen.
TEST(MenuCommands, PopupChoiceFromTheTimelineReachesSystemVariable132) {
  MenuGame g(std::string(kTree) +
             ":MENUPOPUP path=\"file/\", show=1\n:WAIT frames=1\n:MSGBOX text=str(sys.menucommand)\n"
             ":MENUPOPUP path=\"file/\", show=1\n:WAIT frames=1\n:MSGBOX text=str(sys.menucommand)\n"
             ":MENUPOPUP path=\"file/\", show=1\n:WAIT frames=1\n:MSGBOX text=str(sys.menucommand)\n"
             ":MENUPOPUP path=\"file/\", show=1\n:WAIT frames=1\n:MSGBOX text=str(sys.menucommand)\n"
             ":MENUPOPUP path=\"file/\", show=0\n:MENUPOPUP path=\"nothing/\", show=1\n:WAIT frames=1\n"
             ":MSGBOX text=\"end\"\n:WAIT frames=1000\n");
  ASSERT_TRUE(g.start("0 popup 104\n0 popup none\n0 popup 102\n0 popup 105\n"));
  g.frames(20);
  EXPECT_EQ(g.boxes(), (Boxes{"104", "0", "0", "105", "end"}));
  const auto log = g.backend().popup_log();
  ASSERT_EQ(log.size(), 4u);  // show=0 and a missing group show nothing
  EXPECT_EQ(log[0].line.substr(log[0].line.find("items=")),
            "items=\"開く(&O)|-|[灰色]|最近>|*終了(&X)\" answer=104");
  EXPECT_EQ(g.last_error(), 0);
}

// SCREEN argument 22 attaches set 0 to the window: the bar holds the group's items, a
// timeline "menu" choice arrives in 132, a missing group reports 101250, an empty text
// removes the bar. The system-menu item delivers 30001.
TEST(MenuCommands, MenuBarOfAScreen) {
  MenuGame g(std::string(kTree) +
             ":MENU path=\"help/\", text=\"ヘルプ(&H)\", order=1\n"
             ":MENU path=\"help/about\", text=\"情報\", order=1, command=201\n"
             ":MENU path=\"bar/\", text=\"\", order=9\n"
             ":MENU path=\"bar/file/\", text=\"ファイル(&F)\", order=1\n"
             ":MENU path=\"bar/file/open\", text=\"開く\", order=1, command=301\n"
             ":MENU path=\"bar/about\", text=\"情報(&A)\", order=2, command=302\n"
             ":SCREEN screen=0, menu=\"bar/\"\n"
             ":WAIT frames=5\n:MSGBOX text=str(sys.menucommand)\n"
             ":WAIT frames=5\n:MSGBOX text=str(sys.menucommand)\n"
             ":WAIT frames=5\n:MSGBOX text=str(sys.menucommand)\n"
             ":SCREEN screen=0, menu=\"\"\n:MSGBOX text=\"removed\"\n"
             ":SCREEN screen=0, menu=\"nothing/\"\n:MSGBOX text=\"not here\"\n");
  ASSERT_TRUE(g.start("2 menu 301\n7 menu 999\n12 sysmenu 30001\n"));
  g.frames(4);
  platform::MenuTree bar;
  const platform::WindowId w = g.engine().desktop->main_window;
  ASSERT_TRUE(g.backend().menu_bar(w, bar));
  ASSERT_EQ(bar.menus[0].size(), 2u);
  EXPECT_EQ(bar.menus[0][0].text_utf8, "ファイル(&F)");
  EXPECT_EQ(bar.menus[0][1].command, 302);
  g.frames(20);
  // 999 is on no menu: nothing arrives, 132 keeps 301.
  EXPECT_EQ(g.boxes(), (Boxes{"301", "301", "30001", "removed"}));
  EXPECT_FALSE(g.backend().menu_bar(w, bar));
  EXPECT_EQ(g.last_error(), 101250);
}

// In full screen the menu bar is no strip: the backend shows it over the top of the
// picture while the cursor touches the monitor's top edge, and hides it again below the
// bar. A popup opens at the cursor, also over a letterboxed picture (the black bars
// beside it are no reason to move it away).
TEST(MenuCommands, FullScreenMenuBarAndPopupPosition) {
  MenuGame g(std::string(kTree) +
             ":SCREEN screen=0, fullscreen=1, menu=\"file/\"\n:WAIT frames=10\n"
             ":MENUPOPUP path=\"file/\", show=1\n:WAIT frames=1000\n");
  ASSERT_TRUE(g.start("2 mouse move 200 300\n4 mouse move 200 0\n6 mouse move 200 300\n"));
  const platform::WindowId w = g.engine().desktop->main_window;
  const auto overlay = [&] {
    bool shown = false;
    const bool on = g.backend().menu_bar_overlay(w, shown);
    return std::string(on ? "overlay" : "strip") + (shown ? " shown" : "");
  };
  g.frames(2);
  ASSERT_EQ(g.engine().desktop->display.fullscreen, 1);
  EXPECT_EQ(overlay(), "overlay");
  g.frames(3);  // the cursor at the top edge
  EXPECT_EQ(overlay(), "overlay shown");
  g.frames(3);
  EXPECT_EQ(overlay(), "overlay");
  g.frames(6);
  const auto log = g.backend().popup_log();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_GT(g.engine().desktop->display.margin.width, 0);  // the picture is letterboxed
  int wx = 0, wy = 0;
  g.backend().position(w, wx, wy);
  EXPECT_EQ(log[0].x, wx + 200);
  EXPECT_EQ(log[0].y, wy + 300);
  EXPECT_EQ(g.last_error(), 0);
}

}  // namespace
}  // namespace tr
