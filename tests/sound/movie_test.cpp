// Movies: the rectangle arithmetic, the file-type probe, and MOVIE, MOVIESTOP and
// MOVIEINFO in scripts compiled by trcom on the headless engine, playing movies the tests
// write themselves through libmpv (null audio, software rendering into a buffer). mpv
// plays on real time: the movies are a few frames long and a run waits for their end by
// polling with a generous bound, never by timing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/display.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "sound/movie.h"
#include "tests/support/movie_builders.h"
#include "tests/support/run_game.h"

namespace tr::sound {
namespace {

using tr::test::GameOptions;
using tr::test::GameRun;

const test::Rgb kRed{230, 20, 20};

std::map<std::string, std::string> movie_files() {
  return {
      {"clip.y4m", test::make_y4m(32, 24, 25, 5, kRed)},          // 0.2 s
      {"long.y4m", test::make_y4m(32, 24, 5, 100, kRed)},         // 20 s: still playing
      {"mpeg1.mpg", test::make_mpeg_pack(0x21)},
      {"mpeg2.mpg", test::make_mpeg_pack(0x44)},
      {"dull.mpg", test::make_mpeg_pack(0x10)},
      {"short.mpg", std::string("\x00\x00\x01", 3)},
      {"notes.txt", "just some words\n"},
      {"broken.y4m", "YUV4MPEG2 W3"},                             // header cut off
      {"garbage.avi", std::string(4096, '\x7f')},
  };
}

GameRun run(const std::string& body, GameOptions options = {}) {
  std::map<std::string, std::string> files = movie_files();
  files["main.trs"] = ":int v\n:label SYSTEM_START\n" + body + ":END\n";
  return tr::test::run_game(files, options);
}

// Runs frames until the script ends, giving mpv real time between them; the bound only
// stops a run that would never end.
GameOptions until_done(int frames = 20000) {
  GameOptions o;
  o.frames = frames;
  o.each_frame = [](Engine&, int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  return o;
}

platform::HeadlessBackend* headless(Engine& e) { return dynamic_cast<platform::HeadlessBackend*>(e.backend.get()); }

// The window pixel showing logical point (x, y) of screen 0, by the window's own margins
// and displayed size (the headless window need not be the logical size).
std::uint32_t shown_at(Engine& e, int x, int y) {
  const desktop::DisplayState& d = e.desktop->display;
  const int wx = d.margin.width + x * d.displayed.width / 640, wy = d.margin.height + y * d.displayed.height / 480;
  return headless(e)->pixel(e.desktop->main_window, wx, wy);
}

// --- The rectangle on the window ----------------------------------------------------

TEST(MovieRect, MapsThroughMarginsAndDisplayedSizeForEachPlayerAndScaleMode) {
  // A 640 x 480 logical screen in a 1000 x 600 window: fit shows 800 x 600 with 100 at
  // each side, cover shows 1000 x 750 cut by 75 at the top and bottom.
  struct Case {
    MoviePlayerKind player;
    std::uint8_t mode;
    MovieRect logical, expected;
  };
  const Case cases[] = {
      {MoviePlayerKind::DirectShow, desktop::kScaleFit, {0, 0, 640, 480}, {100, 0, 800, 600}},
      {MoviePlayerKind::DirectShow, desktop::kScaleFit, {64, 48, 320, 240}, {180, 60, 400, 300}},
      {MoviePlayerKind::DirectShow, desktop::kScaleCover, {0, 0, 640, 480}, {0, -75, 1000, 750}},
      {MoviePlayerKind::DirectShow, desktop::kScaleCover, {64, 48, 320, 240}, {100, 0, 500, 375}},
      // The MCI player keeps the whole logical picture visible in cover mode.
      {MoviePlayerKind::Mci, desktop::kScaleCover, {0, 0, 640, 480}, {100, 0, 800, 600}},
      {MoviePlayerKind::Mci, desktop::kScaleCover, {64, 48, 320, 240}, {180, 60, 400, 300}},
      {MoviePlayerKind::Mci, desktop::kScaleFit, {64, 48, 320, 240}, {180, 60, 400, 300}},
  };
  const desktop::Extent logical{640, 480}, target{1000, 600}, monitor{1920, 1080};
  for (const Case& c : cases) {
    const desktop::Extent shown = desktop::displayed_size(c.mode, false, logical, target, logical, monitor);
    const desktop::Extent margin = desktop::margins(target, shown);
    MovieWindowFacts f;
    f.logical_width = logical.width;
    f.logical_height = logical.height;
    f.displayed_width = shown.width;
    f.displayed_height = shown.height;
    f.margin_left = margin.width;
    f.margin_top = margin.height;
    f.target_width = target.width;
    f.target_height = target.height;
    f.scale_mode = c.mode;
    const MovieRect r = movie_window_rect(c.player, f, c.logical);
    EXPECT_EQ(r, c.expected) << "player " << int(c.player) << " mode " << int(c.mode) << " -> " << r.x << ","
                             << r.y << " " << r.width << "x" << r.height;
  }
}

TEST(MovieRect, AZeroLogicalSizeLeavesTheRectangleUnscaled) {
  MovieWindowFacts f;
  f.margin_left = 3;
  f.margin_top = 4;
  EXPECT_EQ(movie_window_rect(MoviePlayerKind::DirectShow, f, {1, 2, 30, 40}), (MovieRect{4, 6, 30, 40}));
}

TEST(MovieName, LowersAsciiTurnsSlashesAndLeavesDoubleByteCharactersAlone) {
  // "\x83\x41" is a katakana whose second byte is 'A'; "\x95\x5c" has a backslash byte.
  EXPECT_EQ(normalise_movie_name("Movie/OP.MPG"), "movie\\op.mpg");
  EXPECT_EQ(normalise_movie_name("\x83\x41/X\x95\x5c.Y4M"), "\x83\x41\\x\x95\x5c.y4m");
}

// --- Commands ----------------------------------------------------------------------

TEST(MovieCommands, InfoSixProbesTheFileType) {
  const GameRun r = run(
      ":MOVIEINFO type=\"mpeg1.mpg\", result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO type=\"MPEG2.MPG\", result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO type=\"dull.mpg\", result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO type=\"short.mpg\", result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO type=\"notes.txt\", result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO type=\"missing.mpg\", result=v\n:MSGBOX text=str(v)\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "1|2|255|255|255|0");
  EXPECT_EQ(r.reports, 0);
}

TEST(MovieCommands, RectangleOperatorsAndTheResetWhenAFileIsNamed) {
  const GameRun r = run(
      ":MOVIE file=\"clip.y4m\", x=10, y=20, width=100, height=50\n"
      ":MOVIE x+=5, y-=4, width*=2, height/=5\n"
      ":MOVIEINFO x=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO y=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO width=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO height=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIE height/=0\n:MOVIEINFO height=1, result=v\n:MSGBOX text=str(v)\n"
      // A new file: what this command did not give starts over.
      ":MOVIE file=\"clip.y4m\", width=30\n"
      ":MOVIEINFO x=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO y=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO width=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO height=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "15|16|200|10|10|0|0|30|480|0");
  EXPECT_EQ(r.reports, 0);
}

TEST(MovieCommands, VolumeIsKeptAndMoviestopResetsItAndForgetsTheFile) {
  const GameRun r = run(
      ":MOVIEINFO volume=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIE file=\"clip.y4m\", volume=100\n:MOVIEINFO volume=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIESTOP\n:MOVIEINFO volume=1, result=v\n:MSGBOX text=str(v)\n"
      // The file is gone: playing now has no name.
      ":MOVIE play=1\n:MSGBOX text=\"after\"\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "256|100|256|after");
  EXPECT_EQ(r.last_error, 101510);
}

TEST(MovieCommands, AFileThatCannotBeOpenedReports104060) {
  const GameRun r = run(":MOVIE file=\"nowhere.y4m\", play=1\n:MSGBOX text=\"after\"\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 104060);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("nowhere.y4m"), std::string::npos) << r.errors[0];
}

// --- Playback ----------------------------------------------------------------------

TEST(MoviePlayback, PlaysOverTheWholeLogicalScreenWithoutARectangle) {
  GameOptions o;
  o.frames = 3;
  std::uint32_t corner = 0, far_corner = 0;
  bool in_window = false;
  o.inspect = [&](Engine& e) {
    in_window = movie_in_window(e);
    corner = shown_at(e, 0, 0);
    far_corner = shown_at(e, 639, 479);
  };
  const GameRun r = run(
      ":MOVIE file=\"long.y4m\", play=1\n"
      ":MOVIEINFO x=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO y=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO width=1, result=v\n:MSGBOX text=str(v)\n:MOVIEINFO height=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n:WAIT frames=100\n",
      o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "0|0|640|480|1");
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_TRUE(in_window);
  for (std::uint32_t p : {corner, far_corner}) {
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), kRed.r, 8) << std::hex << p;
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), kRed.g, 8) << std::hex << p;
    EXPECT_NEAR(static_cast<int>(p & 0xFF), kRed.b, 8) << std::hex << p;
  }
}

TEST(MoviePlayback, TheMovieCoversOnlyItsRectangle) {
  GameOptions o;
  o.frames = 3;
  std::map<std::pair<int, int>, std::uint32_t> px;
  o.inspect = [&](Engine& e) {
    for (auto [x, y] : {std::pair{100, 50}, {299, 149}, {99, 50}, {300, 100}, {150, 49}, {150, 150}}) {
      px[{x, y}] = shown_at(e, x, y) & 0xFFFFFF;
    }
  };
  const GameRun r = run(":MOVIE file=\"long.y4m\", x=100, y=50, width=200, height=100, play=1\n:WAIT frames=100\n", o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
  for (auto [at, p] : px) {
    const bool inside = at.first >= 100 && at.first < 300 && at.second >= 50 && at.second < 150;
    EXPECT_EQ(((p >> 16) & 0xFF) > 150, inside) << at.first << "," << at.second << " " << std::hex << p;
  }
}

TEST(MoviePlayback, PlayZeroStopsButKeepsTheFile) {
  GameOptions o;
  o.frames = 3;
  const GameRun r = run(
      ":MOVIE file=\"long.y4m\", play=1\n"
      ":MOVIE play=0\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIE play=1\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIE play=2\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n"
      ":MOVIESTOP\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n",
      o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "0|1|1|0");
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
}

TEST(MoviePlayback, TheEndOfAShortMovieClearsThePlayingFlag) {
  bool ended_in_time = false;
  GameOptions o = until_done();
  o.inspect = [&](Engine& e) { ended_in_time = !movie_in_window(e); };
  const GameRun r = run(
      ":MOVIE file=\"clip.y4m\", play=1\n"
      ":MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n"
      ":while v\n:WAIT frames=1\n:MOVIEINFO playing=1, result=v\n:end\n"
      ":MSGBOX text=\"ended\"\n",
      o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "1|ended");
  EXPECT_EQ(r.reports, 0) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_TRUE(ended_in_time);
}

TEST(MoviePlayback, DamagedFilesReport101520AndTheGameGoesOn) {
  for (const char* name : {"broken.y4m", "garbage.avi", "notes.txt"}) {
    // The script goes on after the report: the message box after the command shows.
    const GameRun r = run(std::string(":MOVIE file=\"") + name +
                          "\", play=1\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, 101520) << name;
    EXPECT_EQ(r.reports, 1) << name;
    EXPECT_EQ(r.joined(), "0") << name;
  }
}

TEST(MoviePlayback, TheMciPlayerSetsPlayingEvenWhenTheOpenFails) {
  GameOptions o;
  o.frames = 3;
  o.after_startup = [](Engine& e) { e.settings.movie_player = savedata::MoviePlayer::Mci; };
  bool in_window = true;
  o.inspect = [&](Engine& e) { in_window = movie_in_window(e); };
  const GameRun r = run(":MOVIE file=\"garbage.avi\", play=1\n:MOVIEINFO playing=1, result=v\n:MSGBOX text=str(v)\n", o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "1");
  // Nothing plays, so nothing covers the layers.
  EXPECT_FALSE(in_window);
}

}  // namespace
}  // namespace tr::sound
