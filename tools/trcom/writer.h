#pragma once
// Writers of the trbin files. Every file is laid out exactly as the engine's loaders read
// it; reserved header words carry a short tag of the file kind and zeros.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "script/program.h"
#include "script/script_file.h"
#include "tools/trcom/compiler.h"
#include "tools/trcom/expression.h"

namespace tr::trcom {

struct WriterInput {
  const ProjectConfig* project = nullptr;
  std::vector<std::pair<int, std::string>> messages;  // CP932 texts, sorted by number
  std::uint32_t variable_count = 999;                 // V: the highest variable index
  std::vector<const Variable*> declarations;
  struct BodyOut {
    std::vector<script::Instruction> code;
    std::vector<script::ArgumentRecord> args;
    std::vector<std::uint8_t> expr;
    std::vector<std::int32_t> lines;
    std::string source_name;  // CP932, backslashes
  };
  std::vector<BodyOut> bodies;
  std::vector<script::Label> labels;  // in definition order
  std::span<const char* const> library_errors;  // texts 0..36 (UTF-8); empty: the Japanese ones
};

/// Writes tre, trc, trt, trt_list, trv, trl, trcfg and one body per source into `out`.
void write_all(const WriterInput& in, CompileOutput& out);

/// The label table as written: sorted by hash (then name, file, instruction), and the
/// bucket table (first label of each top hash byte; a bucket without labels holds the
/// label count).
void sort_labels(std::vector<script::Label>& labels, std::array<std::int32_t, 256>& buckets);

}  // namespace tr::trcom
