#pragma once
// Compiling a project folder: PROJECT/project.trp and its sources in, PROJECT/trbin out.
// The command-line compiler is this function; tests call it in-process to build fixtures.

#include <filesystem>
#include <string>

namespace tr::trcom {

/// Compiles the project in `root` into root/trbin. Diagnostics and failure notes (the
/// lines the command-line tool writes to standard error) are appended to `log`.
/// Returns the tool's exit status: 0 compiled, 1 errors in the project, 2 file-system
/// problems.
int compile_folder(const std::filesystem::path& root, std::string& log);

}  // namespace tr::trcom
