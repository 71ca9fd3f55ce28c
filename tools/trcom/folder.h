#pragma once
// Compiling a project folder: PROJECT/project.trp and its sources in, PROJECT/trbin out.
// The command-line compiler is this function; tests call it in-process to build fixtures.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/trcom/compiler.h"
#include "tools/trcom/diagnostics.h"
#include "tools/trcom/project.h"

namespace tr::trcom {

/// Compiles the project in `root` into root/trbin. Diagnostics and failure notes (the
/// lines the command-line tool writes to standard error) are appended to `log`.
/// Returns the tool's exit status: 0 compiled, 1 errors in the project, 2 file-system
/// problems.
int compile_folder(const std::filesystem::path& root, std::string& log);

/// A project compiled in memory: the files trbin would receive, the diagnostics, and the
/// project's input files (sources, project file, message file; relative, '/' separated).
struct FolderBuild {
  CompileOutput output;
  Diagnostics diagnostics;
  std::vector<std::string> inputs;
  ProjectConfig project;         // the parsed project file
  CheckFacts* facts = nullptr;   // when set, receives what trcom --check looks at
};
/// Compiles the project in `root` without writing anything. Returns 0, 1 or 2 as
/// compile_folder does; the diagnostics are also appended to `log`.
int build_folder(const std::filesystem::path& root, std::string& log, FolderBuild& build);

/// The file in trbin that lists the inputs a build was made from, one a line:
/// modification time (nanoseconds since the epoch), a tab, the name. The engine reads it
/// in debug mode to notice sources newer than the build.
constexpr const char* kManifestFile = "trsrc.txt";
std::string manifest_text(const std::filesystem::path& root, const std::vector<std::string>& inputs);

}  // namespace tr::trcom
