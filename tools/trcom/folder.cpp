// Compiling a project folder (see folder.h): reads the project file and its sources,
// compiles them in memory and writes the trbin files.

#include "tools/trcom/folder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "tools/trcom/compiler.h"
#include "tools/trcom/english_messages.h"
#include "tools/trcom/project.h"

namespace tr::trcom {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. It returns false only when the file cannot be opened or the
// stream reports a bad read, so an empty file gives true and an empty string.
bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Written beside the target and renamed over it, so a failed run leaves the old file.
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  // The error_code overload reports a failed rename through `ec` instead of throwing, and an
  // existing target is replaced.
  fs::rename(temp, path, ec);
  return !ec;
}

// Paths are shown and recorded with '/' separators, so log lines and manifest names have the same
// form on every platform.
std::string generic(const fs::path& p) { return p.generic_string(); }

}  // namespace

// Inputs whose time cannot be read, such as a file that has gone missing, are skipped rather than
// failing. Each stamp is moved from the file clock to the system clock before counting
// nanoseconds, giving lines like "1700000000000000000\tmain.trs\n".
std::string manifest_text(const fs::path& root, const std::vector<std::string>& inputs) {
  std::string text;
  for (const std::string& name : inputs) {
    std::error_code ec;
    const auto stamp = fs::last_write_time(root / name, ec);
    if (ec) continue;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(stamp).time_since_epoch());
    text += std::to_string(ns.count()) + "\t" + name + "\n";
  }
  return text;
}

// Status 2 is returned only for an unusable folder or an unreadable project file. Every later
// problem is recorded in the diagnostics and turns into status 1.
int build_folder(const fs::path& root, std::string& log, FolderBuild& build) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    log += std::string("trcom: ") + root.string() + " is not a folder\n";
    return 2;
  }
  Diagnostics& diag = build.diagnostics;
  ProjectConfig& project = build.project;
  std::string text;
  if (!read_file(root / kProjectFile, text)) {
    log += std::string("trcom: ") + generic(root / kProjectFile) + ": cannot read the project file\n";
    return 2;
  }
  // Project-file errors do not stop the steps below; they only make diag.ok() false, which skips
  // compile_project.
  parse_project(text, std::string(kProjectFile), project, diag);

  std::vector<std::string> names = project.sources;
  // With no sources listed, every .trs file under the root is used. Directories named trbin are
  // not entered, because they hold output, and the names are sorted so the order does not depend
  // on directory iteration.
  if (names.empty()) {
    // An iteration error ends the scan quietly with the names found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory() && it->path().filename() == "trbin") {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && it->path().extension() == ".trs")
        names.push_back(generic(fs::relative(it->path(), root)));
    }
    std::sort(names.begin(), names.end());
  }
  if (names.empty()) diag.error(std::string(kProjectFile), 0, 0, "the project has no .trs source files");
  // The inputs are the sources, then the project file, then a message file if one is named; this
  // is the list manifest_text stamps.
  build.inputs = names;
  build.inputs.push_back(std::string(kProjectFile));
  // "messages = english" names the English table shipped with trcom, not a file.
  const bool english = project.messages == kEnglishMessages;
  if (!project.messages.empty() && !english) build.inputs.push_back(project.messages);

  std::vector<SourceInput> sources;
  for (const auto& name : names) {
    SourceInput s;
    s.name = name;
    // An unreadable source is reported and left out, and the rest are still read, so one run
    // reports every missing file.
    if (!read_file(root / name, s.bytes)) {
      diag.error(name, 0, 0, "cannot read this source file");
      continue;
    }
    sources.push_back(std::move(s));
  }

  std::vector<std::pair<int, std::string>> messages;
  if (!project.messages.empty() && !english) {
    std::string mtext;
    if (!read_file(root / project.messages, mtext)) diag.error(project.messages, 0, 0, "cannot read the message file");
    else parse_messages(mtext, project.messages, messages, diag);
  }

  CompileOutput& out = build.output;
  // The && short-circuits, so compile_project runs only when nothing above has reported an error.
  const bool ok = diag.ok() && compile_project(project, sources, messages, out, diag, build.facts);
  log += diag.format();
  if (!ok) {
    log += std::string("trcom: ") + std::to_string(diag.error_count()) + " error" + (diag.error_count() == 1 ? "" : "s") +
           "; nothing written\n";
    return 1;
  }
  return 0;
}

// Nothing is written unless build_folder returns 0. The manifest is added to the outputs so it is
// written by the same loop as the compiled files.
int compile_folder(const fs::path& root, std::string& log) {
  FolderBuild build;
  if (const int status = build_folder(root, log, build); status != 0) return status;
  std::error_code ec;
  CompileOutput& out = build.output;
  const std::string manifest = manifest_text(root, build.inputs);
  out.files.push_back({kManifestFile, std::vector<std::uint8_t>(manifest.begin(), manifest.end())});

  const fs::path bin = root / "trbin";
  fs::create_directories(bin, ec);
  if (ec) {
    log += std::string("trcom: cannot create ") + generic(bin) + ": " + ec.message() + "\n";
    return 2;
  }
  // Bodies of files that no longer exist are removed, so the folder holds this build only.
  for (auto it = fs::directory_iterator(bin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // A body name is exactly 12 characters: "trt", five digits, ".tbn", for example
    // "trt00042.tbn". Such files are deleted when this build did not produce them.
    const bool body = n.size() == 12 && n.rfind("trt", 0) == 0 && n.substr(8) == ".tbn" &&
                      std::all_of(n.begin() + 3, n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
    if (body && std::none_of(out.files.begin(), out.files.end(), [&](const OutputFile& f) { return f.name == n; }))
      fs::remove(it->path(), ec);
  }
  // Files are written one at a time; on the first failure the earlier ones have already replaced
  // their old versions.
  for (const auto& f : out.files) {
    if (!write_file(bin / f.name, f.bytes)) {
      log += std::string("trcom: cannot write ") + generic(bin / f.name) + "\n";
      return 2;
    }
  }
  if (const int status = write_player_settings(root, log); status != 0) return status;
  return 0;
}

}  // namespace tr::trcom
