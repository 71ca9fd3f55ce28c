// What game data hands the animation-driver boundary: a variables text (EMOTE's text
// argument) and a timeline name (converted to UTF-8 for the driver). The parser must not
// read outside the text, and what it reads must survive being written out and read again
// (the listing a device reset carries across).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/sjis.h"
#include "graphics/emote_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tr::graphics;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  parse_variables_text(text, [&](std::string_view name, std::int64_t v) { pairs.emplace_back(name, v); });

  std::string again;
  for (const auto& [name, v] : pairs) append_variable(again, name, v);
  std::vector<std::pair<std::string, std::int64_t>> reread;
  parse_variables_text(again, [&](std::string_view name, std::int64_t v) { reread.emplace_back(name, v); });
  if (reread != pairs) std::abort();

  // Timeline names: any bytes, converted or replaced, never a crash.
  if (!tr::sjis::to_utf8(text)) (void)tr::sjis::to_utf8_lossy(text);
  return 0;
}
