// trcom: compiles a game project's script sources and configuration into PROJECT/trbin.
//
//   trcom PROJECT_DIR
//   GAME/system/TRCom/trcom tr   (started so by the engine: compile GAME, hand it over)
//
// Reads PROJECT_DIR/project.trp and the sources it names (every *.trs file under the
// folder when it names none), writes tre, trc, trt, trt_list, trv, trl, trcfg and one
// trtNNNNN.tbn per source into PROJECT_DIR/trbin. Diagnostics go to standard error as
// "file:line:column: error: text". Exit status: 0 compiled, 1 errors in the project,
// 2 usage or file-system problems.

#include <iostream>
#include <string>

#include "core/version.h"
#include "script/command_table.h"
#include "script/sysvar_table.h"
#include "tools/trcom/check.h"
#include "tools/trcom/compiler.h"
#include "tools/trcom/folder.h"
#include "tools/trcom/link.h"

using namespace tr::trcom;

namespace {

constexpr const char* kUsage =
    "usage: trcom PROJECT_DIR\n"
    "       trcom --check PROJECT_DIR     (compile in memory and warn; writes nothing)\n"
    "       trcom --commands | --sysvars   (print the command or system-variable reference)\n"
    "       trcom --version\n"
    "Compiles PROJECT_DIR/project.trp and its .trs sources into PROJECT_DIR/trbin.\n"
    "--check also warns about image, sound and movie names no file or pack provides,\n"
    "labels never reached, variables never read, endless loops without a WAIT and\n"
    "commands that are not yet available.\n";

// The reference tables of docs/script-language.md are this output.
void print_commands() {
  static const char* kClass[] = {"number", "text", "raw"};
  std::cout << "| Id | Command | Arguments (id name: class, range check) |\n|---|---|---|\n";
  for (int id = 0; id < tr::script::kCommandCount; ++id) {
    const auto& c = tr::script::kCommandTable[id];
    std::cout << "| " << id << " | ";
    if (c.name.empty()) std::cout << "—";
    else std::cout << '`' << c.name << '`';
    // The engine has no handler for these yet: a script that reaches one stops (900050).
    if (tr::script::is_not_yet_built(id)) std::cout << " (not yet available)";
    std::cout << " | ";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--check") {
    std::string log;
    const int status = check_folder(argv[2], log);
    std::cerr << log;
    return status;
  }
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
  // The engine starts system/TRCom/trcom with "tr" and waits for the compiled game.
  if (arg == "tr") return run_link(argv[0]);
  if (arg == "--version") {
    std::cout << "trcom " << tr::kProductVersion << " (compiled files version " << kCompilerVersion << ")\n";
    return 0;
  }
  std::string log;
  const int status = compile_folder(arg, log);
  std::cerr << log;
  return status;
}
