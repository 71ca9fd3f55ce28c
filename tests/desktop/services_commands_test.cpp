// The clipboard, registry, Flash and NOP commands through scripts compiled by trcom on
// the headless engine, and what CLIPGET keeps of a clipboard text.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/services.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "platform/registry.h"
#include "tests/support/project_fixture.h"
#include "tests/support/run_game.h"

namespace tr::desktop {
namespace {

using test::GameOptions;
using test::GameRun;

GameRun run(const std::string& body, GameOptions options = {}) {
  return test::run_game({{"main.trs", ":label SYSTEM_START\n" + body}}, options);
}

platform::Backend& backend(Engine& e) { return *e.backend; }

// ---- CLIPGET's filter ----

TEST(ClipboardFilter, KeepsPrintableBytesAndWholeCharacters) {
  const std::string kanji = sjis::cp932("漢");  // lead byte 0x8A, trail byte 0xBF
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"line breaks and tabs go", "a\r\nb\tc\x1f" "d", "abcd"},
      {"a double-byte character is copied whole", "x" + kanji + "y", "x" + kanji + "y"},
      {"a trail byte below 128 is not mistaken for a control", sjis::cp932("ソ"), sjis::cp932("ソ")},
      {"a lead byte without its trail byte is dropped", "ab" + kanji.substr(0, 1), "ab"},
      {"DEL and high single bytes stay", "\x7f\xa1", "\x7f\xa1"},
      {"exactly the limit", std::string(1024, 'a'), std::string(1024, 'a')},
      {"beyond the limit is cut", std::string(1500, 'b'), std::string(1024, 'b')},
      {"controls do not count towards the limit", std::string(10, '\n') + std::string(1024, 'c'),
       std::string(1024, 'c')},
      {"a character crossing the limit is left out whole", std::string(1023, 'd') + kanji, std::string(1023, 'd')},
      {"a character ending at the limit is kept", std::string(1022, 'e') + kanji, std::string(1022, 'e') + kanji},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(filter_clipboard_text(c.in), c.out);
  }
}

// ---- CLIPSET / CLIPGET ----

// Japanese text goes out as UTF-8 and comes back as the same CP932 text.
TEST(ClipboardCommands, RoundTripOfDoubleByteText) {
  std::optional<std::string> outside;
  GameOptions o;
  o.inspect = [&](Engine& e) { outside = backend(e).clipboard_text(); };
  const GameRun r = run(
      ":text t = \"x\"\n:CLIPSET set=1, text=\"日本語のテキスト abc\"\n:CLIPGET get=1, result=t\n"
      ":MSGBOX text=t\n:END\n",
      o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "日本語のテキスト abc");
  EXPECT_EQ(outside, "日本語のテキスト abc");
  EXPECT_EQ(r.reports, 0);
}

// What another program put on the clipboard: line breaks vanish, a character CP932 has
// not becomes "?", and the text is cut at 1024 bytes.
TEST(ClipboardCommands, TextFromOutsideIsFiltered) {
  struct Case {
    const char* what;
    std::string clipboard, shown;
  } cases[] = {
      {"line breaks", "一行目\r\n二行目\n", "一行目二行目"},
      {"a character CP932 cannot hold", "a\xf0\x9f\x98\x80" "b", "a?b"},
      {"a long text", std::string(2000, 'z'), std::string(1024, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameOptions o;
    o.after_startup = [&](Engine& e) { backend(e).set_clipboard_text(c.clipboard); };
    const GameRun r = run(":text t\n:CLIPGET get=1, result=t\n:MSGBOX text=t\n:END\n", o);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.joined(), c.shown);
  }
}

// CLIPSET needs both arguments; CLIPGET without its first argument does nothing, and on an
// empty clipboard leaves the variable alone and reports nothing (the task goes on in its
// next pass).
TEST(ClipboardCommands, MissingArgumentsAndAnEmptyClipboard) {
  {
    std::optional<std::string> outside;
    GameOptions o;
    o.inspect = [&](Engine& e) { outside = backend(e).clipboard_text(); };
    const GameRun r = run(":CLIPSET text=\"a\"\n:MSGBOX text=\"after\"\n:END\n", o);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.joined(), "after");
    EXPECT_EQ(outside, std::nullopt);
  }
  {
    GameOptions o;
    o.after_startup = [&](Engine& e) { backend(e).set_clipboard_text("kept"); };
    const GameRun r = run(":text t = \"v\"\n:CLIPGET result=t\n:MSGBOX text=t\n:END\n", o);
    EXPECT_EQ(r.joined(), "v");
  }
  {
    GameOptions o;
    o.frames = 3;
    const GameRun r = run(":text t = \"v\"\n:CLIPGET get=1, result=t\n:MSGBOX text=t\n:END\n", o);
    EXPECT_EQ(r.joined(), "v");
    EXPECT_EQ(r.reports, 0);
  }
}

// ---- REGREAD ----

class RegistryRead : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    ASSERT_TRUE(platform::registry_write("HKEY_CURRENT_USER\\Software\\Tavren\\Test", "Dir", "/games/テスト/"));
    ASSERT_TRUE(platform::registry_write("HKEY_LOCAL_MACHINE\\Software\\Tavren", "Long", std::string(1023, 'L')));
    ASSERT_TRUE(platform::registry_write("HKEY_LOCAL_MACHINE\\Software\\Tavren", "TooLong", std::string(1024, 'L')));
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  test::TempDir dir_{"tr_registry"};
  std::optional<std::string> old_;
};

TEST_F(RegistryRead, PresentAbsentAndUnrootedValues) {
  struct Case {
    const char* what;
    const char* declaration;  // the receiving variable, declared with a start value
    const char* key;          // as written in the script (backslashes escaped)
    const char* value;
    const char* shown;
  } cases[] = {
      {"a present value", ":text v = \"x\"", "HKEY_CURRENT_USER\\\\Software\\\\Tavren\\\\Test", "Dir",
       "/games/テスト/"},
      {"forward slashes name the same key", ":text v = \"x\"", "HKEY_CURRENT_USER/Software/Tavren/Test", "Dir",
       "/games/テスト/"},
      {"an absent value empties a text", ":text v = \"x\"", "HKEY_CURRENT_USER\\\\Software\\\\Tavren\\\\Test",
       "Nothing", ""},
      {"an absent key zeroes a number", ":int v = 5", "HKEY_CURRENT_USER\\\\Software\\\\None", "Dir", "0"},
      {"a present value leaves a number alone", ":int v = 5", "HKEY_CURRENT_USER\\\\Software\\\\Tavren\\\\Test",
       "Dir", "5"},
      {"an unknown root key does nothing", ":text v = \"x\"", "HKEY_NOWHERE\\\\Software\\\\Tavren\\\\Test", "Dir",
       "x"},
      {"a root key alone is a key without that value", ":text v = \"x\"", "HKEY_CURRENT_USER\\\\", "Dir", ""},
      {"1023 bytes fit the buffer", ":text v = \"x\"", "HKEY_LOCAL_MACHINE\\\\Software\\\\Tavren", "Long",
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"},
      {"1024 bytes do not", ":text v = \"x\"", "HKEY_LOCAL_MACHINE\\\\Software\\\\Tavren", "TooLong", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool text = std::string(c.declaration).find(":text") == 0;
    const std::string show = text ? ":MSGBOX text=v\n" : ":MSGBOX text=str(v)\n";
    const GameRun r = run(std::string(c.declaration) + "\n:REGREAD key=\"" + c.key + "\", value=\"" + c.value +
                          "\", result=v\n" + show + ":END\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    ASSERT_EQ(r.texts.size(), 1u);
    if (std::string(c.value) == "Long") {
      EXPECT_EQ(r.texts[0], std::string(1023, 'L'));
    } else {
      EXPECT_EQ(r.texts[0], c.shown);
    }
    EXPECT_EQ(r.reports, 0);
  }
}

// Without a receiving variable nothing happens, and the next line runs.
TEST_F(RegistryRead, WithoutAVariableNothingHappens) {
  const GameRun r = run(":REGREAD key=\"HKEY_CURRENT_USER\\\\Software\\\\Tavren\\\\Test\", value=\"Dir\"\n"
                        ":MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "after");
}

// ---- FLASH, FLASHSTOP, FLASHINFO ----

// A movie that exists: its name and rectangle are kept, playing reports the missing host
// library and leaves the window closed, so FLASHINFO reads "not open".
TEST(FlashCommands, PlayingTakesTheMissingPlayerPath) {
  GameOptions o;
  FlashState seen;
  o.inspect = [&](Engine& e) { seen = services_of(e).flash; };
  const GameRun r = test::run_game(
      {{"main.trs", ":label SYSTEM_START\n:int n\n"
                    ":FLASH x=2\n:FLASH file=\"Movies/Intro.SWF\", play=1, x*=5, y=20, width=5, number=7\n"
                    ":FLASHINFO playing=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO x=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO width=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO height=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO number=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO frames=1, result=n\n:MSGBOX text=str(n)\n"
                    ":FLASHINFO variable=1, result=n\n:MSGBOX text=str(n)\n"
                    ":END\n"},
       {"movies/intro.swf", "FWS"}},
      o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  // x is applied with its operator to the kept value; a new movie resets only what was
  // not given (the height to the logical screen's).
  EXPECT_EQ(r.joined(), "ATL.DLLが見つかりませんでした。|0|10|5|480|0|0|0");
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(seen.file, "movies\\intro.swf");
  EXPECT_FALSE(seen.open);
}

// A missing movie is error 104060 with the normalised name; the rectangle arguments still
// applied. FLASHSTOP forgets the name; a text variable reads the empty text for the
// numbers of a closed movie.
TEST(FlashCommands, MissingMovieAndStop) {
  {
    const GameRun r = run(":FLASH file=\"NoSuch.swf\", play=1\n:MSGBOX text=\"after\"\n:END\n");
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, 104060);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find("[nosuch.swf]"), std::string::npos) << r.errors[0];
  }
  {
    GameOptions o;
    FlashState seen;
    o.inspect = [&](Engine& e) { seen = services_of(e).flash; };
    const GameRun r = test::run_game(
        {{"main.trs", ":label SYSTEM_START\n:text t = \"x\"\n:FLASH file=\"a.swf\", x=3\n:FLASHSTOP\n"
                      ":FLASHINFO frame=1, result=t\n:MSGBOX text=\"[\" + t + \"]\"\n:END\n"},
         {"a.swf", "FWS"}},
        o);
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.joined(), "[]");
    EXPECT_EQ(seen.file, "");
    EXPECT_EQ(seen.x, 3);
    EXPECT_EQ(r.reports, 0);
  }
}

// ---- Dropped files ----

// A dropped folder ends in one backslash however the desktop wrote it; files and names
// that do not exist are kept as given.
TEST(DroppedFiles, FoldersEndInOneBackslash) {
  test::TempDir dir("tr_drop_services");
  std::filesystem::create_directories(dir.path() / "folder");
  std::ofstream(dir.path() / "file.txt") << "x";
  const std::string base = dir.path().string();
  std::string windows_base = base;
  std::replace(windows_base.begin(), windows_base.end(), '/', '\\');
  GameOptions o;
  o.frames = 6;
  o.each_frame = [&](Engine& e, int frame) {
    if (frame != 0) return;
    auto* hb = dynamic_cast<platform::HeadlessBackend*>(e.backend.get());
    ASSERT_NE(hb, nullptr);
    platform::Event drop;
    drop.type = platform::EventType::DropFiles;
    drop.window = e.desktop->main_window;
    drop.files = {base + "/folder", base + "/folder/", base + "/file.txt", base + "/missing"};
    hb->push_event(drop);
    e.drain_events();
  };
  const GameRun r = run(":WAIT frames=2\n:MSGBOX text=str(sys.dropcount)\n:MSGBOX text=sys.dropfile[0]\n"
                        ":MSGBOX text=sys.dropfile[1]\n:MSGBOX text=sys.dropfile[2]\n:MSGBOX text=sys.dropfile[3]\n"
                        ":END\n",
                        o);
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "4|" + windows_base + "\\folder\\|" + windows_base + "\\folder\\|" + windows_base +
                            "\\file.txt|" + windows_base + "\\missing");
}

// ---- NOP commands ----

TEST(NopCommands, DoNothingAndGoOn) {
  const GameRun r = run(":NOP16\n:NOP67\n:NOP68\n:NOP69\n:NOP74\n:NOP99\n:MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "after");
  EXPECT_EQ(r.reports, 0);
}

}  // namespace
}  // namespace tr::desktop
