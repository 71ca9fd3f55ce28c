// Named shared memory on POSIX shm objects.

#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tr::platform {

namespace {

std::string shm_name(const std::string& name) { return name.empty() || name[0] != '/' ? "/" + name : name; }

}  // namespace

SharedMemory::~SharedMemory() {
  if (address_) ::munmap(address_, size_);
  if (owner_) ::shm_unlink(name_.c_str());
}

std::unique_ptr<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size) {
  if (size == 0) return nullptr;
  const std::string n = shm_name(name);
  // A crashed run may have left the name behind; its contents mean nothing now.
  ::shm_unlink(n.c_str());
  const int fd = ::shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return nullptr;
  std::unique_ptr<SharedMemory> m(new SharedMemory);
  m->name_ = n;
  m->owner_ = true;  // from here the destructor removes the name, also on failure
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  m->address_ = p;
  m->size_ = size;
  return m;
}

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name) {
  const std::string n = shm_name(name);
  const int fd = ::shm_open(n.c_str(), O_RDWR, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  std::unique_ptr<SharedMemory> m(new SharedMemory);
  m->name_ = n;
  m->address_ = p;
  m->size_ = size;
  return m;
}

}  // namespace tr::platform
