/*
 * Wraps dlopen, dlsym and dlclose around one owned handle, which is closed before reopening, on
 * move assignment and on destruction.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tr::platform {

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool SharedLibrary::open(const std::string& path) {
  close();
  // RTLD_NOW makes unresolved symbols fail the open; RTLD_LOCAL keeps this library's symbols out
  // of later libraries' lookups.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void SharedLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::string SharedLibrary::last_error() {
  const char* e = ::dlerror();
  return e ? e : "";
}

}  // namespace tr::platform
