/*
 * Helpers for tests that build a project folder on disk. TempDir owns a fresh folder. TempProject
 * fills it and compiles it through the in-process compiler. The run_* functions start programs
 * through the shell with standard error merged into the captured output.
 */
#include "tests/support/project_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/trcom/folder.h"

namespace tr::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp needs a writable, NUL-terminated buffer whose name ends in "XXXXXX"; it replaces those
  // six characters in place. An empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // Any value of TR_KEEP_TEMP, even an empty one, keeps the folder.
  if (std::getenv("TR_KEEP_TEMP")) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

TempProject::TempProject(const std::map<std::string, std::string>& files, const std::string& project)
    : dir_("tr_project") {
  // The project file is written first, so an entry "project.trp" in `files` replaces it.
  write("project.trp", project);
  for (const auto& [name, content] : files) write(name, content);
}

void TempProject::write(const std::string& relative, const std::string& content) const {
  const fs::path p = dir() / relative;
  // Creates the subfolders of a nested path such as "a/b/c.trs" before opening the file. The trunc
  // flag replaces older content.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

CompileResult TempProject::compile() const { return compile_folder(dir()); }

CompileResult compile_folder(const fs::path& folder) {
  CompileResult r;
  r.exit_code = trcom::compile_folder(folder, r.output);
  return r;
}

std::vector<std::uint8_t> TempProject::read(const std::string& relative) const {
  std::ifstream in(dir() / relative, std::ios::binary);
  // A missing file and an empty file both give an empty vector.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

fs::path bin_path(const std::string& program) {
  const char* dir = std::getenv("TR_BIN_DIR");
  return fs::path(dir && *dir ? dir : "build/bin") / program;
}

CompileResult run_engine_program(const fs::path& game_dir, int frames, const std::string& extra) {
  // TR_QUIET=1 is set only in the engine process's environment, through the shell prefix.
  return run_command("TR_QUIET=1 " + shell_quote(bin_path("engine").string()) + " --headless --no-pacing --frames " +
                     std::to_string(frames) + " --game " + shell_quote(game_dir.string()) + " " + extra);
}

// Wraps the string in single quotes and turns each quote into '\'' so the shell reads it
// literally. For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

CompileResult run_command(const std::string& command_line) {
  CompileResult r;
  const std::string full = command_line + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  // If popen fails, the result keeps exit_code -1 and empty output.
  if (!pipe) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and reports -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace tr::test
