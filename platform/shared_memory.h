#pragma once
// Named shared memory between two processes (POSIX shm_open + mmap). The creator owns the
// name: it replaces a stale object of the same name and removes the name when released.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tr::platform {

class SharedMemory {
 public:
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  /// Creates a zero-filled object of `size` bytes under `name` (a leading '/' is added when
  /// missing) and maps it read-write. Null on failure.
  static std::unique_ptr<SharedMemory> create(const std::string& name, std::size_t size);
  /// Maps an existing object in full, read-write. Null when it does not exist or cannot be
  /// mapped.
  static std::unique_ptr<SharedMemory> open(const std::string& name);

  std::uint8_t* data() { return static_cast<std::uint8_t*>(address_); }
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
  std::size_t size() const { return size_; }

 private:
  SharedMemory() = default;
  void* address_ = nullptr;
  std::size_t size_ = 0;
  std::string name_;
  bool owner_ = false;
};

}  // namespace tr::platform
