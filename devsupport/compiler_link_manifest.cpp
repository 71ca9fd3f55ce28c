// Noticing a trbin/ older than its sources (see compiler_link_manifest.h).

#include "devsupport/compiler_link_manifest.h"

#include <cstdlib>

#include "platform/files.h"

namespace tr::devsupport {

// Lists the build inputs from trbin/trsrc.txt whose file is now missing, is no longer a regular
// file, or was modified after the time recorded for it. The caller gets back the names as written
// in the list.
std::vector<std::string> stale_sources(const std::string& game_folder) {
  std::vector<std::string> stale;
  const auto bytes = platform::read_file(game_folder + "trbin/trsrc.txt");
  if (!bytes) return stale;
  const std::string text(bytes->begin(), bytes->end());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    // Lines without a tab, or with an empty time before it, are skipped rather than counted as
    // stale.
    if (tab == std::string::npos || tab == 0) continue;
    // strtoll stops at the tab, so "1700\ta.txt" records 1700; a time that does not parse reads as
    // 0.
    const long long recorded = std::strtoll(line.c_str(), nullptr, 10);
    const std::string name = line.substr(tab + 1);
    const platform::FileStatus now = platform::file_status(game_folder + name);
    if (now.kind != platform::FileKind::File || now.modified_ns > recorded) stale.push_back(name);
  }
  return stale;
}

}  // namespace tr::devsupport
