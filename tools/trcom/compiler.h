#pragma once
// The script compiler: project configuration and sources in, the trbin files out.
// Works in memory (the command-line tool and the fuzz target share it).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/trcom/check.h"
#include "tools/trcom/diagnostics.h"
#include "tools/trcom/project.h"

namespace tr::trcom {

struct SourceInput {
  std::string name;   // display name: relative path, UTF-8, '/' separators
  std::string bytes;  // file content (UTF-8 or Shift-JIS)
};

struct OutputFile {
  std::string name;  // file name inside trbin ("tre.tbn", "trt00000.tbn")
  std::vector<std::uint8_t> bytes;
};

struct CompileOutput {
  std::vector<OutputFile> files;
};

/// Compiles every source (file number = position) with the project's configuration.
/// `messages` overrides or adds message texts (CP932) to the default table. Returns false
/// when an error was reported; `out` is complete only on success. With `facts`, the
/// compiler also notes what trcom --check looks at.
bool compile_project(const ProjectConfig& project, const std::vector<SourceInput>& sources,
                     const std::vector<std::pair<int, std::string>>& messages, CompileOutput& out,
                     Diagnostics& diag, CheckFacts* facts = nullptr);

/// The compiler version written into trt.tbn.
inline constexpr std::uint32_t kCompilerVersion = 481;

}  // namespace tr::trcom
