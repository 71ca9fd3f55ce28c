// Loading of the optional plug-ins. This is the one place of the storage subsystem that
// calls the dynamic loader directly: the platform layer offers no library loader yet.
#include "storage/plugins.h"

#include <dlfcn.h>

namespace tr::storage {

Plugin::~Plugin() { unload(); }

bool Plugin::load(const std::string& file, const std::string* folders, int folder_count) {
  unload();
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].empty()) continue;
    const std::string path = folders[i] + file;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    void* sym = dlsym(h, "tr_plugin_entry");
    if (!sym) {
      // A library without the entry routine is not one of ours.
      dlclose(h);
      continue;
    }
    handle_ = h;
    entry_ = reinterpret_cast<void* (*)(unsigned)>(sym);
    return true;
  }
  return false;
}

bool Plugin::present(const std::string& file, const std::string* folders, int folder_count) {
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].empty()) continue;
    const std::string path = folders[i] + file;
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      dlclose(h);
      return true;
    }
  }
  return false;
}

void Plugin::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  entry_ = nullptr;
}

void* Plugin::entry(unsigned ordinal) const { return entry_ ? entry_(ordinal) : nullptr; }

}  // namespace tr::storage
