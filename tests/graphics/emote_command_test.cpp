// Animation-player layers driven by the test animation driver (tests/plugins): ".psb"
// loads make players, EMOTE and EMOTEINFO reach them with every argument, the frame step
// feeds time and polls, the GPU scene lets a player draw into its sprite (checked on the
// headless window's picture), and players go with their layers and at shutdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "command_fixture.h"
#include "graphics/emote.h"
#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "graphics/layer.h"
#include "platform/headless/headless.h"
#include "storage/plugins.h"
#include "storage/storage.h"
#include "tests/support/pixels.h"
#include "tests/support/project_fixture.h"

namespace tr::graphics::test {
namespace {

std::string driver_bytes() {
  std::ifstream in(tr::test::bin_path("test_animation_driver.so"), std::ios::binary);
  EXPECT_TRUE(in) << tr::test::bin_path("test_animation_driver.so");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> game_files(bool with_driver = true) {
  std::map<std::string, std::string> files = {{"anim.psb", "TESTANIM 8 6"}, {"bad.psb", "not an animation"},
                                              {"plain.bmp", bmp24(2, 2, [](int, int) -> std::uint32_t { return 0x00FF00; })}};
  if (with_driver) {
    files["libemotedriver.so"] = driver_bytes();
    files["libtremote.so"] = files["libemotedriver.so"];
  }
  return files;
}

// The driver's call log since the last read (ordinal 1 of the test driver).
std::string driver_log(Engine& e, bool clear = true) {
  auto log = reinterpret_cast<const char* (*)(int)>(e.storage->plugins().animation.entry(1));
  return log ? std::string(log(clear ? 1 : 0)) : std::string("(no driver)");
}

// The lines of the log that start with one of `ordinals` (space-separated prefixes).
std::string only(const std::string& log, std::initializer_list<const char*> ordinals) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    for (const char* o : ordinals) {
      if (line.rfind(std::string(o) + " ", 0) == 0 || line == o) {
        out += line + "\n";
        break;
      }
    }
  }
  return out;
}

tr::test::GameRun run(const std::string& main, int frames, const std::map<std::string, std::string>& files,
                      const std::function<void(Engine&)>& inspect,
                      const std::function<void(Engine&, int)>& each_frame = {}) {
  std::map<std::string, std::string> all = files;
  all["main.trs"] = ":label SYSTEM_START\n" + main + ":label idle\n:WAIT frames=1\n:goto idle\n";
  tr::test::GameOptions options;
  options.config = "caption = test\nwidth = 128\nheight = 64\ndebug = off\n";
  options.frames = frames;
  options.inspect = inspect;
  options.each_frame = each_frame;
  return tr::test::run_game(all, options);
}

constexpr const char* kScene =
    ":LAYER name=\"cap/\", order=10, width=128, height=64, gputarget=1\n"
    ":LAYER name=\"a\", file=\"anim.psb\", order=1, x=10, y=20\n";

// Play moves the rectangle by the time fed to the player, stop leaves it (blue) at the
// layer's position: both seen in the headless window's picture, and in a PNG screenshot.
TEST(Emote, PlayStopAndTimeShowInTheWindow) {
  std::vector<std::uint32_t> row_during, row_after;
  float advanced = 0;
  auto row = [](Engine& e) {
    auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
    std::vector<std::uint32_t> r;
    for (int x = 0; x < 128; ++x) r.push_back(hb->pixel(e.graphics->main_window(), x, 22) & 0xFFFFFFu);
    return r;
  };
  auto first_of = [](const std::vector<std::uint32_t>& r, std::uint32_t colour) {
    for (std::size_t x = 0; x < r.size(); ++x)
      if (r[x] == colour) return static_cast<int>(x);
    return -1;
  };
  const tr::test::GameRun r = run(
      std::string(kScene) +
          ":EMOTE name=\"a\", timeline=\"move\", play=1\n:WAIT frames=12\n"
          ":EMOTE name=\"a\", timeline=\"move\", stop=1\n:LAYER name=\"a\", gpudraw=1\n",
      20, game_files(),
      [&](Engine& e) {
        row_after = row(e);
        const tr::test::TempDir temp;
        const std::string dir = temp.path().string();
        auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
        ASSERT_TRUE(hb->write_png(e.graphics->main_window(), dir + "/shot.png"));
        std::ifstream in(dir + "/shot.png", std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DecodedImage shot;
        ASSERT_EQ(decode_image({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}, ImageType::Png, shot),
                  ImageFailure::None);
        // Stopped: the blue rectangle at (10, 20), 8 x 6, nothing around it.
        EXPECT_EQ(tr::test::argb(shot.pixels, 10, 20), 0xFF0000FFu);
        EXPECT_EQ(tr::test::argb(shot.pixels, 17, 25), 0xFF0000FFu);
        EXPECT_NE(tr::test::argb(shot.pixels, 18, 25), 0xFF0000FFu);
        EXPECT_NE(tr::test::argb(shot.pixels, 10, 26), 0xFF0000FFu);
      },
      [&](Engine& e, int frame) {
        if (frame != 8) return;
        row_during = row(e);
        // Every frame of time the player was given while "move" played.
        std::istringstream log(driver_log(e, false));
        std::string line;
        while (std::getline(log, line))
          if (line.rfind("254 ", 0) == 0) advanced += std::stof(line.substr(4));
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  // While playing: red, moved right by the whole frames fed before the last drawing
  // (at least a few frames of 1/60 s have passed by frame 8).
  const int red = first_of(row_during, 0xFF0000u);
  ASSERT_GE(red, 11);
  EXPECT_LE(red, 10 + static_cast<int>(advanced));
  EXPECT_EQ(first_of(row_during, 0x0000FFu), -1);
  EXPECT_EQ(first_of(row_after, 0x0000FFu), 10);
  EXPECT_EQ(first_of(row_after, 0xFF0000u), -1);
}

// What each EMOTE argument sends, in the order the command sends them.
TEST(Emote, ArgumentsReachTheDriver) {
  struct Case {
    const char* what;
    const char* script;
    std::initializer_list<const char*> ordinals;
    const char* sent;
  };
  const Case cases[] = {
      {"settings clamp to 0..1", ":EMOTE name=\"a\", setting1=512, setting2=-5, setting3=128\n", {"214", "216", "218"},
       "214 1\n218 0\n216 0.5\n"},
      {"flag and switch", ":EMOTE name=\"a\", flag=7, switch=0\n", {"208", "212"}, "208 1\n212 0\n"},
      {"variables text", ":EMOTE name=\"a\", vars=\"a￡1500￡b￡-250￡\"\n", {"233"}, "233 a 1.5 0\n233 b -0.25 0\n"},
      {"unclosed value dropped", ":EMOTE name=\"a\", vars=\"a￡1500\"\n", {"233"}, ""},
      {"blended play over 500 ms", ":EMOTE name=\"a\", timeline=\"t\", play=2, time=500\n", {"245", "248", "251"},
       "245 t 3\n248 t 0 30\n248 t 1 30\n"},
      {"blended play replaces the old one", ":EMOTE name=\"a\", timeline=\"t\", play=2\n:EMOTE name=\"a\", timeline=\"u\", play=2, ratio=50\n",
       {"245", "248", "251"}, "245 t 3\n248 t 0 0\n248 t 1 0\n251 t 0\n245 u 3\n248 u 0 0\n248 u 0.5 0\n"},
      {"main play, then play another", ":EMOTE name=\"a\", timeline=\"move\", play=1\n:EMOTE name=\"a\", timeline=\"blink\", play=1\n",
       {"245", "247"}, "245 move 1\n247 move\n245 blink 1\n"},
      {"blended stop", ":EMOTE name=\"a\", timeline=\"t\", stop=2, time=1000\n", {"251"}, "251 t 60\n"},
      {"transform defaults", ":EMOTE name=\"a\", transform=1, t1=3\n:EMOTE name=\"a\", transform=0\n", {"235", "236"},
       "235 3 1 1 1 1\n236\n"},
      {"reset", ":EMOTE name=\"a\", reset=1\n:EMOTE name=\"a\", reset=2\n", {"253"}, "253\n"},
      {"variable arrays", ":text n[3]\n:float v[2]\n:n[0] = \"x\"\n:n[1] = \"y\"\n:v[0] = 0.5\n:v[1] = 2.0\n"
                          ":EMOTE name=\"a\", names=n, values=v, count=5, time=100\n:EMOTE name=\"a\", names=n, values=v, count=1\n",
       {"233"}, "233 x 0.5 6\n233 y 2 6\n233 x 0.5 0\n"},
      {"flag to every player without a layer", ":LAYER name=\"b\", file=\"anim.psb\", order=2\n:EMOTE flag=0\n", {"208"},
       "208 0\n208 0\n"},
      {"missing layer does nothing", ":EMOTE name=\"none\", flag=1, setting1=10\n", {"208", "214"}, ""},
  };
  // One run: case k runs in frame k on a freshly loaded player (the reload releases the
  // previous one), and its calls are read from the log after that frame.
  std::string script;
  for (const Case& k : cases) script += std::string(":LAYER name=\"a\", file=\"anim.psb\", order=1\n") + k.script + ":WAIT frames=1\n";
  std::vector<std::string> sent(std::size(cases));
  const tr::test::GameRun r = run(script, static_cast<int>(std::size(cases)), game_files(), {}, [&](Engine& e, int frame) {
    if (frame < static_cast<int>(std::size(cases))) sent[static_cast<std::size_t>(frame)] = only(driver_log(e), cases[frame].ordinals);
  });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(sent[k], cases[k].sent) << cases[k].what;
}

TEST(Emote, InfoSelectors) {
  const tr::test::GameRun r = run(
      ":int v\n:text t\n:LAYER name=\"a\", file=\"anim.psb\", order=1\n:LAYER name=\"p\", file=\"plain.bmp\", order=2\n"
      ":EMOTEINFO name=\"a\", result=v, ready=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", result=v, playing=1\n:MSGBOX text=str(v)\n"
      ":EMOTE name=\"a\", timeline=\"blink\", play=1\n"
      ":EMOTEINFO name=\"a\", result=v, playing=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", timeline=\"move\", result=v, playing=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", timeline=\"move\", result=v, exists=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", timeline=\"nope\", result=v, exists=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", result=v, exists=1\n:MSGBOX text=str(v)\n"
      ":EMOTE name=\"a\", vars=\"a￡1500￡b￡-250￡\"\n"
      ":EMOTEINFO name=\"a\", result=t, variables=1\n:MSGBOX text=t\n"
      ":EMOTEINFO name=\"p\", result=v, ready=1\n:MSGBOX text=str(v)\n"
      ":t = \"x\"\n:EMOTEINFO name=\"p\", result=t, variables=1\n:MSGBOX text=\"[\" + t + \"]\"\n"
      ":v = 9\n:EMOTEINFO name=\"nothing\", result=v, ready=1\n:MSGBOX text=str(v)\n"
      ":EMOTEINFO name=\"a\", result=v\n:MSGBOX text=str(v)\n",
      1, game_files(), {});
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "1|0|1|0|1|0|0|a￡1500￡b￡-250￡|0|[]|9|9");
}

// Players come from ".psb" loads only while a driver is bound; failures of creation show
// their messages and fail the load; deleting the layer, a plain image and shutdown
// release players, and shutdown releases the driver.
TEST(Emote, PlayersAreMadeAndReleased) {
  std::string log;
  const tr::test::GameRun r = run(
      ":LAYER name=\"a\", file=\"anim.psb\", order=1\n:LAYER name=\"b\", file=\"anim.psb\", order=2\n"
      ":LAYER name=\"c\", file=\"anim.psb\", order=3\n"
      ":LAYERDEL name=\"a\"\n:LAYER name=\"b\", file=\"plain.bmp\"\n",
      1, game_files(), [&](Engine& e) {
        Graphics& g = *e.graphics;
        ASSERT_NE(g.players, nullptr);
        EXPECT_EQ(find_layer(g, "W0/b", 0)->layer->gpu.player, nullptr);
        EXPECT_EQ(find_layer(g, "W0/b", 0)->layer->gpu.kind, 0);
        Layer& c = *find_layer(g, "W0/c", 0)->layer;
        EXPECT_NE(c.gpu.player, nullptr);
        EXPECT_EQ(c.gpu.kind, 2);
        EXPECT_EQ(player_slot(g, c), 2);
        EXPECT_EQ(std::count_if(g.players->slots.begin(), g.players->slots.end(), [](Layer* l) { return l != nullptr; }), 1);
        log = only(driver_log(e), {"2", "3", "119", "205", "202"});
        release_all_players(g);
        EXPECT_EQ(only(driver_log(e), {"202", "102"}), "202\n102\n");
        EXPECT_EQ(c.gpu.player, nullptr);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(log, "2 1\n3 12\n119\n205\n3 12\n119\n205\n3 12\n119\n205\n202\n202\n");

  // A file the driver makes no player of: both messages, and the load fails (fatal).
  const tr::test::GameRun bad = run(":LAYER name=\"a\", file=\"bad.psb\", order=1\n", 1, game_files(), {});
  ASSERT_TRUE(bad.compiled);
  EXPECT_TRUE(bad.quit);
  EXPECT_EQ(bad.joined(), "EmotePlayer読み込みに失敗しました.|E-mote 読込に失敗しました. = bad.psb");
}

// The table has 128 slots: a 129th player is refused (and stays with its layer until the
// layer lets it go); a layer with a player cannot get a second one.
TEST(Emote, TableHolds128Players) {
  const tr::test::GameRun r = run("", 1, game_files(), [](Engine& e) {
    Graphics& g = *e.graphics;
    const std::uint8_t bytes[] = {'T', 'E', 'S', 'T', 'A', 'N', 'I', 'M'};
    std::vector<std::unique_ptr<Layer>> layers;
    for (int i = 0; i < kPlayerSlots + 1; ++i) {
      layers.push_back(std::make_unique<Layer>());
      const std::unique_ptr<AnimationTarget> t = animation_target(g, *layers.back());
      ASSERT_NE(t, nullptr);
      const PlayerCreation want = i < kPlayerSlots ? PlayerCreation::Created : PlayerCreation::TableFull;
      EXPECT_EQ(t->create_player(bytes), want) << i;
      if (i == 0) {
        EXPECT_EQ(t->create_player(bytes), PlayerCreation::AlreadyHasPlayer);
      }
    }
    EXPECT_NE(layers.back()->gpu.player, nullptr);
    EXPECT_EQ(player_slot(g, *layers.back()), -1);
    for (auto& l : layers) release_player(g, *l);
    EXPECT_EQ(std::count(g.players->slots.begin(), g.players->slots.end(), nullptr), kPlayerSlots);
  });
  ASSERT_TRUE(r.compiled) << r.compile_output;
}

// Across a device reset: variables come back to a thousandth, a kept timeline that still
// played is played again, one that had stopped is not; settings and flag are sent again.
TEST(Emote, StateCapturedAndRestoredAcrossAReset) {
  const tr::test::GameRun r = run(
      ":LAYER name=\"a\", file=\"anim.psb\", order=1\n"
      ":EMOTE name=\"a\", timeline=\"move\", play=1\n:EMOTE name=\"a\", timeline=\"t\", play=2, ratio=40\n"
      ":EMOTE name=\"a\", vars=\"a￡1234￡b￡-7￡\", setting2=64, flag=1\n",
      1, game_files(), [](Engine& e) {
        Graphics& g = *e.graphics;
        Layer& a = *find_layer(g, "W0/a", 0)->layer;
        driver_log(e);
        capture_player_state(g);
        EXPECT_EQ(a.gpu.player, nullptr);
        EXPECT_EQ(only(driver_log(e), {"202", "102"}), "202\n102\n");
        // What reloading the ".psb" file does, then the restore.
        const std::unique_ptr<AnimationTarget> t = animation_target(g, a);
        const std::uint8_t bytes[] = {'T', 'E', 'S', 'T', 'A', 'N', 'I', 'M'};
        t->register_file(bytes, 128);
        ASSERT_EQ(t->create_player(bytes), PlayerCreation::Created);
        t->start_player();
        driver_log(e);
        restore_player_state(g, a);
        EXPECT_EQ(driver_log(e), "214 0\n218 0.25\n216 0\n208 1\n233 a 1.234 0\n233 b -0.007 0\n245 move 1\n");
        restore_player_state(g, a);  // restored once: only settings and flag again
        EXPECT_EQ(driver_log(e), "214 0\n218 0.25\n216 0\n208 1\n");
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// Drawing a player: background colour, offset, zoom and angle, the target with the origin
// at the layer's position less the offset values, then the render; the colour filter the
// driver runs applies the layer's saturation (0: grey).
TEST(Emote, DrawingSendsTheLayersPropertiesAndFiltersColour) {
  std::string drawn;
  const tr::test::GameRun r = run(
      std::string(kScene) +
          ":LAYER name=\"a\", offsetp=400, offsetq=200, bgcolor=1056816, rotz=9000, zoomx=5000, saturation=0\n"
          ":WAIT frames=1\n:LAYER name=\"a\", gpudraw=1\n",
      3, game_files(),
      [&](Engine& e) {
        auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
        // Blue (0, 0, 255) at saturation 0 becomes its grey, (0 + 0 + 255) / 3 = 85.
        EXPECT_EQ(hb->pixel(e.graphics->main_window(), 8, 19) & 0xFFFFFFu, 0x555555u);
      },
      [&](Engine& e, int frame) {
        const std::string log = driver_log(e);
        if (frame == 1) drawn = only(log, {"226", "220", "222", "224", "121", "256"});
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(drawn, "226 102030FF\n220 -2 1\n222 0.5\n224 -1.5708\n121 128x64 8,19\n256\n");
}

// Moving a player to another layer (the image command does): the slot, the handle and the
// kept state go with it; the old layer is a plain sprite again; commands reach it there.
TEST(Emote, PlayerMovesToAnotherLayer) {
  const tr::test::GameRun r = run(
      ":LAYER name=\"a\", file=\"anim.psb\", order=1\n:LAYER name=\"b\", file=\"anim.psb\", order=2\n"
      ":LAYER name=\"c\", file=\"plain.bmp\", order=3\n:EMOTE name=\"a\", timeline=\"move\", play=1, setting1=128\n",
      1, game_files(), [](Engine& e) {
        Graphics& g = *e.graphics;
        LayerNode& a = *find_layer(g, "W0/a", 0);
        LayerNode& b = *find_layer(g, "W0/b", 0);
        LayerNode& c = *find_layer(g, "W0/c", 0);
        void* player = a.layer->gpu.player;
        const int slot = player_slot(g, *a.layer);
        driver_log(e);
        move_animation_player(g, a, c);
        EXPECT_EQ(c.layer->gpu.player, player);
        EXPECT_EQ(c.layer->gpu.kind, 2);
        EXPECT_EQ(player_slot(g, *c.layer), slot);
        EXPECT_EQ(c.layer->animation.main_timeline, "move");
        EXPECT_EQ(c.layer->animation.settings[0], 0.5f);
        EXPECT_EQ(a.layer->gpu.player, nullptr);
        EXPECT_EQ(a.layer->gpu.kind, 1);
        EXPECT_EQ(player_slot(g, *a.layer), -1);
        // Onto a layer that has a player: that one is released first.
        move_animation_player(g, c, b);
        EXPECT_EQ(only(driver_log(e), {"202"}), "202\n");
        EXPECT_EQ(b.layer->gpu.player, player);
        // Nothing to move: nothing happens.
        move_animation_player(g, a, c);
        EXPECT_EQ(c.layer->gpu.player, nullptr);
        EXPECT_EQ(driver_log(e), "");
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
}

// Without a driver ".psb" layers keep their 2 x 2 placeholder and the commands do nothing
// beyond their checks: EMOTEINFO stores 0.
TEST(Emote, WithoutADriverNothingPlays) {
  const tr::test::GameRun r = run(
      ":int v\n:LAYER name=\"a\", file=\"anim.psb\", order=1\n"
      ":EMOTE name=\"a\", timeline=\"move\", play=1, flag=1\n"
      ":v = 5\n:EMOTEINFO name=\"a\", result=v, ready=1\n:MSGBOX text=str(v)\n",
      2, game_files(false), [](Engine& e) {
        EXPECT_FALSE(e.graphics->animation_driver_loaded);
        const Layer& a = *find_layer(*e.graphics, "W0/a", 0)->layer;
        EXPECT_EQ(a.width, 2);
        EXPECT_EQ(a.gpu.player, nullptr);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "0");
}

}  // namespace
}  // namespace tr::graphics::test
