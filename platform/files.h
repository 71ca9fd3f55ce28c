#pragma once
// Files and folders: whole-file reads, atomic replacement, status queries, listings and
// path arithmetic. Paths are native (UTF-8, '/' separators); converting game-data names
// (CP932, backslashes) is storage's business.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tr::platform {

enum class FileKind : std::uint8_t { Missing, File, Directory, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing;
  std::uint64_t size = 0;         // bytes, for files
  std::int64_t modified_ns = 0;   // last modification, nanoseconds since the epoch
};

/// What `path` is, following symbolic links. Missing also when it cannot be asked.
FileStatus file_status(const std::string& path);
inline bool exists(const std::string& path) { return file_status(path).kind != FileKind::Missing; }
inline bool is_directory(const std::string& path) { return file_status(path).kind == FileKind::Directory; }
inline bool is_file(const std::string& path) { return file_status(path).kind == FileKind::File; }

/// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

/// Reads at most `max_bytes` from the start of a file; nothing when it cannot be opened.
std::optional<std::vector<std::uint8_t>> read_file_head(const std::string& path, std::size_t max_bytes);

/// Replaces `path` with `data` so that a reader sees the old content or the new one, never
/// a mix: the data goes to a temporary file in the same folder, is flushed to the disk and
/// renamed over the old file. On any failure the old file is untouched, the temporary file
/// is removed, false is returned and `error` (when given) says what failed, and
/// `error_number` (when given) the system's error number (errno) of the failed step.
bool write_file_atomic(const std::string& path, std::span<const std::uint8_t> data, std::string* error = nullptr,
                       int* error_number = nullptr);

struct DirEntry {
  std::string name;  // without the folder
  FileKind kind = FileKind::Missing;  // symbolic links followed; Missing for a dangling one
};

/// The entries of a folder without "." and "..", in the file system's order; nothing when
/// the folder cannot be read.
std::optional<std::vector<DirEntry>> list_directory(const std::string& path);

/// Opens a file for appending (made when missing), for logs; null when it cannot be opened.
/// The caller closes it with std::fclose.
std::FILE* open_append(const std::string& path);

/// Makes a folder and the folders above it; true when it exists afterwards.
bool make_directories(const std::string& path);
/// Removes a file or an empty folder; true when it is gone afterwards.
bool remove_file(const std::string& path);
/// Removes a file or a folder with everything in it; true when it is gone afterwards.
bool remove_all(const std::string& path);

/// The process's current folder, without a trailing slash.
std::string current_directory();
/// Makes `path` the current folder; false when it cannot be entered.
bool set_current_directory(const std::string& path);
/// `path` made absolute against the current folder and normalised.
std::string absolute_path(const std::string& path);
/// `path` with "." components and repeated slashes removed and ".." folded into the
/// component before it (lexically: symbolic links are not resolved).
std::string normal_path(const std::string& path);

/// A file opened for reading with seeking, for readers that take a file piece by piece
/// (pack files). Closed when destroyed.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  /// Opens `path`; false when it cannot be opened or its size cannot be learnt.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return f_ != nullptr; }
  std::uint64_t size() const { return size_; }
  /// Moves the read position; false (position unchanged) when the system refuses.
  bool seek(std::uint64_t pos);
  /// Reads up to `n` bytes at the read position; the count read.
  std::size_t read(void* dst, std::size_t n);

 private:
  std::FILE* f_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace tr::platform
