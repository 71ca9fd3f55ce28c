/*
 * Tests that turn a script path and line into an editor launch. windows_editor_parameters builds a
 * parameter string chosen by the editor's file name, and linux_editor_arguments builds an argument
 * list and reports whether the editor needs a terminal. editor_command picks the editor from
 * VISUAL, then EDITOR, then the desktop default, wraps terminal editors in a terminal program and
 * runs Windows editors through wine. The last test drives the error dialog's Edit button in a
 * headless run, where the command is only recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "devsupport/editor.h"
#include "devsupport/errors.h"
#include "tests/support/null_backend.h"

namespace tr::devsupport {
namespace {

using Args = std::vector<std::string>;

TEST(EditorJump, WindowsEditorsGetTheirParameterStrings) {
  const std::string p = "C:\\game\\main.trs";
  struct Case {
    const char* executable;
    std::string expected;
  };
  const Case cases[] = {
      {"apsaly.exe", " /j120 " + p},
      {"EmEditor.exe", " \"" + p + "\" /l 120"},
      {"Ginnie.exe", " \"" + p + "\" /r120"},
      {"GinnieFE.exe", " \"" + p + "\" /r120"},
      {"Jcref.exe", " \"" + p + "\" /r120"},
      {"JmEdit2.exe", " \"" + p + "\"/120"},
      {"K2Editor.exe", " " + p + " /j120"},
      {"MIW.exe", " \"" + p + "+120\""},
      {"oseditor2.exe", " /j120 " + p},
      {"otbedit.exe", " " + p + " /r120"},
      {"QXW32.exe", " -J120 \"" + p + "\""},
      {"tepa.exe", " /j120 \"" + p + "\""},
      {"TeraPad.exe", " /jl=120 " + p},
      {"whinny.exe", " \"" + p + "/120\""},
      {"WZEDITOR.exe", " " + p + " /j120"},
      {"sakura.exe", " \"" + p + "\" -Y=120"},
      {"hidemaru.exe", " /j120 \"" + p + "\""},
      // The file name alone decides, whatever its case and folder.
      {"C:\\Program Files\\sakura\\SAKURA.EXE", " \"" + p + "\" -Y=120"},
      {"/opt/wine/drive_c/TERAPAD.exe", " /jl=120 " + p},
      {"notepad.exe", " " + p},
  };
  // An unknown editor such as notepad.exe gets the path alone, with no line.
  for (const Case& c : cases) EXPECT_EQ(windows_editor_parameters(c.executable, p, 120), c.expected) << c.executable;
}

TEST(EditorJump, LinuxEditorsOpenAtTheLine) {
  const std::string p = "/g/main.trs";
  struct Case {
    const char* program;
    Args expected;
    bool terminal;
  };
  const Case cases[] = {
      {"code", {"--goto", p + ":7"}, false},
      {"/usr/bin/codium", {"--goto", p + ":7"}, false},
      {"vim", {"+7", p}, true},
      {"vi", {"+7", p}, true},
      {"nvim", {"+7", p}, true},
      {"nano", {"+7", p}, true},
      {"micro", {"+7", p}, true},
      {"hx", {p + ":7"}, true},
      {"gvim", {"+7", p}, false},
      {"emacs", {"+7", p}, false},
      {"emacsclient", {"+7", p}, false},
      {"gedit", {"+7", p}, false},
      {"geany", {"+7", p}, false},
      {"mousepad", {"+7", p}, false},
      {"kate", {"--line", "7", p}, false},
      {"kwrite", {"--line", "7", p}, false},
      {"subl", {p + ":7"}, false},
      {"sublime_text", {p + ":7"}, false},
      {"zed", {p + ":7"}, false},
      {"leafpad", {p}, false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected value, so the check below fails unless
    // linux_editor_arguments writes it for every program.
    bool terminal = !c.terminal;
    EXPECT_EQ(linux_editor_arguments(c.program, p, 7, &terminal), c.expected) << c.program;
    EXPECT_EQ(terminal, c.terminal) << c.program;
  }
}

// The exists lookup answers true only for an exact name in installed; the list is captured by
// value, so the lambda outlives the argument.
EditorEnvironment env_with(std::vector<std::string> installed) {
  EditorEnvironment env;
  env.exists = [installed](const std::string& program) {
    for (const auto& i : installed) {
      if (i == program) return true;
    }
    return false;
  };
  return env;
}

TEST(EditorJump, TheEditorComesFromVisualThenEditorThenTheDesktop) {
  struct Case {
    const char* what;
    std::optional<std::string> visual, editor, terminal;
    std::string desktop;
    std::vector<std::string> installed;
    std::optional<Args> expected;  // program first
  };
  const std::string p = "/g/a.trs";
  // An empty variable is skipped as if unset, and the extra words in EDITOR or TERMINAL are kept
  // in place. A terminal editor runs under TERMINAL, or else under the first installed terminal,
  // and x-terminal-emulator wins even when listed after xterm. Most terminals take -e, while
  // gnome-terminal takes --. With no terminal at all, a terminal editor gives no command. A .exe
  // editor gets wine and a Z: path with backslashes.
  const Case cases[] = {
      {"visual first", "gedit", "nano", {}, "kate", {}, Args{"gedit", "+3", p}},
      {"then editor, with its own words", {}, "code --wait", {}, "kate", {}, Args{"code", "--wait", "--goto", p + ":3"}},
      {"empty variables are skipped", "", "", {}, "kate", {}, Args{"kate", "--line", "3", p}},
      {"no editor at all", {}, {}, {}, "", {}, std::nullopt},
      {"terminal editor in $TERMINAL", {}, "vim", "xterm", "", {}, Args{"xterm", "-e", "vim", "+3", p}},
      {"gnome-terminal takes --", {}, "nvim", "gnome-terminal", "", {},
       Args{"gnome-terminal", "--", "nvim", "+3", p}},
      {"unknown $TERMINAL gets -e", {}, "nano", "myterm --big", "", {}, Args{"myterm", "--big", "-e", "nano", "+3", p}},
      {"first installed terminal", {}, "nano", {}, "", {"konsole", "xterm"}, Args{"konsole", "-e", "nano", "+3", p}},
      {"x-terminal-emulator before the rest", {}, "micro", {}, "", {"xterm", "x-terminal-emulator"},
       Args{"x-terminal-emulator", "-e", "micro", "+3", p}},
      {"no terminal for a terminal editor", {}, "vim", {}, "", {}, std::nullopt},
      {"emacsclient -t needs one", {}, "emacsclient -t", "xterm", "", {},
       Args{"xterm", "-e", "emacsclient", "-t", "+3", p}},
      {"a Windows editor runs through wine", {}, "/w/sakura.exe", {}, "", {},
       Args{"wine", "/w/sakura.exe", "Z:\\g\\a.trs", "-Y=3"}},
  };
  for (const Case& c : cases) {
    EditorEnvironment env = env_with(c.installed);
    env.visual = c.visual;
    env.editor = c.editor;
    env.terminal = c.terminal;
    env.desktop_default = c.desktop;
    const auto command = editor_command(p, 3, env);
    if (!c.expected) {
      EXPECT_FALSE(command.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(command.has_value()) << c.what;
    // The program is put in front of its arguments so each case compares one flat list.
    Args got{command->program};
    got.insert(got.end(), command->args.begin(), command->args.end());
    EXPECT_EQ(got, *c.expected) << c.what;
  }
}

// The error dialog's Edit button in a headless run: the editor jump is recorded, with the
// source path under the game folder and the failing line, and nothing is started.
TEST(EditorJump, EditInAHeadlessRunRecordsTheCommand) {
  // The first box returns 0 (Edit) and later ones return 1 (Exit), so the dialog closes after one
  // jump.
  struct Headless : test::NullBackend {
    int presses = 0;
    bool is_headless() const override { return true; }
    int message_box(const platform::MessageBox&) override { return presses++ == 0 ? 0 : 1; }  // Edit, then Exit
  } backend;
  ::setenv("VISUAL", "gedit", 1);
  std::uint8_t quit = 0;
  ErrorReporter reporter(&quit);
  reporter.backend = &backend;
  reporter.game_folder = "/games/one/";
  reporter.debug_mode = [] { return true; };
  reporter.locate = [] { return ScriptLocation{"scenes\\start.trs", 42}; };
  std::vector<EditorCommand> recorded;
  reporter.editor_recorded = [&](const EditorCommand& c) { recorded.push_back(c); };
  reporter.report_script(100010, true);
  ::unsetenv("VISUAL");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].program, "gedit");
  // The backslash path from locate is joined to the game folder with slashes, and the line becomes
  // +42.
  EXPECT_EQ(recorded[0].args, (Args{"+42", "/games/one/scenes/start.trs"}));
}

}  // namespace
}  // namespace tr::devsupport
