// TEXTSTYLE and TEXTINFO in compiled scripts on the headless engine: the slot-0 mirror into
// the message window's attributes, the selectors, and the errors with their numbers.

#include <gtest/gtest.h>

#include <string>

#include "command_fixture.h"
#include "core/sjis.h"
#include "graphics/graphics.h"
#include "graphics/text.h"
#include "host/engine.h"
#include "script/command_table.h"

namespace tr::graphics::test {
namespace {

// Runs `body` after declaring `:int r` and `:text s`.
CommandRun run(const std::string& body, const std::function<void(Engine&)>& inspect = {},
               const std::function<void(Engine&)>& after_startup = {}) {
  return run_commands(":int r\n:text s\n" + body, 2, {}, inspect, after_startup);
}

TEST(TextCommands, SlotZeroIsMirroredIntoTheMessageAttributes) {
  // Every TEXTINFO selector of the attributes reads the message window's state: first its
  // initial values, then what a TEXTSTYLE of slot 0 wrote. Editing slot 3 changes nothing
  // there.
  const std::string show =
      ":TEXTINFO smooth=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO color1=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO color2=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO style1=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO style2=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO style3=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO size=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO lineheight=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO bold=1, result=r\n:MSGBOX text=r\n";
  const CommandRun r = run(
      show +
          ":TEXTSTYLE slot=0, smooth=0, color1=0x123456, color2=0x654321, style1=3, style2=1, style3=2, size=24, "
          "lineheight=30, bold=1\n" +
          show +
          ":TEXTSTYLE slot=3, smooth=1, color1=0x111111, color2=0x222222, style1=4, style2=2, style3=0, size=10, "
          "lineheight=11, bold=0\n" +
          show,
      [](Engine& e) {
        const TextState& t = text_state(e);
        EXPECT_EQ(t.current_slot, 0);  // back on slot 0 after every TEXTSTYLE
        const TextStyle& s3 = t.styles[3];
        EXPECT_EQ(s3.size, 10);
        EXPECT_EQ(s3.line_height, 11);
        EXPECT_EQ(s3.colour1, 0x111111);
        EXPECT_EQ(s3.colour2, 0x222222);
        EXPECT_EQ(s3.style1, 4);
        EXPECT_EQ(s3.style2, 2);
        EXPECT_EQ(t.styles[0].size, 24);
        EXPECT_EQ(t.styles[5].size, 20);
        EXPECT_EQ(t.styles[5].colour2, 0xFFFFFF);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  const std::string initial = "1|16777215|-1|1|0|0|20|20|0";
  const std::string edited = "0|1193046|6636321|3|1|2|24|30|1";
  EXPECT_EQ(r.joined(), initial + "|" + edited + "|" + edited);
}

TEST(TextCommands, ColoursTakeAssignmentOperatorsWithinBounds) {
  const CommandRun r = run(
      ":TEXTSTYLE color1=0x10\n:TEXTSTYLE color1-=0x20\n:TEXTINFO color1=1, result=r\n:MSGBOX text=r\n"
      ":TEXTSTYLE color1+=0x1000000\n:TEXTINFO color1=1, result=r\n:MSGBOX text=r\n"
      ":TEXTSTYLE color2=0x100\n:TEXTSTYLE color2*=3\n:TEXTINFO color2=1, result=r\n:MSGBOX text=r\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "0|16777215|768");
}

TEST(TextCommands, FacesNamesFlagsAndMeasures) {
  // Face 1 and the default face "ＭＳ ゴシック" (IPA Gothic, fixed pitch): a double-byte
  // character is the size wide, a single-byte one half of it.
  const CommandRun r = run(
      ":TEXTINFO faces=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO facename=1, result=s\n:MSGBOX text=s\n"
      ":TEXTINFO japanese=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO zero=1, result=r\n:MSGBOX text=r\n"
      ":TEXTINFO width=1, text=\"あい\", result=r\n:MSGBOX text=r\n"
      ":TEXTINFO width=1, text=\"Ab\", result=r\n:MSGBOX text=r\n"
      ":TEXTINFO height=1, text=\"あ\", result=r\n:MSGBOX text=r\n"
      ":TEXTSTYLE facename=\"IPAPGothic\", size=40, lineheight=44\n"
      ":TEXTINFO facename=1, result=s\n:MSGBOX text=s\n"
      ":TEXTINFO face=1, japanese=1, result=r\n:MSGBOX text=r\n"
      // With TEXTSTYLE's warnings off, an unknown name quietly keeps the face.
      ":TEXTSTYLE facename=\"no such face\"\n"
      ":TEXTINFO facename=1, result=s\n:MSGBOX text=s\n"
      ":TEXTINFO width=1, text=\"\", result=r\n:MSGBOX text=r\n",
      [](Engine& e) {
        const TextState& t = text_state(e);
        EXPECT_EQ(t.fonts[static_cast<std::size_t>(t.styles[0].face)].name, "IPAPGothic");
      },
      [](Engine& e) { e.host.warning_switches[script::kCmdTextStyle] = 0; });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  ASSERT_EQ(r.texts.size(), 11u) << r.joined();
  EXPECT_GT(std::stoi(r.texts[0]), 4);
  EXPECT_EQ(r.texts[1], "ＭＳ ゴシック");
  EXPECT_EQ(r.texts[2], "0");
  EXPECT_EQ(r.texts[3], "0");
  EXPECT_EQ(r.texts[4], "20");
  EXPECT_EQ(r.texts[5], "10");
  EXPECT_EQ(r.texts[6], "20");
  EXPECT_EQ(r.texts[7], "IPAPGothic");
  // Face 1 is the first family by name; whatever it is, the flag is 0 or 1.
  EXPECT_TRUE(r.texts[8] == "0" || r.texts[8] == "1") << r.texts[8];
  EXPECT_EQ(r.texts[9], "IPAPGothic");  // an unknown name leaves the face
  EXPECT_EQ(r.texts[10], "0");          // no character measures 0
}

TEST(TextCommands, ErrorsCarryTheirNumbers) {
  struct Case {
    const char* script;
    int number;
  };
  const Case cases[] = {
      {":TEXTSTYLE face=0\n", 101010},
      {":TEXTSTYLE face=-5\n", 101010},
      {":TEXTSTYLE face=100000\n", 101240},
      {":TEXTSTYLE slot=8, size=30\n", 101000},
      {":TEXTSTYLE slot=-1\n", 101000},
      {":TEXTINFO face=0, facename=1, result=s\n", 101010},
      {":TEXTINFO face=100000, japanese=1, result=r\n", 101240},
      {":TEXTSTYLE size=0\n:TEXTINFO width=1, text=\"あ\", result=r\n", 102040},
      // An unknown face name while TEXTSTYLE's warnings are on (as they are from start-up).
      {":TEXTSTYLE facename=\"no such face\", size=30\n", 102060},
  };
  for (const Case& c : cases) {
    const CommandRun r = run(std::string(c.script) + ":MSGBOX text=\"after\"\n", [](Engine& e) {
      // A failed command leaves every slot as it was and slot 0 current.
      const TextState& t = text_state(e);
      EXPECT_EQ(t.current_slot, 0);
      for (const TextStyle& s : t.styles) {
        EXPECT_NE(s.size, 30);
        EXPECT_EQ(t.fonts[static_cast<std::size_t>(s.face)].name, sjis::cp932("ＭＳ ゴシック"));
      }
    });
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_EQ(r.last_error, c.number) << c.script;
    EXPECT_TRUE(r.quit) << c.script;
    EXPECT_EQ(r.joined(), "") << c.script;
  }
}

TEST(TextCommands, FaceNumbersCountFromOne) {
  // face=N selects list entry N - 1; TEXTINFO facename reads it back through the slot.
  const CommandRun r = run(
      ":TEXTINFO faces=1, result=r\n:TEXTSTYLE face=r\n:TEXTINFO facename=1, result=s\n:MSGBOX text=s\n"
      ":TEXTINFO face=r, facename=1, result=s\n:MSGBOX text=s\n",
      [](Engine& e) {
        const TextState& t = text_state(e);
        EXPECT_EQ(static_cast<std::size_t>(t.styles[0].face), t.fonts.size() - 1);
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  ASSERT_EQ(r.texts.size(), 2u);
  EXPECT_EQ(r.texts[0], r.texts[1]);
  EXPECT_FALSE(r.texts[0].empty());
}

}  // namespace
}  // namespace tr::graphics::test
