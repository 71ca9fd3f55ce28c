// Files and folders through POSIX calls and std::filesystem.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace tr::platform {
namespace fs = std::filesystem;

namespace {

// Sockets, pipes and device files all fall to Other.
FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::File;
  if (S_ISDIR(mode)) return FileKind::Directory;
  return FileKind::Other;
}

// Reads errno at the moment it is called, so it must come before any other call that could change
// errno.
std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder part of a path ("." for a bare name), for the temporary file's place.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at index 0 means the file sits in the root: "/a" gives "/", while "a/b/c" gives "a/b".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked. Interrupted writes are retried, and on any
// other failure errno is left for the caller to read.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileStatus file_status(const std::string& path) {
  struct stat st {};
  // An empty path is Missing without asking stat, and so is any path that stat refuses.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  FileStatus out;
  out.kind = kind_of(st.st_mode);
  out.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // For example, 2 seconds and 5 nanoseconds give 2000000005.
  out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return out;
}

std::optional<std::vector<std::uint8_t>> read_file_head(const std::string& path, std::size_t max_bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  bool failed = false;
  while (out.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    const std::size_t n = std::fread(buffer, 1, want, f);
    out.insert(out.end(), buffer, buffer + n);
    // A short read ends the loop. At end of file the bytes so far are returned, but on a read
    // error they are discarded and nothing is returned.
    if (n < want) {
      failed = std::ferror(f) != 0;
      break;
    }
  }
  std::fclose(f);
  if (failed) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  // SIZE_MAX as the limit means the file is read until end of file.
  return read_file_head(path, SIZE_MAX);
}

bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> data, std::string* error,
                       int* error_number) {
  int failed_errno = 0;
  // failed_errno is captured by reference, so the value set just before the call is the one
  // reported.
  auto fail = [error, error_number, &failed_errno](std::string message) {
    if (error) *error = std::move(message);
    if (error_number) *error_number = failed_errno;
    return false;
  };
  // The temporary file must live in the target's folder: rename is atomic only within one
  // file system.
  std::string temp = path + ".tmp-XXXXXX";
  // mkstemp fills in the six X characters in place, so temp afterwards holds the real name that
  // rename and unlink use.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    failed_errno = errno;
    return fail(system_error(("cannot create a file in " + folder_of(path)).c_str()));
  }

  // Keep the permissions of the file being replaced; a new file gets the usual rw-r--r--.
  struct stat old {};
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  (void)::fchmod(fd, mode);  // permissions are a nicety, not a reason to fail
  bool ok = true;
  std::string message;
  if (!write_all(fd, data.data(), data.size())) {
    ok = false;
    failed_errno = errno;
    message = system_error("write failed");
  } else if (::fsync(fd) != 0) {
    ok = false;
    failed_errno = errno;
    message = system_error("flush to disk failed");
  }
  // close runs even after a failed write, so the descriptor is always released. Its error is
  // reported only when nothing failed earlier, so the first errno is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failed_errno = errno;
    message = system_error("close failed");
  }
  // The rename happens only once the data has been fsynced and the file closed, so the target
  // never points at incomplete data.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    failed_errno = errno;
    message = system_error(("cannot replace " + path).c_str());
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(message);
  }
  // Make the rename itself durable; a folder that cannot be synced does not undo it.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::vector<DirEntry>> list_directory(const std::string& path) {
  std::error_code ec;
  std::vector<DirEntry> out;
  // Any iteration error ends the loop. Entries gathered before it are dropped, and nothing is
  // returned.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    DirEntry entry;
    entry.name = it->path().filename().string();
    std::error_code ec2;
    // status follows symbolic links, and an entry whose status cannot be read is reported as
    // Missing.
    const fs::file_status st = it->status(ec2);
    entry.kind = ec2 || !fs::exists(st) ? FileKind::Missing
                 : fs::is_regular_file(st) ? FileKind::File
                 : fs::is_directory(st)    ? FileKind::Directory
                                           : FileKind::Other;
    out.push_back(std::move(entry));
  }
  if (ec) return std::nullopt;
  return out;
}

std::FILE* open_append(const std::string& path) { return std::fopen(path.c_str(), "a"); }

bool make_directories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // The error code is ignored and the result is judged by the folder existing afterwards, so a
  // folder that was already there counts as success.
  return is_directory(path);
}

bool remove_file(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  struct stat st {};
  // lstat does not follow links, so a link that is left behind counts as not gone. Any lstat
  // failure reads as gone.
  return ::lstat(path.c_str(), &st) != 0;
}

bool remove_all(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0;
}

std::string current_directory() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  // When the current folder cannot be learnt, the result is an empty string.
  return ec ? std::string() : p.string();
}

bool set_current_directory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string normal_path(const std::string& path) {
  if (path.empty()) return path;
  std::string out = fs::path(path).lexically_normal().string();
  // A folder keeps no trailing slash (the root keeps its one).
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return normal_path(path);
  return normal_path(current_directory() + "/" + path);
}

bool InputFile::open(const std::string& path) {
  // Any file already open is closed first, so an InputFile can be reopened.
  close();
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) return false;
  struct stat st {};
  // Only regular files are accepted, which makes st_size a real byte count for size().
  if (::fstat(::fileno(f_), &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void InputFile::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  size_ = 0;
}

bool InputFile::seek(std::uint64_t pos) {
  // Positions above LLONG_MAX are refused before the cast to the signed off_t.
  if (!f_ || pos > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  return ::fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0;
}

// On a closed file or with n equal to zero, 0 is returned without calling fread.
std::size_t InputFile::read(void* dst, std::size_t n) { return f_ && n ? std::fread(dst, 1, n, f_) : 0; }

}  // namespace tr::platform
