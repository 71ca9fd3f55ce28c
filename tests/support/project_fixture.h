#pragma once
// Test fixtures built from source: a fresh temporary folder holding a project file and
// script sources, compiled in-process by our own compiler (trcom's library). Tests then
// load the compiled files or run the engine on the folder; programs (engine, trpack) are
// found through TR_BIN_DIR, which tr_test() sets.
//
//   tr::test::TempProject p({{"main.trs", ":label SYSTEM_START\nHello\n"}});
//   auto r = p.compile();          // compiles; r.exit_code, r.output as trcom gives them
//   auto bytes = p.read("trbin/trt00000.tbn");

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tr::test {

/// A default project file: 800 x 600, debug on.
inline constexpr const char* kDefaultProject = "caption = test\nwidth = 800\nheight = 600\ndebug = on\n";

struct CompileResult {
  int exit_code = -1;
  std::string output;  // the compiler's standard output and error, together
};

/// A temporary folder, removed when the object goes (kept when TR_KEEP_TEMP is set).
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "tr_test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempProject {
 public:
  /// Writes `files` (relative path -> content) and the project file into a new folder.
  explicit TempProject(const std::map<std::string, std::string>& files, const std::string& project = kDefaultProject);

  const std::filesystem::path& dir() const { return dir_.path(); }
  /// Adds or replaces a file.
  void write(const std::string& relative, const std::string& content) const;
  /// Compiles the folder with trcom's compiler, in-process.
  CompileResult compile() const;
  /// Reads a file of the folder (empty when missing).
  std::vector<std::uint8_t> read(const std::string& relative) const;

 private:
  TempDir dir_;
};

/// Compiles a project folder as trcom does (in-process): exit status and diagnostics.
CompileResult compile_folder(const std::filesystem::path& folder);

/// Runs the engine program headless on `game_dir`: always bounded by `frames` frame
/// steps and without frame pacing, so no run can hang or sleep through real frame times.
/// `extra` holds further options and game arguments, already quoted for the shell.
/// Standard output and error come back together; debug log lines are kept out.
CompileResult run_engine_program(const std::filesystem::path& game_dir, int frames, const std::string& extra = "");

/// Path of a program built into the binary folder (TR_BIN_DIR, else "build/bin").
std::filesystem::path bin_path(const std::string& program);
/// Runs a command line through the shell, capturing standard output and error.
CompileResult run_command(const std::string& command_line);
/// Quotes a path for the shell.
std::string shell_quote(const std::string& s);

}  // namespace tr::test
