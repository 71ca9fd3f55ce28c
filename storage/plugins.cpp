// Loading of the optional plug-ins through the platform's shared-library loader.
#include "storage/plugins.h"

namespace tr::storage {

Plugin::~Plugin() { unload(); }

bool Plugin::load(const std::string& file, const std::string* folders, int folder_count) {
  unload();
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].empty()) continue;
    const std::string path = folders[i] + file;
    platform::SharedLibrary library;
    if (!library.open(path)) continue;
    // A library without the entry routine is not one of ours.
    void* sym = library.symbol("tr_plugin_entry");
    if (!sym) continue;
    library_ = std::move(library);
    entry_ = reinterpret_cast<void* (*)(unsigned)>(sym);
    return true;
  }
  return false;
}

bool Plugin::present(const std::string& file, const std::string* folders, int folder_count) {
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].empty()) continue;
    const std::string path = folders[i] + file;
    platform::SharedLibrary library;
    if (library.open(path)) return true;
  }
  return false;
}

void Plugin::unload() {
  library_.close();
  entry_ = nullptr;
}

void* Plugin::entry(unsigned ordinal) const { return entry_ ? entry_(ordinal) : nullptr; }

}  // namespace tr::storage
