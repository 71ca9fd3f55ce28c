// MSGBOX, CSVREAD, END and FRAMERATE run headless: the boxes as the backend saw them and
// the answers stored, the values read from text files, the end and restart switches.

#include <gtest/gtest.h>

#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"
#include "tests/script/run_fixture.h"

namespace tr::test {
namespace {

// dynamic_cast gives null unless the run used the headless backend.
platform::HeadlessBackend* headless(Engine& e) { return dynamic_cast<platform::HeadlessBackend*>(e.backend.get()); }

struct BoxCase {
  const char* name;
  const char* args;      // MSGBOX arguments besides caption, text and result
  int answer;            // index of the button the user chooses (outside: the escape button)
  const char* buttons;   // the box's buttons joined by "|"
  // The zero-based index the box received: default=3 arrives as 2 and default=2 as 1.
  int default_button;
  platform::MessageBoxIcon icon;
  const char* stored;    // what the result variable receives
};

using Icon = platform::MessageBoxIcon;

// The answer is the index of the button chosen, and the stored result numbers buttons from 1 (OK
// 1, cancel 2; yes 1, no 2, cancel 3). An index past the last button acts as escape: 1 for a lone
// OK, 2 for OK/cancel. Icons 1..4 give Information, Warning, Question and Error.
const BoxCase kBoxes[] = {
    {"ok", "", 0, "OK", 0, Icon::None, "1"},
    {"ok_escaped", "", 3, "OK", 0, Icon::None, "1"},
    {"okcancel_ok", "okcancel=1", 0, "OK|キャンセル", 0, Icon::None, "1"},
    {"okcancel_cancel", "okcancel=1", 1, "OK|キャンセル", 0, Icon::None, "2"},
    {"okcancel_escaped", "okcancel=1", 7, "OK|キャンセル", 0, Icon::None, "2"},
    {"yesno_yes", "yesno=1", 0, "はい|いいえ", 0, Icon::None, "1"},
    {"yesno_no", "yesno=1", 1, "はい|いいえ", 0, Icon::None, "2"},
    {"yesnocancel_no", "yesnocancel=1", 1, "はい|いいえ|キャンセル", 0, Icon::None, "2"},
    {"yesnocancel_cancel", "yesnocancel=1", 2, "はい|いいえ|キャンセル", 0, Icon::None, "3"},
    // The first given of yes/no/cancel, yes/no, OK/cancel decides.
    {"all_three", "okcancel=1, yesno=1, yesnocancel=1", 2, "はい|いいえ|キャンセル", 0, Icon::None, "3"},
    {"yesno_over_okcancel", "okcancel=1, yesno=1", 1, "はい|いいえ", 0, Icon::None, "2"},
    {"default_and_icons", "yesnocancel=1, default=3, icon=1", 0, "はい|いいえ|キャンセル", 2, Icon::Information, "1"},
    {"icon_warning", "default=2, okcancel=1, icon=2", 0, "OK|キャンセル", 1, Icon::Warning, "1"},
    {"icon_question", "icon=3", 0, "OK", 0, Icon::Question, "1"},
    {"icon_error", "icon=4", 0, "OK", 0, Icon::Error, "1"},
};

class MessageBoxCase : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxCase, ButtonsAndAnswer) {
  const BoxCase& c = GetParam();
  std::vector<platform::MessageBoxRecord> log;
  // The leading comma is added only when there are extra arguments, so the script line has no
  // stray comma.
  const std::string args = *c.args ? std::string(", ") + c.args : std::string();
  // The frame-0 hook queues the answer while the script waits one frame, before the first box
  // appears. The second box shows r, so joined() holds the stored value.
  const ScriptRun r = run_script(
      ":WAIT frames=1\n:int r = -1\n:MSGBOX caption=\"タイトル\", text=\"q\"" + args + ", result=r\n:MSGBOX text=str(r)\n:END\n", 5,
      {},
      [&](Engine& e, int frame) {
        if (frame == 0) headless(e)->queue_answer(c.answer);
      },
      [&](Engine& e) { log = headless(e)->message_log(); });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  // Entry 0 is the box under test; later entries are the box showing r.
  ASSERT_GE(log.size(), 1u);
  const platform::MessageBox& box = log[0].box;
  EXPECT_EQ(box.caption_utf8, "タイトル");
  EXPECT_EQ(box.text_utf8, "q");
  std::string buttons;
  for (const auto& b : box.buttons) buttons += (buttons.empty() ? "" : "|") + b;
  EXPECT_EQ(buttons, c.buttons);
  EXPECT_EQ(box.default_button, c.default_button);
  EXPECT_EQ(box.icon, c.icon);
  EXPECT_EQ(r.joined(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Misc, MessageBoxCase, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

// The text is written with its escape as typed, and with no queued answer the line records
// answer=0.
TEST(Misc, MessageBoxLineOnStandardOutput) {
  std::string line;
  const ScriptRun r = run_script(":MSGBOX caption=\"c\", text=\"a\\nb\", yesnocancel=1\n:END\n", 3, {}, {},
                                 [&](Engine& e) { line = headless(e)->message_log().at(0).line; });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(line, "MESSAGEBOX caption=\"c\" text=\"a\\nb\" buttons=\"はい|いいえ|キャンセル\" answer=0");
}

// r stays -1, so no answer was stored.
TEST(Misc, MessageBoxSkippedWhenAskedTo) {
  const ScriptRun r = run_script(":int r = -1\n:MSGBOX caption=\"c\", text=\"q\", result=r, skip=0\n:MSGBOX text=str(r)\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.joined(), "-1");
}

// A text variable as result fails with 101140 and ends the run: the "after" box never shows.
TEST(Misc, MessageBoxAnswerIntoTextVariable) {
  const ScriptRun r = run_script(":text t\n:MSGBOX caption=\"c\", text=\"q\", result=t\n:MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 101140);
  EXPECT_TRUE(r.texts.empty());
}

// The input dialog stores the typed text and 1; the text is cut to the maximum length in
// characters, and a dialog nobody types into keeps its initial text.
TEST(Misc, InputDialogStoresTheTypedText) {
  // The two queued texts go to the first two dialogs. maxlength=3 counts characters, so あいうえお
  // becomes あいう. The third dialog gets no text and keeps its initial "kept".
  const ScriptRun r = run_script(
      ":text t\n:int n\n"
      ":MSGBOX caption=\"c\", text=\"Name?\", input=1, initial=\"nobody\", answer=t, result=n\n"
      ":MSGBOX text=t + \"/\" + str(n)\n"
      ":MSGBOX text=\"q\", input=1, maxlength=3, answer=t\n:MSGBOX text=t\n"
      ":MSGBOX text=\"q\", input=1, initial=\"kept\", answer=t\n:MSGBOX text=t\n:END\n",
      10, {}, {}, {}, [](Engine& e) {
        headless(e)->queue_input_text("太郎");
        headless(e)->queue_input_text("あいうえお");
      });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.reports, 0);
  EXPECT_EQ(r.joined(), "太郎/1|あいう|kept");
}

// ---- CSVREAD ---------------------------------------------------------------------------------

struct CsvCase {
  const char* name;
  std::string file;      // bytes of d/a.csv (code page 932)
  const char* expected;  // count, then every value in <>
};

// Quotes stay inside the values. Blanks before a value are dropped but not after it ("a "). An
// empty line yields an empty value, and CR or LF alone ends a line. An empty file still yields one
// empty value, and code page 932 bytes are shown converted.
const CsvCase kCsv[] = {
    {"quoted_comma", "a,\"b,c\",d", "3 <a><\"b,c\"><d>"},
    {"single_quotes", "'x,y',z", "2 <'x,y'><z>"},
    {"empty_line", "a,b\r\n\r\nc,d", "5 <a><b><><c><d>"},
    // The CR LF added to the text makes a final line end one more empty line.
    {"final_line_end", "a,b\r\n", "3 <a><b><>"},
    {"blanks_before_values", " \t a , b,\t", "3 <a ><b><>"},
    {"cr_and_lf_alone", "a,b\rc,d\ne,f", "6 <a><b><c><d><e><f>"},
    {"line_without_comma", "solo\r\nx,y", "3 <solo><x><y>"},
    {"double_byte", "\x82\xa0,\x82\xa2", "2 <あ><い>"},
    {"empty_file", "", "1 <>"},
};

class CsvRead : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRead, CountsAndValues) {
  const CsvCase& c = GetParam();
  // The script reads the values into c and the count into n, then joins the first n values, so
  // count and values are checked together.
  const ScriptRun r = run_script(
      ":text c[20]\n:CSVREAD file=\"d/a.csv\", read=1, result=c\n:int n\n:CSVREAD file=\"d/a.csv\", count=1, result=n\n"
      ":text all\n:all = str(n) + \" \"\n:int i\n:loop n\n:all += \"<\" + c[i] + \">\"\n:i += 1\n:end\n:MSGBOX text=all\n:END\n",
      5, {{"d/a.csv", c.file}});
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(r.joined(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Misc, CsvRead, ::testing::ValuesIn(kCsv),
                         [](const auto& info) { return std::string(info.param.name); });

// The missing file gives 104060. The message names the path with backslashes, and the run stops
// before "after".
TEST(Misc, CsvReadMissingFile) {
  const ScriptRun r = run_script(":text c[2]\n:CSVREAD file=\"d/none.csv\", read=1, result=c\n:MSGBOX text=\"after\"\n:END\n");
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_EQ(r.last_error, 104060);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("[d\\none.csv]ファイルが\n存在しません。"), std::string::npos) << r.errors[0];
  EXPECT_TRUE(r.texts.empty());
}

// Only as many values as c has elements are stored ("a", "b"), without an error.
TEST(Misc, CsvReadMoreValuesThanElements) {
  const ScriptRun r = run_script(":text c[2]\n:CSVREAD file=\"a.csv\", read=1, result=c\n:MSGBOX text=c[0] + c[1]\n:END\n", 5,
                                 {{"a.csv", "a,b,c,d"}});
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(r.joined(), "ab");
}

// ---- END and FRAMERATE -------------------------------------------------------------------------

TEST(Misc, EndWithAndWithoutRestart) {
  // END stops at once: nothing after it runs, the rest of the pass neither.
  const std::pair<const char*, int> kEnds[] = {{":END\n", 0}, {":END restart=0\n", 0}, {":END restart=2\n", 1}};
  // restart=2 sets host.relaunch to 1, while END and restart=0 leave it at 0. In each case neither
  // "after" nor task T's box shows.
  for (const auto& [end, want] : kEnds) {
    int relaunch = -1;
    const ScriptRun r = run_script(std::string(":TASK path=\"t\", label=\"T\", order=1\n") + end +
                                       ":MSGBOX text=\"after\"\n:label T\n:MSGBOX text=\"t\"\n:return\n",
                                   5, {}, {}, [&](Engine& e) { relaunch = e.host.relaunch; });
    ASSERT_TRUE(r.compiled) << r.compile_output;
    EXPECT_TRUE(r.texts.empty()) << end << r.joined();
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(relaunch, want) << end;
  }
}

TEST(Misc, FrameRateSettings) {
  std::int64_t fps = 0;
  int pacing = -1;
  // The after-run hook reads both settings once the script has ended.
  const ScriptRun r = run_script(":FRAMERATE fps=30\n:FRAMERATE pacing=0\n:WAIT frames=1\n:END\n", 5, {}, {}, [&](Engine& e) {
    fps = e.script->frame_rate;
    pacing = e.script->pacing;
  });
  ASSERT_TRUE(r.compiled) << r.compile_output;
  EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(fps, 30);
  EXPECT_EQ(pacing, 0);
}

}  // namespace
}  // namespace tr::test
