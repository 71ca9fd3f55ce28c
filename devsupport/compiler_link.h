#pragma once
// The compiler link, engine side: starts system/TRCom/trcom, waits while it compiles the
// game, and receives the compiled files (the compiler file list that the resource lookup
// searches first) and the base folder through two shared-memory mappings.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tr::devsupport {

class ErrorReporter;

struct LinkedFile {
  std::string name;  // CP932, backslashes ("trbin\\trc.tbn")
  std::vector<std::uint8_t> data;
};

struct CompilerLinkResult {
  /// 0 run the game; 1 stop (the compiler is missing or could not be started, or it
  /// exited without an answer or answered "do not run"); -1 the mappings failed.
  int status = 1;
  std::vector<LinkedFile> files;
  std::string base_folder;  // where the game runs from (ends in '/')
};

/// Runs the link for the game in `game_folder` (absolute, ending in '/'). Failures show
/// their message through `errors`. `while_compiling` runs once, after the compiler has
/// started, to do work that does not need the compiled files. On success the current
/// folder is the base folder.
CompilerLinkResult run_compiler_link(const std::string& game_folder, ErrorReporter& errors,
                                     const std::function<void()>& while_compiling = {});

/// Failure texts (CP932).
std::string link_failed_text();       // the mappings could not be made
std::string compiler_start_failed_text();  // the compiler could not be started

}  // namespace tr::devsupport
