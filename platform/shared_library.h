#pragma once
// Shared libraries loaded at run time (the optional plug-ins).

#include <string>

namespace tr::platform {

/// One loaded library; unloaded when destroyed. Symbols are resolved at load time and kept
/// local to the library, so two plug-ins may export the same names.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  ~SharedLibrary() { close(); }

  /// Loads the library at `path` (closing any held before); false when it cannot be loaded.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return handle_ != nullptr; }
  /// The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  /// The loader's explanation of the last failure, or empty.
  static std::string last_error();

 private:
  void* handle_ = nullptr;
};

}  // namespace tr::platform
