#pragma once
// Source files arrive as UTF-8 (with or without a byte-order mark) or as Shift-JIS; the
// compiler works on CP932 lines, each with a map from byte offset to character column.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/trcom/diagnostics.h"

namespace tr::trcom {

struct SourceLine {
  int number = 0;                     // 1-based line number
  std::string text;                   // CP932, without the line break
  std::vector<std::uint32_t> columns; // columns[i] = 1-based column of byte i (size text.size() + 1)

  int column_at(std::size_t byte) const {
    return static_cast<int>(byte < columns.size() ? columns[byte] : (columns.empty() ? 1 : columns.back()));
  }
};

struct SourceFile {
  std::string name;   // display name (UTF-8, forward slashes)
  std::vector<SourceLine> lines;
};

/// Decodes `bytes` into CP932 lines. A character that CP932 cannot hold, or a byte
/// sequence that is neither UTF-8 nor Shift-JIS, is reported at its line and column and
/// replaced by '?'. Returns false when anything was reported.
bool decode_source(std::string_view bytes, SourceFile& out, Diagnostics& diag);

/// UTF-8 text to CP932 for names and captions; nothing when a character has no CP932 form.
bool to_cp932(std::string_view utf8, std::string& out);

}  // namespace tr::trcom
