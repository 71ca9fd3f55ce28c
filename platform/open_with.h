#pragma once
// "Open with the associated program": the desktop's choice of program for a file (the
// default application that xdg-mime names), starting it without a shell, with or without
// waiting for it to end. Paths are native (UTF-8).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::platform {

/// Splits a parameter text into words the way a command line is read, without a shell:
/// blanks separate words, double quotes group blanks into a word (a backslash inside
/// quotes keeps the next character), and nothing is expanded or run.
std::vector<std::string> split_parameters(std::string_view text);

/// The full path of the program that opens `path`: the file itself when it is an
/// executable program, else the program of the desktop's default application for the
/// file's type (xdg-mime). Nothing when the file does not exist or no program is named.
std::optional<std::string> associated_program(const std::string& path);

/// The command line (program first) that opens `path` with its associated program and
/// `parameters` after it: an executable file runs itself; a document opens with the
/// desktop entry's command (field codes filled with the path). Nothing when neither
/// applies.
std::optional<std::vector<std::string>> associated_command(const std::string& path,
                                                           const std::vector<std::string>& parameters);

/// Opens `path` with its associated program. Without parameters and without waiting this
/// is the desktop's own opener (xdg-open); with parameters, or to wait, the program is
/// started directly (xdg-open when none is named: the parameters are then dropped). With
/// `wait`, returns when the started program has ended. False when nothing could be
/// started.
bool open_with_associated_program(const std::string& path, std::string_view parameters, bool wait);

}  // namespace tr::platform
