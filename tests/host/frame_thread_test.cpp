// The thread model and the exit statuses: calls handed to the main thread, error reports
// from many threads at once, whole runs with the frame step on its own thread, and the
// status the program exits with.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devsupport/errors.h"
#include "platform/main_thread.h"
#include "tests/support/null_backend.h"
#include "tests/support/project_fixture.h"

namespace tr {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;

// Runs posted calls on this (the main) thread until `done` says the other threads ended.
template <class Done>
void serve_until(platform::MainThreadQueue& queue, Done done) {
  while (!done()) {
    queue.run_pending();
    queue.wait_for_calls(1ms);
  }
  queue.run_pending();
}

TEST(MainThreadQueue, CallsFromOtherThreadsRunOnTheMainThreadInEachThreadsOrder) {
  platform::MainThreadQueue queue;
  const std::thread::id main_id = std::this_thread::get_id();
  constexpr int kThreads = 4, kCalls = 40;
  std::vector<int> ran;  // written by the calls, so only on the main thread
  std::vector<std::vector<int>> answers(kThreads);
  std::atomic<int> off_main{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const int id = t * 1000 + i;
        answers[t].push_back(queue.call([&, id] {
          if (std::this_thread::get_id() != main_id) ++off_main;
          ran.push_back(id);
          return id * 2;
        }));
      }
      ++finished;
    });
  }
  serve_until(queue, [&] { return finished.load() == kThreads; });
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(off_main.load(), 0);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kCalls));
  for (int t = 0; t < kThreads; ++t) {
    // Every answer came back to its caller, and one thread's calls ran in its order.
    std::vector<int> expected, seen;
    for (int i = 0; i < kCalls; ++i) expected.push_back((t * 1000 + i) * 2);
    EXPECT_EQ(answers[t], expected) << "thread " << t;
    for (int id : ran)
      if (id / 1000 == t) seen.push_back(id * 2);
    EXPECT_EQ(seen, expected) << "thread " << t;
  }
}

TEST(MainThreadQueue, OnTheMainThreadACallRunsAtOnceAndAnExceptionReachesItsCaller) {
  platform::MainThreadQueue queue;
  EXPECT_EQ(queue.call([] { return 7; }), 7);  // nobody runs the queue: it ran directly
  EXPECT_EQ(queue.run_pending(), 0);

  std::atomic<bool> caught{false}, finished{false};
  std::thread other([&] {
    try {
      queue.call([]() -> int { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    finished = true;
  });
  serve_until(queue, [&] { return finished.load(); });
  other.join();
  EXPECT_TRUE(caught.load());
}

// Records the message boxes and the thread each one ran on.
struct BoxRecorder : test::NullBackend {
  std::vector<std::thread::id> threads;
  std::vector<std::string> texts;
  int message_box(const platform::MessageBox& box) override {
    threads.push_back(std::this_thread::get_id());
    texts.push_back(box.text_utf8);
    return 0;
  }
};

TEST(ErrorReporterThreads, OfManyRacingReportsExactlyOneOpensTheDialogOnTheMainThread) {
  platform::MainThreadQueue queue;
  BoxRecorder backend;
  std::atomic<std::uint8_t> quit{0};
  devsupport::ErrorReporter reporter(&quit);
  reporter.backend = &backend;
  reporter.main_thread = &queue;
  reporter.set_message_table({{500001, "racing report"}});

  constexpr int kThreads = 6, kReports = 30;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReports; ++i) reporter.report(500001, true);
      ++finished;
    });
  }
  serve_until(queue, [&] { return finished.load() == kThreads; });
  for (std::thread& th : threads) th.join();

  ASSERT_EQ(backend.threads.size(), 1u);
  EXPECT_EQ(backend.threads[0], std::this_thread::get_id());
  EXPECT_EQ(backend.texts[0], "racing report");
  EXPECT_EQ(reporter.report_count(), kThreads * kReports);
  EXPECT_EQ(quit.load(), 1);
  EXPECT_TRUE(reporter.last_report_fatal());

  // A later report without the fatal mark clears both the flag and the mark.
  reporter.report(500001, false);
  EXPECT_EQ(quit.load(), 0);
  EXPECT_FALSE(reporter.last_report_fatal());
  EXPECT_EQ(backend.threads.size(), 1u);
}

// ---- Whole runs of the engine program ----

struct ProgramRun {
  int status = -1;
  std::string output;      // standard output: one line per message box
  std::string screenshot;  // the PNG's bytes
};

std::string project_file(bool frame_thread, const std::string& extra = "") {
  return std::string("caption = threads\nwidth = 128\nheight = 48\ndebug = off\nimages = bmp\n") +
         "frame_thread = " + (frame_thread ? "on" : "off") + "\n" + extra;
}

// A 16 x 8 24-bit BMP with a gradient, so that any misplaced pixel shows in the screenshot.
std::string block_bmp() {
  constexpr int kWidth = 16, kHeight = 8, kRow = kWidth * 3;  // 48: rows need no padding
  std::string b;
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  b += "BM";
  put(14 + 40 + kRow * kHeight, 4);  // file size
  put(0, 4);
  put(14 + 40, 4);  // pixel data offset
  put(40, 4);       // info header size
  put(kWidth, 4);
  put(kHeight, 4);  // positive: bottom row first
  put(1, 2);        // planes
  put(24, 2);       // bits per pixel
  for (int i = 0; i < 6; ++i) put(0, 4);  // no compression, sizes and palette unused
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) {
      put(0x40, 1);                                  // blue
      put(static_cast<std::uint32_t>(y * 32), 1);    // green
      put(static_cast<std::uint32_t>(x * 16), 1);    // red
    }
  }
  return b;
}

// Runs the engine headless on `project` with the options given, keeping its screenshot.
ProgramRun run_program(const test::TempProject& project, const std::string& options) {
  ProgramRun run;
  const std::filesystem::path shot = project.dir() / "shot.png";
  std::filesystem::remove(shot);
  const test::CompileResult r = test::run_command(
      test::shell_quote(test::bin_path("engine").string()) + " --headless --no-pacing --game " +
      test::shell_quote(project.dir().string()) + " --screenshot " + test::shell_quote(shot.string()) + " " + options +
      " 2>/dev/null");
  run.status = r.exit_code;
  run.output = r.output;
  std::ifstream in(shot, std::ios::binary);
  run.screenshot.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// A game that reacts to input: each press of the right arrow moves a picture and says how
// many presses there were; Escape says goodbye and ends the game.
const char* const kMovingGame =
    ":int x = 0\n"
    ":int presses = 0\n"
    ":label SYSTEM_START\n"
    ":LAYER name=\"block\", file=\"image/block\", order=1, x=x, y=10\n"
    ":loop\n"
    ":  if sys.key.right == 1\n"
    ":    presses += 1\n"
    ":    x += 12\n"
    ":    LAYER name=\"block\", x=x\n"
    ":    MSGBOX text=str(presses)\n"
    ":  end\n"
    ":  if sys.key.esc == 1\n"
    ":    MSGBOX text=\"bye\"\n"
    ":    END\n"
    ":  end\n"
    ":  WAIT frames=1\n"
    ":end\n";

const char* const kMovingInput =
    "3 key down right\n4 key up right\n"
    "7 key down right\n9 key up right\n"
    "12 mouse move 10 10\n"
    "15 key down escape\n";

TEST(FrameThread, AGameEndingOnEndGivesTheSameLinesPictureAndStatusOnEitherThread) {
  std::map<bool, ProgramRun> runs;
  for (bool frame_thread : {false, true}) {
    test::TempProject p(Files{{"main.trs", kMovingGame}}, project_file(frame_thread));
    p.write("image/block.bmp", block_bmp());
    p.write("input.txt", kMovingInput);
    ASSERT_EQ(p.compile().exit_code, 0) << p.compile().output;
    runs[frame_thread] = run_program(p, "--input " + test::shell_quote((p.dir() / "input.txt").string()));
  }
  const ProgramRun& plain = runs[false];
  const ProgramRun& threaded = runs[true];
  // The game saw both presses and the Escape key, and ended on END.
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_NE(plain.output.find("text=\"2\""), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find("text=\"bye\""), std::string::npos) << plain.output;
  ASSERT_FALSE(plain.screenshot.empty());

  EXPECT_EQ(threaded.status, plain.status);
  EXPECT_EQ(threaded.output, plain.output);
  EXPECT_TRUE(threaded.screenshot == plain.screenshot) << "the last pictures differ";
}

TEST(FrameThread, AFatalErrorOnTheFrameThreadEndsTheRunWithOneDialogAndAFailureStatus) {
  // An undefined label is fatal; the second jump would report again but shows nothing.
  test::TempProject p(Files{{"main.trs", ":text where = \"nowhere\"\n:label SYSTEM_START\n:WAIT frames=2\n"
                                         ":goto (where)\n:goto (where)\n"}},
                      project_file(true));
  ASSERT_EQ(p.compile().exit_code, 0);
  const ProgramRun r = run_program(p, "");
  EXPECT_EQ(r.status, 1) << r.output;
  const std::size_t first = r.output.find("MESSAGEBOX");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("MESSAGEBOX", first + 1), std::string::npos) << r.output;
}

// ---- Exit statuses ----

struct ExitCase {
  const char* name;
  Files files;
  bool frame_thread;
  std::string project_extra;
  std::string options;
  int status;
  const char* output;  // a text the standard output must hold ("" for none)
};

TEST(ExitStatus, EachWayARunEndsHasItsStatus) {
  const std::vector<ExitCase> cases = {
      {"End", {{"main.trs", ":label SYSTEM_START\n:MSGBOX text=\"done\"\n:END\n"}}, false, "", "", 0, "text=\"done\""},
      {"EndOnTheFrameThread", {{"main.trs", ":label SYSTEM_START\n:WAIT frames=3\n:END\n"}}, true, "", "", 0, ""},
      {"FrameLimit", {{"main.trs", ":label SYSTEM_START\n:loop\n:  WAIT frames=1\n:end\n"}}, false, "", "--frames 4", 0,
       ""},
      {"FrameLimitOnTheFrameThread", {{"main.trs", ":label SYSTEM_START\n:loop\n:  WAIT frames=1\n:end\n"}}, true, "",
       "--frames 4", 0, ""},
      {"FatalScriptError", {{"main.trs", ":text where = \"nowhere\"\n:label SYSTEM_START\n:goto (where)\n"}}, false, "",
       "", 1, "MESSAGEBOX"},
      {"NoSystemStart", {{"main.trs", ":label elsewhere\n:END\n"}}, false, "", "", 3, "MESSAGEBOX"},
      {"NoSystemStartOnTheFrameThread", {{"main.trs", ":label elsewhere\n:END\n"}}, true, "", "", 3, "MESSAGEBOX"},
      // A game that needs sound cannot start without a sound device, and says so.
      {"SoundRequired", {{"main.trs", ":label SYSTEM_START\n:END\n"}}, false, "sound = 2\n", "--no-audio-device", 3,
       "caption=\"サウンド初期化エラー\""},
      {"BadAnswerList", {{"main.trs", ":label SYSTEM_START\n:END\n"}}, false, "", "--answers x", 2, ""},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempProject p(c.files, project_file(c.frame_thread, c.project_extra));
    ASSERT_EQ(p.compile().exit_code, 0) << p.compile().output;
    const ProgramRun r = run_program(p, c.options);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
  }

  // A folder without game data cannot start.
  test::TempDir empty("tr_exit_empty");
  const test::CompileResult r = test::run_command(test::shell_quote(test::bin_path("engine").string()) +
                                                  " --headless --no-pacing --game " +
                                                  test::shell_quote(empty.path().string()) + " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 3) << r.output;
}

}  // namespace
}  // namespace tr
