// The editor jump (see editor.h).

#include "devsupport/editor.h"

#include <array>
#include <span>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tr::devsupport {

namespace {

// ASCII-only folding: bytes outside A–Z, including every byte of a multi-byte character, pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Byte-by-byte comparison after ASCII folding, with no locale rules; strings of different length
// never match.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The length test comes first so that substr never starts before the string; "x.Exe" ends with
// ".exe".
bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && same_ignoring_case(s.substr(s.size() - tail.size()), tail);
}

// The part after the last '/' or '\\'. Paths here come from the system in UTF-8, where
// neither byte occurs inside a multi-byte character.
std::string_view file_name(std::string_view path) {
  // Either separator counts; a path with neither is returned whole, and one ending in a separator
  // gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Windows editors: "%c" is a double quote, "%s" the source path, "%d" the line.
struct WindowsEditor {
  // Up to three executables share one format; unused slots stay empty and are passed over by the
  // emptiness test in windows_editor_parameters.
  std::array<std::string_view, 3> names;
  std::string_view format;
};
constexpr WindowsEditor kWindowsEditors[] = {
    {{"apsaly.exe"}, " /j%d %s"},
    {{"EmEditor.exe"}, " %c%s%c /l %d"},
    {{"Ginnie.exe", "GinnieFE.exe", "Jcref.exe"}, " %c%s%c /r%d"},
    {{"JmEdit2.exe"}, " %c%s%c/%d"},
    {{"K2Editor.exe"}, " %s /j%d"},
    {{"MIW.exe"}, " %c%s+%d%c"},
    {{"oseditor2.exe"}, " /j%d %s"},
    {{"otbedit.exe"}, " %s /r%d"},
    {{"QXW32.exe"}, " -J%d %c%s%c"},
    {{"tepa.exe"}, " /j%d %c%s%c"},
    {{"TeraPad.exe"}, " /jl=%d %s"},
    {{"whinny.exe"}, " %c%s/%d%c"},
    {{"WZEDITOR.exe"}, " %s /j%d"},
    {{"sakura.exe"}, " %c%s%c -Y=%d"},
    {{"hidemaru.exe"}, " /j%d %c%s%c"},
};

// Linux editors. kLineArg: "+L" before the path; kGoto: "--goto" "P:L"; kColon: "P:L";
// kLineOption: "--line" "L" before the path; kPathOnly: the path alone.
enum class LineStyle { kPlusLine, kGoto, kColon, kLineOption, kPathOnly };
// Matched by exact, case-sensitive file name; a program not listed gets the path alone and no
// terminal.
struct LinuxEditor {
  std::string_view name;
  LineStyle style;
  // True when the editor needs a terminal: editor_command then wraps it with in_terminal.
  bool terminal;
};
constexpr LinuxEditor kLinuxEditors[] = {
    {"code", LineStyle::kGoto, false},        {"code-insiders", LineStyle::kGoto, false},
    {"codium", LineStyle::kGoto, false},      {"vscodium", LineStyle::kGoto, false},
    {"vim", LineStyle::kPlusLine, true},      {"vi", LineStyle::kPlusLine, true},
    {"nvim", LineStyle::kPlusLine, true},     {"nano", LineStyle::kPlusLine, true},
    {"micro", LineStyle::kPlusLine, true},    {"joe", LineStyle::kPlusLine, true},
    {"ne", LineStyle::kPlusLine, true},       {"jed", LineStyle::kPlusLine, true},
    {"mg", LineStyle::kPlusLine, true},       {"kak", LineStyle::kPlusLine, true},
    {"hx", LineStyle::kColon, true},          {"helix", LineStyle::kColon, true},
    {"gvim", LineStyle::kPlusLine, false},    {"emacs", LineStyle::kPlusLine, false},
    {"emacsclient", LineStyle::kPlusLine, false}, {"gedit", LineStyle::kPlusLine, false},
    {"gnome-text-editor", LineStyle::kPlusLine, false}, {"geany", LineStyle::kPlusLine, false},
    {"mousepad", LineStyle::kPlusLine, false}, {"pluma", LineStyle::kPlusLine, false},
    {"xed", LineStyle::kPlusLine, false},     {"kate", LineStyle::kLineOption, false},
    {"kwrite", LineStyle::kLineOption, false}, {"idea", LineStyle::kLineOption, false},
    {"clion", LineStyle::kLineOption, false}, {"subl", LineStyle::kColon, false},
    {"sublime_text", LineStyle::kColon, false}, {"atom", LineStyle::kColon, false},
    {"pulsar", LineStyle::kColon, false},     {"zed", LineStyle::kColon, false},
};

// Terminal emulators in the order they are tried after $TERMINAL, with the words that
// come before the command to run.
struct Terminal {
  std::string_view name;
  // Up to two words; empty slots are skipped when the command is built, so entries with none put
  // the command straight after the terminal's name.
  std::array<std::string_view, 2> before;
};
// The order matters: without $TERMINAL the first entry that the environment reports as existing is
// used.
constexpr Terminal kTerminals[] = {
    {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}}, {"konsole", {"-e"}},
    {"xfce4-terminal", {"-x"}},      {"kitty", {}},              {"alacritty", {"-e"}},
    {"wezterm", {"start", "--"}},    {"foot", {}},               {"xterm", {"-e"}},
};

// Splits on spaces and tabs outside double quotes. Quotes toggle quoting and are dropped, with no
// escapes, and an unbalanced quote runs to the end. For example, a "b c" "" gives the three words
// a, b c and an empty word.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // The test uses any rather than word.empty() so that "" yields an empty argument while a run
      // of blanks yields nothing.
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Z: is the whole Linux file system in every Wine prefix.
std::string wine_path(const std::string& path) {
  std::string p = "Z:" + path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

// Only whole words match, so a flag combined with others in one word is not seen.
bool terminal_flag(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "-t" || a == "-nw" || a == "--tty" || a == "-tty") return true;
  }
  return false;
}

// Builds terminal, terminal arguments, its words before the command, the editor program and then
// the editor's arguments. $TERMINAL wins when set: a known terminal gets its own words and any
// other gets "-e". Returns nullopt when no terminal is found, and editor_command then has no
// command.
std::optional<EditorCommand> in_terminal(const EditorCommand& editor, const EditorEnvironment& env) {
  auto wrap = [&](std::vector<std::string> terminal, std::span<const std::string_view> before) {
    EditorCommand c;
    // front() needs a non-empty vector: one caller checks words.empty() and the other passes a
    // single name.
    c.program = terminal.front();
    c.args.assign(terminal.begin() + 1, terminal.end());
    for (std::string_view b : before) {
      if (!b.empty()) c.args.emplace_back(b);
    }
    c.args.push_back(editor.program);
    c.args.insert(c.args.end(), editor.args.begin(), editor.args.end());
    return c;
  };
  if (env.terminal && !env.terminal->empty()) {
    std::vector<std::string> words = split_words(*env.terminal);
    if (!words.empty()) {
      // Matched by file name, so a full path to a listed terminal still gets its words.
      const std::string_view name = file_name(words.front());
      for (const Terminal& t : kTerminals) {
        if (name == t.name) return wrap(words, t.before);
      }
      static constexpr std::string_view kDashE[] = {"-e"};
      return wrap(words, kDashE);
    }
  }
  for (const Terminal& t : kTerminals) {
    // An empty exists function matches nothing, so only $TERMINAL can then supply a terminal.
    if (env.exists && env.exists(std::string(t.name))) return wrap({std::string(t.name)}, t.before);
  }
  return std::nullopt;
}

}  // namespace

// Joins with single spaces and no quoting, so an argument holding a space cannot be told apart in
// the result; it is only written to the log.
std::string EditorCommand::command_line() const {
  std::string s = program;
  for (const std::string& a : args) (s += ' ') += a;
  return s;
}

std::string windows_editor_parameters(std::string_view executable, std::string_view path, int line) {
  std::string_view format = " %s";
  const std::string_view name = file_name(executable);
  for (const WindowsEditor& e : kWindowsEditors) {
    for (std::string_view n : e.names) {
      // There is no break, so the last matching entry wins; the match ignores case.
      if (!n.empty() && same_ignoring_case(n, name)) format = e.format;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the end of the format is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char conv = format[++i];
    if (conv == 'c') out += '"';
    else if (conv == 's') out += path;
    else if (conv == 'd') out += std::to_string(line);
    else out += conv;
  }
  return out;
}

std::vector<std::string> linux_editor_arguments(std::string_view program, const std::string& path, int line,
                                                bool* terminal) {
  const std::string_view name = file_name(program);
  const std::string l = std::to_string(line);
  LineStyle style = LineStyle::kPathOnly;
  bool needs_terminal = false;
  for (const LinuxEditor& e : kLinuxEditors) {
    if (e.name == name) {
      style = e.style;
      needs_terminal = e.terminal;
    }
  }
  if (terminal) *terminal = needs_terminal;
  switch (style) {
    case LineStyle::kPlusLine: return {"+" + l, path};
    case LineStyle::kGoto: return {"--goto", path + ":" + l};
    case LineStyle::kColon: return {path + ":" + l};
    case LineStyle::kLineOption: return {"--line", l, path};
    case LineStyle::kPathOnly: break;
  }
  return {path};
}

// The editor comes from $VISUAL, then $EDITOR, then the desktop default; the first that splits
// into at least one word wins, so a value of blanks only falls through.
std::optional<EditorCommand> editor_command(const std::string& path, int line, const EditorEnvironment& env) {
  std::vector<std::string> words;
  for (const auto* choice : {&env.visual, &env.editor}) {
    if (*choice && !(*choice)->empty()) {
      words = split_words(**choice);
      if (!words.empty()) break;
    }
  }
  if (words.empty() && !env.desktop_default.empty()) words = split_words(env.desktop_default);
  if (words.empty()) return std::nullopt;

  EditorCommand c;
  c.program = words.front();
  c.args.assign(words.begin() + 1, words.end());
  // The parameters are split again, so the double quotes from %c keep a path with spaces in one
  // argument and are then removed: "Z:\g\a b.txt" /l 12 becomes three words. The table's terminal
  // flag plays no part here.
  if (ends_with_ignoring_case(c.program, ".exe")) {
    // A Windows editor under Wine: its own table, and a path Windows programs understand.
    const std::vector<std::string> params = split_words(windows_editor_parameters(c.program, wine_path(path), line));
    EditorCommand wine{"wine", {c.program}};
    wine.args.insert(wine.args.end(), c.args.begin(), c.args.end());
    wine.args.insert(wine.args.end(), params.begin(), params.end());
    return wine;
  }
  bool terminal = false;
  const std::vector<std::string> at_line = linux_editor_arguments(c.program, path, line, &terminal);
  c.args.insert(c.args.end(), at_line.begin(), at_line.end());
  // For these two programs the table entry is overridden: a terminal flag among the user's own
  // words means terminal mode. The appended "+N" and path never match one.
  if (file_name(c.program) == "emacsclient" || file_name(c.program) == "emacs") terminal = terminal_flag(c.args);
  if (!terminal) return c;
  return in_terminal(c, env);
}

// Reads the editor settings from the environment. When $VISUAL or $EDITOR is set, even to an empty
// value, it returns without looking up the desktop default, and editor_command then returns
// nullopt for an empty value.
EditorEnvironment system_editor_environment(const std::string& path) {
  EditorEnvironment env;
  env.visual = platform::getenv("VISUAL");
  env.editor = platform::getenv("EDITOR");
  env.terminal = platform::getenv("TERMINAL");
  env.exists = [](const std::string& program) { return platform::program_exists(program); };
  if (env.visual || env.editor) return env;
  // The desktop's default program for the file's type: its desktop entry's Exec line,
  // without the field codes (%f, %U...).
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
  };
  // The first query gives the file's type, the second the name of the default desktop entry; both
  // are trimmed of trailing newlines, carriage returns and spaces.
  const auto type = platform::run_for_output("xdg-mime", {"query", "filetype", path});
  if (!type || trim(*type).empty()) return env;
  const auto desktop = platform::run_for_output("xdg-mime", {"query", "default", trim(*type)});
  if (!desktop || trim(*desktop).empty()) return env;
  // The user's data folder is searched first, then each entry of XDG_DATA_DIRS in order, or the
  // standard pair when it is unset. Empty entries between colons are skipped.
  std::vector<std::string> dirs;
  dirs.push_back(platform::data_home());
  const std::string data_dirs = platform::getenv("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (std::size_t start = 0; start <= data_dirs.size();) {
    std::size_t end = data_dirs.find(':', start);
    if (end == std::string::npos) end = data_dirs.size();
    if (end > start) dirs.push_back(data_dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& dir : dirs) {
    const auto bytes = platform::read_file(dir + "/applications/" + trim(*desktop));
    if (!bytes) continue;
    const std::string text(bytes->begin(), bytes->end());
    // Only an Exec line after a newline is found, and its value runs to the next newline or to the
    // end of the file.
    const std::size_t at = text.find("\nExec=");
    if (at == std::string::npos) continue;
    const std::size_t end = text.find('\n', at + 1);
    std::string exec;
    for (const std::string& w : split_words(text.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6))) {
      // Two-character words starting with '%' are the field codes, so "prog %U" becomes "prog".
      if (w.size() == 2 && w[0] == '%') continue;
      if (!exec.empty()) exec += ' ';
      exec += w;
    }
    // The first folder holding the entry with an Exec line decides, even when only field codes
    // were there and exec ends up empty.
    env.desktop_default = exec;
    break;
  }
  return env;
}

// Builds the source path under the game folder with exactly one separator between them: "/g" and
// "src\a.txt" give "/g/src/a.txt". With record_only it logs the command and hands it to recorded
// without starting it.
std::optional<EditorCommand> jump_to_editor(const std::string& game_folder, const std::string& source_name_cp932,
                                            int line, bool record_only,
                                            const std::function<void(const EditorCommand&)>& recorded) {
  std::string name = sjis::to_utf8_lossy(source_name_cp932);
  // The name is converted first because in CP932 a backslash byte can be the second byte of a
  // character, while in UTF-8 it cannot.
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::string path = game_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  const auto command = editor_command(path, line, system_editor_environment(path));
  if (!command) {
    debug_log("editor: no editor for " + path + " (set $VISUAL or $EDITOR)");
    return std::nullopt;
  }
  if (record_only) {
    debug_log("editor (not started): " + command->command_line());
    if (recorded) recorded(*command);
  } else if (!platform::start_detached(command->program, command->args)) {
    debug_log("editor: cannot start " + command->program);
  } else {
    debug_log("editor: " + command->command_line());
  }
  return command;
}

}  // namespace tr::devsupport
