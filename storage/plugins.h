#pragma once
// Optional plug-ins loaded at run time: the animation driver (the player library plus the
// vendor driver it needs) and the companion library of command 114. None ships with the
// engine; when one is absent the engine takes the "not available" paths.
//
// Plug-in C interface (see docs/storage.md): a plug-in is a shared library exporting
//
//   extern "C" void* tr_plugin_entry(unsigned ordinal);
//
// which returns the routine for an entry ordinal, or null when it has none. The calling
// conventions per ordinal are those of the call sites (driver creation is ordinal 2 of
// the animation library: `void* (*)(const std::uint32_t words[3])`).
//
// File names, looked for in the game folder, then in the program's folder:
//   animation player library  "libtremote.so"  (needs "libemotedriver.so" to load)
//   companion library         "libtrohc.so"

#include <string>

#include "platform/shared_library.h"

namespace tr::storage {

class Plugin {
 public:
  Plugin() = default;
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  /// Loads the first of `folders` + `file` that opens. False when none does.
  bool load(const std::string& file, const std::string* folders, int folder_count);
  /// Whether a library can be loaded at all (loaded and released at once).
  static bool present(const std::string& file, const std::string* folders, int folder_count);
  void unload();
  bool loaded() const { return library_.is_open(); }
  /// Routine for an ordinal, or null (also when not loaded).
  void* entry(unsigned ordinal) const;

 private:
  platform::SharedLibrary library_;
  void* (*entry_)(unsigned) = nullptr;
};

/// The optional libraries of one run.
struct Plugins {
  Plugin animation;  // "libtremote.so"; bound only when the driver is present
  Plugin companion;  // "libtrohc.so"
};

}  // namespace tr::storage
