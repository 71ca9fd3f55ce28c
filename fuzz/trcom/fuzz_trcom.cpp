// Any bytes as a script source (and, after a 0xFF 0x00 separator, as the project file):
// the compiler must report or compile, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/trcom/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view project_text;
  if (const auto cut = input.find(std::string_view("\xFF\x00", 2)); cut != std::string_view::npos) {
    project_text = input.substr(cut + 2);
    input = input.substr(0, cut);
  }
  tr::trcom::Diagnostics diag;
  tr::trcom::ProjectConfig project;
  tr::trcom::parse_project(project_text, "project.trp", project, diag);
  std::vector<tr::trcom::SourceInput> sources{{"main.trs", std::string(input)},
                                              {"other.trs", ":label SYSTEM_START\n:return\n"}};
  tr::trcom::CompileOutput out;
  tr::trcom::compile_project(project, sources, {}, out, diag);
  (void)diag.format();
  return 0;
}
