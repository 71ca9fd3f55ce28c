#pragma once
// The editor jump: opens a script source in the author's text editor at a line.
//
// Windows editors (run through Wine, and the model for the rest) take one parameter
// string built by a table keyed on the executable's file name. On Linux the editor is
// $VISUAL, else $EDITOR, else the desktop's default program for the source's file type
// (xdg-mime); a second table gives each editor's "open at line" arguments. Editors that
// need a terminal are started inside a terminal emulator. Nothing goes through a shell.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::devsupport {

/// Parameter string of a Windows editor for `path` at `line` (begins with a space), chosen
/// by the executable's file name, compared ignoring case; any other editor gets " path".
std::string windows_editor_parameters(std::string_view executable, std::string_view path, int line);

/// A program and its arguments, started without a shell.
struct EditorCommand {
  std::string program;
  std::vector<std::string> args;
  std::string command_line() const;  // for logs: the words joined by spaces
};

/// "Open at line" arguments of a Linux editor (chosen by the program's file name), for
/// `path` at `line`; an unknown editor gets the path alone. `terminal` is set when the
/// editor needs a terminal.
std::vector<std::string> linux_editor_arguments(std::string_view program, const std::string& path, int line,
                                                bool* terminal = nullptr);

/// What the choice of an editor depends on; the engine fills it from the system, tests fill
/// it by hand.
struct EditorEnvironment {
  std::optional<std::string> visual;       // $VISUAL
  std::optional<std::string> editor;       // $EDITOR
  std::optional<std::string> terminal;     // $TERMINAL
  std::string desktop_default;             // the associated program (empty: none)
  std::function<bool(const std::string&)> exists;  // whether a program can be started
};

/// The system's values: the variables, and the program xdg-mime associates with `path`.
EditorEnvironment system_editor_environment(const std::string& path);

/// The command that opens `path` at `line`, or nothing when no editor is known. A Windows
/// executable (".exe") is run through wine with the Windows table's parameters.
std::optional<EditorCommand> editor_command(const std::string& path, int line, const EditorEnvironment& env);

/// The editor jump of the error dialog: the source path is the game folder followed by the
/// source name (CP932, backslashes). With `record_only` (headless runs) the command is
/// logged and passed to `recorded` instead of being started. Returns the command chosen.
std::optional<EditorCommand> jump_to_editor(const std::string& game_folder, const std::string& source_name_cp932,
                                            int line, bool record_only,
                                            const std::function<void(const EditorCommand&)>& recorded = {});

}  // namespace tr::devsupport
