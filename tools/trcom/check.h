#pragma once
// trcom --check: warnings about a project that compiles but will not do what its author
// meant. The compiler notes facts while it compiles (CheckFacts); the checks read them
// together with the project's files and packs and print "file:line:column: warning:"
// lines with a hint.
//
// What is checked:
//   - image, sound and movie names written as text literals that no file or pack of the
//     project provides (names computed at run time cannot be checked);
//   - labels that nothing jumps to, calls or starts a task at (skipped when some target
//     is computed at run time, since any label might then be reached);
//   - variables that are declared but never read;
//   - endless loops ("loop" without a count, "while" with a constant true condition)
//     whose body has no WAIT, no message and no way out (break, goto, return, call);
//   - commands that the engine does not provide yet.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/trcom/diagnostics.h"

namespace tr::trcom {

struct SourcePlace {
  std::string file;  // as in diagnostics
  int line = 0;
  int column = 0;
};

/// Resource kinds of a name, as the engine resolves them.
enum class ResourceKind { kImage, kSound, kMovie, kFile };

struct CheckFacts {
  struct Label {
    std::string name;
    SourcePlace at;
  };
  struct VariableDecl {
    std::string name;
    int number = 0;
    SourcePlace at;
  };
  struct Resource {
    ResourceKind kind = ResourceKind::kFile;
    std::string name;     // CP932, as written
    std::string command;  // the command that loads it ("LAYER")
    SourcePlace at;
  };
  struct Command {
    std::string name;
    SourcePlace at;
  };

  std::vector<Label> labels;         // definitions
  std::set<std::string> label_uses;  // targets named by constant texts
  bool computed_targets = false;     // some target is computed at run time
  std::vector<VariableDecl> variables;
  std::set<int> read_variables;      // numbers of variables read somewhere
  std::vector<Resource> resources;
  std::vector<SourcePlace> busy_loops;
  std::vector<Command> unbuilt_commands;
};

/// Whether the project provides `name` (CP932) as a resource of `kind`.
using ResourceProbe = std::function<bool(ResourceKind kind, const std::string& name)>;

/// Adds one warning per finding to `diag`, in source order within each check.
/// `project_names` (CP932) are offered in "did you mean" hints besides the names the
/// scripts load that exist.
void report_checks(const CheckFacts& facts, const ResourceProbe& provides, Diagnostics& diag,
                   const std::vector<std::string>& project_names = {});

/// The probe the command-line tool uses: the project's folder files and its packs, looked
/// up the way the engine looks them up (extension fall-back in the project's order).
ResourceProbe project_resource_probe(const std::filesystem::path& root, const std::array<std::uint8_t, 8>& image_order,
                                     const std::array<std::uint8_t, 4>& sound_order);

/// trcom --check PROJECT_DIR: compiles in memory (nothing is written) and reports.
/// Returns 0 when the project compiles (warnings or not), 1 on errors, 2 on file-system
/// problems; the lines go to `log`.
int check_folder(const std::filesystem::path& root, std::string& log);

}  // namespace tr::trcom
