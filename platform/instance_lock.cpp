// The single-instance guard: an exclusive flock on a file named after the hash of the
// guarded name, and beside it a listening local socket through which a second copy asks
// the running one to bring its window forward.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tr::platform {
namespace {

// 64-bit FNV-1a: a wide hash keeps two different game paths from sharing one lock file.
std::uint64_t fnv1a64(std::string_view s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string basePath(std::string_view name) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64(name)));
  return runtime_dir() + "/tavren-" + hex;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

constexpr char kRaiseMessage[] = "raise\n";

}  // namespace

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::acquire(std::string_view name) {
  release();
  held_elsewhere_ = false;
  const std::string base = basePath(name);
  const std::string lock_path = base + ".lock";
  // The file can be unlinked by the holder between our open and our flock (release
  // removes it); a lock on an unlinked file guards nothing, so check that the path still
  // names the file we locked and try again when it does not.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      held_elsewhere_ = errno == EWOULDBLOCK;
      ::close(fd);
      return false;
    }
    struct stat held{}, named{};
    if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      lock_path_ = lock_path;
      break;
    }
    ::close(fd);
  }
  if (fd_ < 0) return false;

  // Informative contents: who holds the lock.
  const std::string info = std::to_string(::getpid()) + "\n" + std::string(name) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] ssize_t written = ::write(fd_, info.data(), info.size());
  }

  // The raise socket. Holding the lock makes any socket file left there stale.
  socket_path_ = base + ".sock";
  sockaddr_un addr{};
  if (fillAddress(socket_path_, addr)) {
    ::unlink(socket_path_.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 8) == 0) {
      listen_fd_ = s;
    } else if (s >= 0) {
      ::close(s);
    }
  }
  if (listen_fd_ < 0) socket_path_.clear();  // the lock still works; raising does not
  return true;
}

void InstanceLock::release() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
  }
  socket_path_.clear();
  if (fd_ >= 0) {
    // Unlink while still holding the lock, so a newcomer either locks this file before
    // we close (and then sees it unlinked and retries) or creates a fresh one.
    ::unlink(lock_path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
}

bool InstanceLock::ask_running_copy_to_raise(std::string_view name) {
  sockaddr_un addr{};
  if (!fillAddress(basePath(name) + ".sock", addr)) return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    ok = ::send(s, kRaiseMessage, sizeof kRaiseMessage - 1, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(sizeof kRaiseMessage - 1);
  }
  ::close(s);
  return ok;
}

bool InstanceLock::raise_requested() {
  if (listen_fd_ < 0) return false;
  bool requested = false;
  for (;;) {
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: no more waiting connections
    }
    // Any connection is a request; the message body is only read to be polite.
    char buffer[16];
    [[maybe_unused]] ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
    ::close(c);
    requested = true;
  }
  return requested;
}

}  // namespace tr::platform
