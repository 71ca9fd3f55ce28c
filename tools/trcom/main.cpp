// trcom: compiles a game project's script sources and configuration into PROJECT/trbin.
//
//   trcom PROJECT_DIR
//
// Reads PROJECT_DIR/project.trp and the sources it names (every *.trs file under the
// folder when it names none), writes tre, trc, trt, trt_list, trv, trl, trcfg and one
// trtNNNNN.tbn per source into PROJECT_DIR/trbin. Diagnostics go to standard error as
// "file:line:column: error: text". Exit status: 0 compiled, 1 errors in the project,
// 2 usage or file-system problems.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "script/command_table.h"
#include "script/sysvar_table.h"
#include "tools/trcom/compiler.h"
#include "tools/trcom/project.h"

namespace fs = std::filesystem;
using namespace tr::trcom;

namespace {

constexpr const char* kUsage =
    "usage: trcom PROJECT_DIR\n"
    "       trcom --commands | --sysvars   (print the command or system-variable reference)\n"
    "Compiles PROJECT_DIR/project.trp and its .trs sources into PROJECT_DIR/trbin.\n";

// The reference tables of docs/script-language.md are this output.
void print_commands() {
  static const char* kClass[] = {"number", "text", "raw"};
  std::cout << "| Id | Command | Arguments (id name: class, range check) |\n|---|---|---|\n";
  for (int id = 0; id < tr::script::kCommandCount; ++id) {
    const auto& c = tr::script::kCommandTable[id];
    std::cout << "| " << id << " | " << (c.name.empty() ? "—" : "`" + std::string(c.name) + "`") << " | ";
    bool first = true;
    for (std::size_t a = 0; a < c.args.size(); ++a) {
      if (c.args[a].name.empty()) continue;
      std::cout << (first ? "" : ", ") << a << " `" << c.args[a].name << "`";
      if (c.args[a].value_class != 0 || c.args[a].check != 0) {
        std::cout << " (" << kClass[c.args[a].value_class % 3];
        if (c.args[a].check) std::cout << ", check " << int(c.args[a].check);
        std::cout << ")";
      }
      first = false;
    }
    std::cout << (first ? "none" : "") << " |\n";
  }
}

void print_sysvars() {
  static const char* kType[] = {"", "integer", "float", "text"};
  std::cout << "| No. | Name | Type | Dimensions | Assignable |\n|---|---|---|---|---|\n";
  for (const auto& v : tr::script::system_variables()) {
    std::cout << "| " << v.number << " | `" << v.name << "` | " << kType[v.type % 4] << " | ";
    if (v.sizes.empty()) std::cout << "—";
    for (std::size_t k = 0; k < v.sizes.size(); ++k) std::cout << (k ? " x " : "") << v.sizes[k];
    if (v.indirect) std::cout << " (reference first)";
    std::cout << " | " << (v.writable ? "yes" : "") << " |\n";
  }
}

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
  fs::rename(temp, path, ec);
  return !ec;
}

std::string generic(const fs::path& p) { return p.generic_string(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string arg = argv[1];
  if (arg == "--help" || arg == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (arg == "--commands") {
    print_commands();
    return 0;
  }
  if (arg == "--sysvars") {
    print_sysvars();
    return 0;
  }
  if (arg == "--version") {
    std::cout << "trcom " << kCompilerVersion << "\n";
    return 0;
  }
  const fs::path root = arg;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "trcom: " << arg << " is not a folder\n";
    return 2;
  }
  Diagnostics diag;
  ProjectConfig project;
  std::string text;
  if (!read_file(root / kProjectFile, text)) {
    std::cerr << "trcom: " << generic(root / kProjectFile) << ": cannot read the project file\n";
    return 2;
  }
  parse_project(text, std::string(kProjectFile), project, diag);

  std::vector<std::string> names = project.sources;
  if (names.empty()) {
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

  std::vector<SourceInput> sources;
  for (const auto& name : names) {
    SourceInput s;
    s.name = name;
    if (!read_file(root / name, s.bytes)) {
      diag.error(name, 0, 0, "cannot read this source file");
      continue;
    }
    std::string cp;
    sources.push_back(std::move(s));
  }

  std::vector<std::pair<int, std::string>> messages;
  if (!project.messages.empty()) {
    std::string mtext;
    if (!read_file(root / project.messages, mtext)) diag.error(project.messages, 0, 0, "cannot read the message file");
    else parse_messages(mtext, project.messages, messages, diag);
  }

  CompileOutput out;
  const bool ok = diag.ok() && compile_project(project, sources, messages, out, diag);
  std::cerr << diag.format();
  if (!ok) {
    std::cerr << "trcom: " << diag.error_count() << " error" << (diag.error_count() == 1 ? "" : "s")
              << "; nothing written\n";
    return 1;
  }

  const fs::path bin = root / "trbin";
  fs::create_directories(bin, ec);
  if (ec) {
    std::cerr << "trcom: cannot create " << generic(bin) << ": " << ec.message() << "\n";
    return 2;
  }
  // Bodies of files that no longer exist are removed, so the folder holds this build only.
  for (auto it = fs::directory_iterator(bin, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    const bool body = n.size() == 12 && n.rfind("trt", 0) == 0 && n.substr(8) == ".tbn" &&
                      std::all_of(n.begin() + 3, n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
    if (body && std::none_of(out.files.begin(), out.files.end(), [&](const OutputFile& f) { return f.name == n; }))
      fs::remove(it->path(), ec);
  }
  for (const auto& f : out.files) {
    if (!write_file(bin / f.name, f.bytes)) {
      std::cerr << "trcom: cannot write " << generic(bin / f.name) << "\n";
      return 2;
    }
  }
  return 0;
}
