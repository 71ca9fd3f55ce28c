/*
 * Finds game resources in four places (preload cache groups, the compiler list, pack files and the
 * game folder) and reads their bytes into a ResourceRef. Packs come either from the pack appended
 * to the program file or from ".tpf" files in the game folder's "pac" folder; each is registered
 * after a header check, then all entries go into one hash-sorted table of parallel arrays. A pack
 * lookup binary-searches that table and confirms a candidate by reading its stored name from the
 * pack. find_resource walks search_order_, set by build_pack_index, and records in ref.state where
 * the name was found; load_resource then reads the bytes according to that state. Preload slots
 * and compiler files are guarded by lists_mutex_, and open pack files are lent out through
 * PackLease, where a generation counter drops handles taken before a rebuild. check_appended_pack
 * has to run before build_pack_index, because appended_ and appended_base_ decide which file and
 * offset every pack read uses.
 */
#include "storage/storage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <unordered_map>

#include "core/hash.h"
#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/files.h"
#include "storage/codecs.h"
#include "storage/pack_format.h"
#include "storage/plugins.h"

namespace tr::storage {


namespace {

// Error numbers of this subsystem.
constexpr int kErrNoMemory = 100010;
constexpr int kErrCannotRead = 104010;
constexpr int kErrNoMemoryFor = 104030;
constexpr int kErrNotFound = 104060;
constexpr int kErrDamaged = 104100;
constexpr int kErrTooManyFolders = 104110;
constexpr int kErrTooDeep = 104111;
constexpr int kErrVersion = 104120;
constexpr int kErrTooManyPacks = 104130;
constexpr int kErrTooManyEntries = 104140;
constexpr int kErrDuplicate = 104150;
constexpr int kErrInflate = 106010;
constexpr int kErrInflateSpace = 900040;
constexpr int kErrPackOpen = 901040;

// Registered path of the pack appended to the program file (every open of it goes to the
// program file, whatever the path says).
constexpr const char* kAppendedPlaceholder = "#";

// Only 'A'..'Z' change, so bytes of 0x80 and above, including CP932 lead bytes, pass through
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// ASCII case-insensitive equality, stepping over double-byte characters as whole units
// (their trail bytes are compared exactly).
bool equal_names(std::string_view a, std::string_view b) {
  // A length mismatch fails at once, which lets the loop index both strings at the same positions,
  // e.g. "BG\\A.PNG" and "bg\\a.png" are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte and the trail byte after it are compared exactly, so a trail byte in the
    // 'A'..'Z' range is never folded. A lead byte in the last position is compared on its own.
    if (sjis::is_lead_byte(static_cast<unsigned char>(a[i]))) {
      if (a[i] != b[i]) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Compares only the last tail.size() bytes, byte by byte with ASCII folding, e.g. "title.PNG" ends
// with ".png".
bool ends_with_ci(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(s[s.size() - tail.size() + i]) != ascii_lower(tail[i])) return false;
  }
  return true;
}

// Plain ASCII case-insensitive comparison for names on disk (UTF-8: non-ASCII bytes are
// all >= 0x80 and never change).
bool equal_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Pure-ASCII names read the same in CP932 and UTF-8, so the two converters below skip conversion
// for them.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string to_native_utf8(std::string_view cp932) {
  if (is_ascii(cp932)) return std::string(cp932);
  // When conversion fails, the raw CP932 bytes are used as the path.
  return sjis::to_utf8(cp932).value_or(std::string(cp932));
}

std::string to_cp932(const std::string& utf8) {
  if (is_ascii(utf8)) return utf8;
  return sjis::cp932(utf8);
}

// Directory listings for the case-insensitive walk. A listing is used only while the
// directory's modification time is the one it was read at, so every lookup still asks
// the file system (one status query per directory) and sees every change. Time stamps
// are coarse (milliseconds on many file systems): a directory changed in the last two
// seconds could change again without a new stamp, so its listing is not kept.
class DirectoryListings {
 public:
  // Name of the entry of `dir` equal to `comp` ignoring ASCII case (the byte-wise
  // smallest when several are), or nothing.
  std::optional<std::string> match(const std::string& dir, const std::string& comp) {
    // The status query runs on every call, even on a cache hit, so a directory changed since its
    // listing was read is always listed again.
    const platform::FileStatus status = platform::file_status(dir);
    if (status.kind == platform::FileKind::Missing) return std::nullopt;
    const std::int64_t stamp = status.modified_ns;
    // The lock is also held while listing, so concurrent lookups wait for each other here.
    std::lock_guard lock(mutex_);
    auto it = cache_.find(dir);
    if (it == cache_.end() || it->second.stamp != stamp) {
      Listing l;
      l.stamp = stamp;
      auto entries = platform::list_directory(dir);
      // A listing that cannot be read yields no match and leaves nothing cached.
      if (!entries) return std::nullopt;
      for (platform::DirEntry& entry : *entries) l.names.push_back(std::move(entry.name));
      // Sorting makes find return the byte-wise smallest match, e.g. "A.png" before "a.png" when
      // both exist.
      std::sort(l.names.begin(), l.names.end());
      const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      // Example: a directory stamped 1.5 s before now is searched from this fresh listing only;
      // its old entry is erased, so the next call lists it again.
      if (now.count() - stamp < std::chrono::nanoseconds(std::chrono::seconds(2)).count()) {
        if (it != cache_.end()) cache_.erase(it);
        return find(l.names, comp);
      }
      // When more than 256 directories are cached, the whole map is dropped rather than a single
      // entry.
      if (cache_.size() > 256) cache_.clear();
      it = cache_.insert_or_assign(dir, std::move(l)).first;
    }
    return find(it->second.names, comp);
  }

 private:
  // Linear scan over the sorted names; the first case-insensitive match is returned.
  static std::optional<std::string> find(const std::vector<std::string>& names, const std::string& comp) {
    for (const auto& name : names) {
      if (equal_ascii_ci(name, comp)) return name;
    }
    return std::nullopt;
  }
  struct Listing {
    std::int64_t stamp = 0;  // the folder's modification time, nanoseconds since the epoch
    std::vector<std::string> names;  // sorted
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> cache_;
};

// A single function-local instance shared by all lookups, created on first use.
DirectoryListings& listings() {
  static DirectoryListings l;
  return l;
}

// Finds `rel` (a game-data name, CP932 with backslashes or slashes) below `folder`,
// matching every component ASCII case-insensitively when the exact name is missing.
// Returns the native path of an existing entry, or nothing.
std::optional<std::string> find_on_disk(const std::string& folder, std::string_view rel_cp932) {
  // Backslash to slash only outside double-byte characters: done on the CP932 form.
  std::string cp(rel_cp932);
  // Done before conversion so that a CP932 trail byte equal to '\\' inside a double-byte character
  // is left alone.
  sjis::replace_char(cp, '\\', '/');
  std::string rel = to_native_utf8(cp);
  std::size_t start = 0;
  while (start < rel.size() && rel[start] == '/') ++start;
  // Leading slashes are stripped so the name stays relative to `folder`, e.g. "/bg/a.png" becomes
  // "bg/a.png".
  rel.erase(0, start);
  if (rel.empty()) return std::nullopt;
  std::string exact = folder + rel;
  // The exact spelling is tried first; the walk below costs a query per component.
  if (platform::exists(exact)) return exact;

  // Walk component by component.
  std::string path = folder;
  std::size_t i = 0;
  // j equals rel.size() on the last component, which is where the walk returns; a name ending in
  // '/' reaches an empty last component and breaks with nothing found.
  while (i <= rel.size()) {
    std::size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string comp = rel.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") {
      if (j == rel.size()) break;
      continue;
    }
    std::string candidate = path + comp;
    // ".." is appended as written without checking it on disk; any other component whose exact
    // spelling exists is kept as it is.
    if (comp == ".." || platform::exists(candidate)) {
      path = candidate;
    } else {
      // With an empty folder prefix the current directory is listed. A component with no
      // case-insensitive match ends the lookup.
      auto found = listings().match(path.empty() ? "." : path, comp);
      if (!found) return std::nullopt;
      path += *found;
    }
    // Found all components: the path is returned without a trailing '/'.
    if (j >= rel.size()) return path;
    path.push_back('/');
  }
  return std::nullopt;
}

// The path rules of the layer tree, applied to a file name: "." dropped, ".." removes the
// component before it, runs of "/" become one, a leading ":" or ":/" is dropped, and a
// trailing "/" is removed. Spaces are allowed inside components.
std::string normalize_file_path(std::string_view name) {
  // Stepping by character length keeps trail bytes from being taken for '.', '/' or ':'; a name
  // containing none of them comes back unchanged.
  bool special = false;
  for (std::size_t i = 0; i < name.size(); i += sjis::char_length(name, i)) {
    const char c = name[i];
    if (c == '.' || c == '/' || c == ':') {
      special = true;
      break;
    }
  }
  if (!special) return std::string(name);
  std::string_view full = name;
  // Only one prefix is removed: ":/" when present, otherwise a single ':'.
  if (full.size() >= 2 && full[0] == ':' && full[1] == '/') full.remove_prefix(2);
  else if (!full.empty() && full[0] == ':') full.remove_prefix(1);
  std::string out;
  std::size_t i = 0;
  while (i < full.size()) {
    const std::size_t start = i;
    while (i < full.size() && full[i] != '/') i += sjis::char_length(full, i);
    // char_length can step past the end on a truncated double-byte character, so the component
    // length is clamped.
    const std::string_view comp = full.substr(start, std::min(i, full.size()) - start);
    if (i < full.size()) ++i;  // the '/'
    if (comp.empty() || comp == ".") continue;
    // Example: "a/b/../c" writes "a/b", ".." cuts it back to "a", then "c" gives "a/c"; ".." with
    // nothing written leaves the output empty.
    if (comp == "..") {
      // Remove the last component written, back to the previous '/'.
      std::size_t cut = out.size();
      while (cut > 0 && out[cut - 1] != '/') --cut;
      // cut > 0 means a '/' sits at cut - 1, and it goes too; otherwise the only component is
      // removed.
      out.resize(cut > 0 ? cut - 1 : 0);
      continue;
    }
    if (!out.empty()) out.push_back('/');
    out.append(comp);
  }
  return out;
}

// File name of a recorded pack path without folder and extension.
std::string_view pack_stem(std::string_view path) {
  // Example: "pac\\Update3.tpf" gives "Update3". The last '\\' or '/' outside double-byte
  // characters ends the folder part, and the last '.' starts the extension.
  std::size_t slash = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); i += sjis::char_length(path, i)) {
    if (path[i] == '\\' || path[i] == '/') slash = i;
  }
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

// 1..9 for "update1".."update9" (any case), else 0.
int update_number(std::string_view stem) {
  // Exactly seven characters: "update" in any ASCII case followed by one digit 1..9, so "update0"
  // and "update10" give 0.
  if (stem.size() != 7 || !equal_names(stem.substr(0, 6), "update")) return 0;
  const char d = stem[6];
  return (d >= '1' && d <= '9') ? d - '0' : 0;
}

template <class T>
std::unique_ptr<T[]> try_allocate(std::size_t n) {
  // Uses nothrow new so failure is a null pointer; a request for 0 elements allocates 1, so an
  // empty resource still gets a non-null buffer.
  return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]);
}

}  // namespace

// Type code from the name's ending, checked in table order with ASCII case folding; any other
// ending gives kTypeUnknown.
std::uint8_t type_from_name(std::string_view name) {
  struct Ending {
    const char* text;
    std::uint8_t code;
  };
  static constexpr Ending kEndings[] = {
      {".bmp", kTypeBmp}, {".png", kTypePng}, {".jpg", kTypeJpg}, {".gif", kTypeGif},   {".psd", kTypePsd},
      {".tcg", kTypeTcg}, {".psb", kTypePsb}, {".webp", kTypeWebp}, {".wav", kTypeWav}, {".ogg", kTypeOgg},
  };
  for (const auto& e : kEndings) {
    if (ends_with_ci(name, e.text)) return e.code;
  }
  return kTypeUnknown;
}

// ---------------------------------------------------------------------------------------
// Construction and configuration

Storage::Storage(devsupport::ErrorReporter& errors) : errors_(errors), plugins_(std::make_unique<Plugins>()) {}
Storage::~Storage() = default;

void Storage::set_game_folder(std::string native_folder) {
  // Normalized to end in '/' so that every path can be built as folder + relative name, e.g. ""
  // becomes "./" and "data" becomes "data/".
  if (native_folder.empty()) native_folder = "./";
  if (native_folder.back() != '/') native_folder.push_back('/');
  game_folder_ = std::move(native_folder);
}

void Storage::set_extension_orders(const ImageOrder& image, const SoundOrder& sound) {
  image_order_ = image;
  sound_order_ = sound;
}

// ---------------------------------------------------------------------------------------
// Appended pack

int Storage::check_appended_pack() {
  // Reset before any early return, so a failed or absent check leaves no appended pack and no
  // screen-saver image behind.
  appended_ = false;
  screen_saver_ = false;
  screen_saver_image_.clear();
  tr_bin_size_ = 4;
  // With no program file set there is nothing to inspect, and this counts as success.
  if (program_file_.empty()) return 0;
  pack::InFile f;
  if (!f.open(program_file_)) {
    // A program file we cannot read carries nothing we could use.
    errors_.show_message_box(nullptr, "FS");
    return -1;
  }
  pack::Trailer trailer;
  auto status = pack::TrailerStatus::Absent;
  // The trailer is read only when the file is at least a trailer long; shorter files count as
  // having no trailer.
  if (f.size() >= pack::kTrailerSize) {
    std::uint8_t last[pack::kTrailerSize];
    if (!f.seek(f.size() - pack::kTrailerSize) || !f.read(last, sizeof last)) {
      errors_.show_message_box(nullptr, "FS");
      return -1;
    }
    status = pack::parse_trailer(last, trailer);
  }
  // A damaged trailer, or a valid one with a zero offset, stops start-up with a message box. An
  // absent trailer carries on with the default-constructed Trailer's fields.
  if (status == pack::TrailerStatus::Damaged || (status == pack::TrailerStatus::Valid && trailer.appended_offset == 0)) {
    errors_.show_message_box(nullptr, "FS");
    return -1;
  }
  // The "no resource" marker becomes -1; any other size is clamped to 0x7FFFFFFF so it fits in an
  // int.
  tr_bin_size_ = trailer.tr_bin_size == pack::kNoResource ? -1 : static_cast<int>(std::min<std::uint32_t>(
                                                                         trailer.tr_bin_size, 0x7FFFFFFF));
  const std::uint64_t r = trailer.appended_offset;
  // An offset of 4, or one equal to the file size, means no appended pack follows; this still
  // returns success with appended_ false.
  if (r == 4 || r == f.size()) return 0;
  std::uint8_t head[pack::kAppendedHeaderSize];
  // An unreadable header or a wrong magic also means no appended pack rather than an error.
  if (!f.seek(r) || !f.read(head, sizeof head)) return 0;
  if (std::memcmp(head, pack::kAppendedMagic, 4) != 0) return 0;
  // Every pack position is taken relative to this base, which is the header offset plus the 32-bit
  // value at byte 4 of the header.
  appended_base_ = r + pack::get32(head + 4);
  const std::uint32_t saver = pack::get32(head + 8);
  // Any nonzero size marks screen-saver mode. The image is kept only when that many bytes remain
  // and the read succeeds; otherwise the flag stays set with an empty image.
  if (saver != 0) {
    screen_saver_ = true;
    if (saver <= f.remaining()) {
      screen_saver_image_.resize(saver);
      if (!f.read(screen_saver_image_.data(), saver)) screen_saver_image_.clear();
    }
  }
  // An appended pack also marks the configuration as packed.
  appended_ = true;
  packed_config_ = true;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Pack discovery and registration

namespace {

// Opens a pack: the program file at the appended base, or the pack's own file at 0.
struct OpenPack {
  pack::InFile file;
  std::uint64_t base = 0;
  // Positions inside a pack are relative to its start, so the base is added on every seek.
  bool seek(std::uint64_t pos) { return file.seek(base + pos); }
};

}  // namespace

// A pack file borrowed from the storage's open files for one lookup or read, and handed
// back when done.
class PackLease {
 public:
  // generation_ is declared before file_, so the generation is read before the file is taken; a
  // rebuild that happens in between then makes give_back drop the handle.
  PackLease(Storage& storage, int pack_number)
      : storage_(storage), pack_number_(pack_number), generation_(storage.pack_files_generation_),
        file_(storage.take_pack_file(pack_number)) {}
  ~PackLease() {
    // A lease whose pack could not be opened has nothing to return.
    if (file_) storage_.give_back_pack_file(pack_number_, generation_, std::move(file_));
  }
  PackLease(const PackLease&) = delete;
  PackLease& operator=(const PackLease&) = delete;

  /// Null when the pack cannot be opened.
  pack::InFile* file() const { return file_.get(); }

 private:
  Storage& storage_;
  int pack_number_;
  std::uint64_t generation_;
  std::unique_ptr<pack::InFile> file_;
};

std::unique_ptr<pack::InFile> Storage::take_pack_file(int pack_number) {
  if (pack_number < 0 || static_cast<std::size_t>(pack_number) >= packs_.size()) return nullptr;
  // With an appended pack every pack number shares slot 0, since all of them read the program
  // file.
  const std::size_t slot = appended_ ? 0 : static_cast<std::size_t>(pack_number);
  {
    std::lock_guard lock(pack_files_mutex_);
    // The cached handle is moved out, so two leases never share one file position; a concurrent
    // lease finds the slot empty and opens its own.
    if (slot < pack_files_.size() && pack_files_[slot]) return std::move(pack_files_[slot]);
  }
  auto file = std::make_unique<pack::InFile>();
  // Opened outside the lock; a failure gives a null lease, which callers treat as an unopenable
  // pack.
  if (!file->open(native_pack_path(pack_number))) return nullptr;
  return file;
}

void Storage::give_back_pack_file(int pack_number, std::uint64_t generation, std::unique_ptr<pack::InFile> file) {
  const std::size_t slot = appended_ ? 0 : static_cast<std::size_t>(pack_number);
  std::lock_guard lock(pack_files_mutex_);
  // A rebuild cleared the handles and bumped the generation, so a handle taken before it is simply
  // destroyed here.
  if (generation != pack_files_generation_) return;  // the packs were registered anew meanwhile
  if (pack_files_.size() <= slot) pack_files_.resize(slot + 1);
  // At most one handle is kept per slot; when another lease has already refilled it, this one is
  // closed.
  if (!pack_files_[slot]) pack_files_[slot] = std::move(file);
}

std::string Storage::native_pack_path(int pack_number) const {
  if (appended_) return program_file_;
  if (pack_number < 0 || static_cast<std::size_t>(pack_number) >= packs_.size()) return {};
  return packs_[static_cast<std::size_t>(pack_number)].native_path;
}

// Returns 0 when the pack is registered or when the file is not a pack at all (skipped quietly),
// -1 when it is refused with a report, and -2 when it cannot be opened.
int Storage::register_pack(const std::string& path, const std::string& native_path) {
  OpenPack p;
  p.base = appended_ ? appended_base_ : 0;
  if (!p.file.open(appended_ ? program_file_ : native_path) || !p.seek(0)) {
    errors_.report_fmt(kErrPackOpen, true, std::string_view(path));
    return -2;
  }
  std::uint8_t head[pack::kHeaderSize];
  // The full header is read only when that many bytes remain.
  const bool whole = p.file.remaining() >= pack::kHeaderSize && p.file.read(head, sizeof head);
  const std::size_t have = whole ? sizeof head : 0;
  if (!whole) {
    // Too short for a header: only the magic decides whether it is a pack at all.
    std::uint8_t magic[4];
    p.seek(0);
    // A short file without the pack magic is some other file and is skipped; one with the magic is
    // reported as an unsupported version.
    if (p.file.remaining() < 4 || !p.file.read(magic, 4) || std::memcmp(magic, pack::kMagic, 4) != 0) return 0;
    errors_.report_fmt(kErrVersion, true, std::string_view(path));
    return -1;
  }
  auto header = pack::parse_header({head, have});
  if (!header) return 0;  // another kind of file with a ".tpf" ending
  if (!pack::version_supported(header->version)) {
    errors_.report_fmt(kErrVersion, true, std::string_view(path));
    return -1;
  }
  // The sum is taken in 64 bits so that a large entry count cannot wrap around the limit check.
  if (std::uint64_t(total_entries_) + header->entry_count > pack::kMaxEntries) {
    errors_.report_fmt(kErrTooManyEntries, true, std::int64_t{pack::kMaxEntries});
    return -1;
  }
  if (packs_.size() >= pack::kMaxPacks) {
    errors_.report_fmt(kErrTooManyPacks, true, std::int64_t{pack::kMaxPacks});
    return -1;
  }
  // This total is the upper bound that index_pack checks against and that build_pack_index
  // reserves for.
  total_entries_ += header->entry_count;
  packs_.push_back({path, native_path});
  return 0;
}

// Breadth-first over a queue that starts at the game folder at depth 1. Subfolders are entered
// only when named "pac" and when the current depth is at most depth_limit; with the limit of 1
// that build_pack_index passes, only the game folder's own "pac" folder is searched.
int Storage::scan_pack_folders(int depth_limit) {
  struct Folder {
    std::string path;    // recorded form: "." and backslash-joined names (CP932)
    std::string native;  // on disk, ending in '/'
    int depth;
  };
  std::vector<Folder> queue;
  queue.push_back({".", game_folder_, 1});
  for (std::size_t q = 0; q < queue.size(); ++q) {
    // Copied, because the push_back calls below can reallocate the queue and invalidate a
    // reference.
    const Folder folder = queue[q];
    struct Item {
      std::string name;
      bool dir;
    };
    std::vector<Item> items;
    for (platform::DirEntry& entry : platform::list_directory(folder.native).value_or(std::vector<platform::DirEntry>{})) {
      const bool dir = entry.kind == platform::FileKind::Directory;
      if (!dir && entry.kind != platform::FileKind::File) continue;
      items.push_back({std::move(entry.name), dir});
    }
    // Directory order is the file system's; sort it so that runs are reproducible.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    for (const Item& item : items) {
      if (item.name == "." || item.name == "..") continue;
      // Recorded paths are in CP932; the native name is kept separately for opening the file.
      const std::string name = to_cp932(item.name);
      if (item.dir) {
        if (!equal_names(name, "pac") || folder.depth > depth_limit) continue;
        // Limits of 1000 queued folders and a depth of 32 end the whole scan with a fatal report.
        if (queue.size() >= 1000) {
          errors_.report(kErrTooManyFolders, true);
          return -1;
        }
        if (folder.depth >= 32) {
          errors_.report(kErrTooDeep, true);
          return -1;
        }
        queue.push_back({folder.path + "\\" + name, folder.native + item.name + "/", folder.depth + 1});
        continue;
      }
      if (name.size() < 4 || !ends_with_ci(name, ".tpf")) continue;
      std::string path = folder.path + "\\" + name;
      // Only the recorded path is lowercased; the native path keeps the spelling on disk.
      sjis::lower_name(path);
      const std::string native = folder.native + item.name;
      // Update packs are held back in slot u - 1 and registered after all others by
      // build_pack_index, so their entries come later; e.g. "pac\\Update2.tpf" fills slot 1, and a
      // later update2 file found overwrites it.
      if (int u = update_number(pack_stem(name)); u != 0) {
        update_slots_[static_cast<std::size_t>(u - 1)] = {path, native};
        continue;
      }
      // Any refused or unopenable pack ends the scan with -1.
      if (register_pack(path, native) < 0) return -1;
    }
  }
  return 0;
}

// State of one index build: the decoded names of every element, by hash, so that the
// duplicate check needs no second pass over the files.
struct BuildState {
  // Element numbers index `names` directly, because both are appended once per entry in the same
  // order.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_hash;  // hash -> elements
  std::vector<std::string> names;                                       // per element
};

// Reads the pack's header again, validates it against registration, reads the whole entry table
// and appends one index element per entry.
int Storage::index_pack(std::size_t pack_number, BuildState& state) {
  const RegisteredPack& rp = packs_[pack_number];
  OpenPack p;
  p.base = appended_ ? appended_base_ : 0;
  if (!p.file.open(native_pack_path(static_cast<int>(pack_number))) || !p.seek(0)) {
    errors_.report_fmt(kErrPackOpen, true, std::string_view(rp.path));
    return -1;
  }
  std::uint8_t head[pack::kHeaderSize];
  auto header = (p.file.remaining() >= sizeof head && p.file.read(head, sizeof head))
                    ? pack::parse_header({head, sizeof head})
                    : std::nullopt;
  // The table must lie inside the file; a header that changed since registration, or a
  // table whose records run past its stated size, is a damaged pack.
  if (!header || !pack::version_supported(header->version) || header->table_size > p.file.remaining() ||
      std::uint64_t(header->entry_count) * pack::kEntryFixedSize > header->table_size ||
      std::uint64_t(index_.size()) + header->entry_count > total_entries_) {
    // The last test keeps the index within the total counted at registration, which the
    // reservations in build_pack_index rely on.
    errors_.report_fmt(kErrVersion, true, std::string_view(rp.path));
    return -1;
  }
  std::vector<std::uint8_t> table(header->table_size);
  if (!p.file.read(table.data(), table.size())) {
    errors_.report_fmt(kErrVersion, true, std::string_view(rp.path));
    return -1;
  }
  // Decided from the recorded path's stem, so only packs named update1..update9 may replace
  // earlier entries.
  const bool is_update = update_number(pack_stem(rp.path)) != 0;
  std::size_t pos = 0;
  pack::Entry e;
  for (std::uint32_t i = 0; i < header->entry_count; ++i) {
    // The name position is stored as 32 bits: header size + record start + 4 must fit in it, or
    // the pack is treated as damaged.
    if (!pack::parse_entry(table, pos, e) ||
        pack::kHeaderSize + std::uint64_t(e.record_start) + 4 > std::uint64_t(UINT32_MAX)) {
      errors_.report_fmt(kErrVersion, true, std::string_view(rp.path));
      return -1;
    }
    const auto element = static_cast<std::uint32_t>(index_.size());
    index_.hash.push_back(e.name_hash);
    index_.pack.push_back(static_cast<std::int32_t>(pack_number));
    // Points at the name's length byte, relative to the pack start; read_index_name begins reading
    // there.
    index_.name_position.push_back(static_cast<std::uint32_t>(pack::kHeaderSize + e.record_start + 4));
    if (equal_names(e.name, "trbin\\trcfg.tbn")) packed_config_ = true;
    // Duplicates are found by hash bucket, then by name comparison, so only entries with the same
    // hash are compared.
    auto& same = state.by_hash[e.name_hash];
    for (auto it = same.begin(); it != same.end(); ++it) {
      const std::uint32_t u = *it;
      if (!equal_names(state.names[u], e.name)) continue;
      if (!is_update) {
        errors_.report_fmt(kErrDuplicate, false, std::string_view(e.name));
        return -1;
      }
      // An update pack replaces the earlier entry: change its hash so that it never
      // matches its own name again.
      index_.hash[u] = index_.hash[u] == 0 ? 1 : 0;
      same.erase(it);
      break;
    }
    same.push_back(element);
    state.names.push_back(e.name);
  }
  return 0;
}

int Storage::build_pack_index() {
  {
    // Cached handles are cleared and the generation bumped first, so handles leased under the old
    // pack numbering are not cached again.
    std::lock_guard lock(pack_files_mutex_);
    pack_files_.clear();
    ++pack_files_generation_;
  }
  packs_.clear();
  for (auto& s : update_slots_) s = {};
  total_entries_ = 0;
  index_ = {};
  if (appended_) {
    // The appended pack is the only pack and is recorded under the placeholder path.
    if (register_pack(kAppendedPlaceholder, program_file_) < 0) return -1;
  } else {
    if (scan_pack_folders(1) < 0) return -1;
    // A refused update pack was reported as fatal; the build fails with it rather than
    // going on with a quit flag set.
    for (const auto& slot : update_slots_) {
      if (!slot.path.empty() && register_pack(slot.path, slot.native_path) < 0) return -1;
    }
  }
  // bad_alloc from the reservations or from building the tables is reported as out of memory.
  try {
    index_.hash.reserve(total_entries_);
    index_.pack.reserve(total_entries_);
    index_.name_position.reserve(total_entries_);
    BuildState state;
    state.names.reserve(total_entries_);
    for (std::size_t i = 0; i < packs_.size(); ++i) {
      if (index_pack(i, state) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    errors_.report(kErrNoMemory, true);
    return -1;
  }
  // Sort by hash (stable: equal hashes keep registration order).
  std::vector<std::uint32_t> order(index_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return index_.hash[a] < index_.hash[b]; });
  PackIndex sorted;
  sorted.hash.reserve(order.size());
  sorted.pack.reserve(order.size());
  sorted.name_position.reserve(order.size());
  for (std::uint32_t k : order) {
    sorted.hash.push_back(index_.hash[k]);
    sorted.pack.push_back(index_.pack[k]);
    sorted.name_position.push_back(index_.name_position[k]);
  }
  index_ = std::move(sorted);
  // Without an appended pack, folder files come before packs, so a loose file is used instead of a
  // packed one of the same name; with an appended pack, packs come first.
  search_order_ = appended_ ? std::array<int, 4>{kKindPreload, kKindCompiler, kKindPacks, kKindFolder}
                            : std::array<int, 4>{kKindPreload, kKindCompiler, kKindFolder, kKindPacks};
  return 0;
}

// ---------------------------------------------------------------------------------------
// Pack lookup and entry reading

// Reads the name and type byte of an index element: 1 read, 0 unreadable, -2 the pack
// cannot be opened.
int Storage::read_index_name(std::size_t element, std::string& name, std::uint8_t& type) {
  // The lease hands the file back when this function returns, on every path.
  PackLease lease(*this, index_.pack[element]);
  pack::InFile* file = lease.file();
  if (!file) return -2;
  const std::uint64_t base = appended_ ? appended_base_ : 0;
  std::uint8_t len_byte = 0;
  // Positions are relative to the pack start, so the appended base is added; a failed seek or read
  // gives 0.
  if (!file->seek(base + index_.name_position[element]) || !file->read(&len_byte, 1)) return 0;
  const std::size_t len = pack::decode_name_length(len_byte);
  char stored[pack::kMaxNameLength + 2];
  // Reads the name and the type byte stored right after it in one read.
  if (!file->read(stored, len + 1)) return 0;  // the name and the type byte after it
  // Stored names have every bit inverted; ~ restores them before the comparison.
  for (std::size_t i = 0; i < len; ++i) stored[i] = static_cast<char>(~stored[i]);
  name.assign(stored, len);
  type = static_cast<std::uint8_t>(stored[len]);
  return 1;
}

bool Storage::index_entry_name(std::size_t element, std::string& name) {
  std::uint8_t type = 0;
  // Out-of-range elements fail without touching the pack.
  return element < index_.size() && read_index_name(element, name, type) == 1;
}

int Storage::find_in_packs(ResourceRef& ref, std::string_view name) {
  // The hash is taken over the name as given; equal_range then finds every element with that hash
  // in the sorted table.
  const std::uint32_t h = name_hash(name.data(), name.size());
  auto range = std::equal_range(index_.hash.begin(), index_.hash.end(), h);
  std::string stored;
  for (auto it = range.first; it != range.second; ++it) {
    const auto element = static_cast<std::size_t>(it - index_.hash.begin());
    std::uint8_t type = 0;
    const int r = read_index_name(element, stored, type);
    // An unopenable pack stops the search with -2; an unreadable name only skips that candidate.
    if (r == -2) return -2;
    if (r == 0 || !equal_names(stored, name)) continue;
    ref.type = type;
    // Skips the length byte, the name and the type byte; e.g. a name at position 100 that is 10
    // bytes long gives 112, where the entry's 21-byte record begins.
    ref.entry_position = std::uint64_t(index_.name_position[element]) + 1 + stored.size() + 1;
    ref.pack_number = index_.pack[element];
    ref.pack_entry = static_cast<std::int32_t>(element);
    ref.state = kPackEntry;
    return 2;
  }
  return 0;
}

// Returns 0 with ref.data and ref.size filled. It returns -3 for a bad pack number, an unopenable
// pack, bad compression or no memory, and -2 for a damaged record or a failed inflate; every
// failure is reported.
int Storage::read_pack_entry(ResourceRef& ref, std::string_view name) {
  if (ref.pack_number < 0 || static_cast<std::size_t>(ref.pack_number) >= packs_.size()) {
    errors_.report_fmt(kErrNotFound, true, name);
    return -3;
  }
  const std::string_view pack_path = packs_[static_cast<std::size_t>(ref.pack_number)].path;
  PackLease lease(*this, ref.pack_number);
  pack::InFile* file = lease.file();
  if (!file) {
    errors_.report_fmt(kErrPackOpen, true, pack_path);
    return -3;
  }
  const std::uint64_t base = appended_ ? appended_base_ : 0;
  std::uint8_t rec[21];
  if (!file->seek(base + ref.entry_position) || !file->read(rec, sizeof rec)) {
    errors_.report_fmt(kErrDamaged, true, pack_path, name);
    return -2;
  }
  std::unique_ptr<std::uint8_t[]> out;
  const pack::EntryData d = pack::parse_entry_data(rec);
  // Ok and Repaired both deliver the data; each failure kind maps to its own report.
  switch (pack::read_entry(*file, base, d, name, out)) {
    case pack::ReadStatus::Ok:
    case pack::ReadStatus::Repaired:
      ref.data = std::move(out);
      ref.size = d.size;  // the entry's size field, whatever the inflate produced
      return 0;
    case pack::ReadStatus::BadCompression:
      errors_.report_fmt(kErrPackOpen, true, pack_path);
      return -3;
    case pack::ReadStatus::NoMemory:
      errors_.report_fmt(kErrNoMemoryFor, true, name);
      return -3;
    case pack::ReadStatus::InflateSpace:
      errors_.report_fmt(kErrInflateSpace, true, name);
      return -2;
    case pack::ReadStatus::InflateFailed:
      errors_.report_fmt(kErrInflate, true, name);
      return -2;
    case pack::ReadStatus::Damaged:
      break;
  }
  errors_.report_fmt(kErrDamaged, true, pack_path, name);
  return -2;
}

// ---------------------------------------------------------------------------------------
// Lookup

int Storage::find_in_folder(ResourceRef& ref, std::string_view name, bool want_type) {
  // Resolves the name on disk with case folding; only an existing regular file counts, and
  // directories do not.
  auto path = find_on_disk(game_folder_, name);
  if (!path) return 0;
  const platform::FileKind kind = platform::file_status(*path).kind;
  if (kind == platform::FileKind::Missing || kind == platform::FileKind::Directory) return 0;
  ref.state = kFolderFile;
  // The type is taken from the ending only when asked for; otherwise ref.type stays as
  // find_resource reset it.
  if (want_type) ref.type = type_from_name(name);
  return 1;
}

// Returns the state constant of the first kind that holds `name`, 0 when none does, or -2 when a
// pack cannot be opened. ref.state and ref.type are reset first, so a miss leaves ref marked not
// found.
int Storage::find_resource(ResourceRef& ref, std::string_view name, bool want_type) {
  ref.state = kNotFound;
  ref.type = kTypeUnknown;
  for (int kind : search_order_) {
    switch (kind) {
      case kKindPreload: {
        // Each kind takes the lock only while scanning its own list.
        std::lock_guard lock(lists_mutex_);
        // Groups are searched 0 to 3 and each group oldest slot first; the first match wins.
        for (int g = 0; g < kPreloadGroups; ++g) {
          const auto& group = preload_[static_cast<std::size_t>(g)];
          for (std::size_t s = 0; s < group.size(); ++s) {
            if (!equal_names(group[s].name, name)) continue;
            ref.state = kPreloadCache;
            ref.cache_group = g;
            ref.cache_slot = static_cast<std::int32_t>(s);
            ref.type = group[s].type;
            return kPreloadCache;
          }
        }
        break;
      }
      case kKindCompiler: {
        std::lock_guard lock(lists_mutex_);
        for (std::size_t i = 0; i < compiler_files_.size(); ++i) {
          if (!equal_names(compiler_files_[i].name, name)) continue;
          ref.state = kCompilerFile;
          ref.compiler_file = static_cast<std::int32_t>(i);
          return kCompilerFile;
        }
        break;
      }
      case kKindPacks: {
        // A pack that cannot be opened ends the whole lookup instead of falling through to the
        // next kind.
        const int r = find_in_packs(ref, name);
        if (r == 2) return kPackEntry;
        if (r == -2) return -2;
        break;
      }
      case kKindFolder:
        if (find_in_folder(ref, name, want_type)) return kFolderFile;
        break;
      default:
        break;
    }
  }
  return 0;
}

int Storage::load_folder_file(ResourceRef& ref, std::string_view name) {
  // The path is resolved again, so the file is found even when its directory changed since the
  // lookup.
  auto path = find_on_disk(game_folder_, name);
  pack::InFile f;
  if (!path || !f.open(*path)) {
    errors_.report_fmt(kErrCannotRead, true, name);
    return -3;
  }
  // The size is kept as 32 bits below, so a larger file is reported as not fitting in memory.
  if (f.size() > UINT32_MAX) {
    errors_.report_fmt(kErrNoMemoryFor, true, name);
    return -3;
  }
  const auto size = static_cast<std::uint32_t>(f.size());
  // A zero-byte file still gets a one-byte buffer with ref.size 0.
  auto data = try_allocate<std::uint8_t>(size);
  if (!data) {
    errors_.report_fmt(kErrNoMemoryFor, true, name);
    return -3;
  }
  if (!f.read(data.get(), size)) return -3;  // the file shrank: no message
  ref.data = std::move(data);
  ref.size = size;
  return 0;
}

// Dispatches on the state set by find_resource; any other state, such as not found, gives -3.
int Storage::load_resource(ResourceRef& ref, std::string_view name) {
  switch (ref.state) {
    case kFolderFile:
      return load_folder_file(ref, name);
    case kPackEntry:
      return read_pack_entry(ref, name);
    case kCompilerFile:
    case kPreloadCache: {
      std::unique_ptr<std::uint8_t[]> data;
      std::size_t size = 0;
      {
        std::lock_guard lock(lists_mutex_);
        const std::vector<std::uint8_t>* src = nullptr;
        if (ref.state == kCompilerFile) {
          if (ref.compiler_file >= 0 && static_cast<std::size_t>(ref.compiler_file) < compiler_files_.size())
            src = &compiler_files_[static_cast<std::size_t>(ref.compiler_file)].data;
        } else if (ref.cache_group >= 0 && ref.cache_group < kPreloadGroups) {
          const auto& group = preload_[static_cast<std::size_t>(ref.cache_group)];
          if (ref.cache_slot >= 0 && static_cast<std::size_t>(ref.cache_slot) < group.size())
            src = &group[static_cast<std::size_t>(ref.cache_slot)].data;
        }
        if (!src) {
          // The slot was dropped between the lookup and the load.
          errors_.report_fmt(kErrNotFound, true, name);
          return -3;
        }
        size = src->size();
        data = try_allocate<std::uint8_t>(size);
        // Nothing is copied for an empty entry; the buffer from try_allocate is still non-null.
        if (data && size) std::memcpy(data.get(), src->data(), size);
      }
      if (!data) {
        errors_.report_fmt(kErrNoMemoryFor, true, name);
        return -3;
      }
      ref.data = std::move(data);
      ref.size = static_cast<std::uint32_t>(size);
      return 0;
    }
    default:
      return -3;
  }
}

// Kind 0 is an image, 1 a sound, 9 a name used as given. Returns 0 when found (ref filled,
// out_name set), 1 when found nowhere, -1 for another kind or a failed lookup. Example: kind 0,
// "BG\\Title" becomes "bg\\title", and extensions are then tried.
int Storage::resolve_resource_name(ResourceRef& ref, std::string& out_name, std::string& name, int kind) {
  if (kind != 0 && kind != 1 && kind != 9) return -1;
  // Slashes let normalize_file_path split the components. The result is then lowercased and turned
  // back into backslashes, the form in which pack paths are recorded.
  sjis::replace_char(name, '\\', '/');
  std::string base = normalize_file_path(name);
  sjis::lower_name(base);
  sjis::replace_char(base, '/', '\\');

  static constexpr const char* kImageEndings[] = {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"};
  static constexpr const char* kSoundEndings[] = {".wav", ".ogg"};
  // Kind 9 is always looked up as given; kinds 0 and 1 only when the name already ends in one of
  // their own endings.
  bool complete = kind == 9;
  if (kind == 0) complete = std::any_of(std::begin(kImageEndings), std::end(kImageEndings),
                                        [&](const char* e) { return ends_with_ci(base, e); });
  if (kind == 1) complete = std::any_of(std::begin(kSoundEndings), std::end(kSoundEndings),
                                        [&](const char* e) { return ends_with_ci(base, e); });
  out_name = base;
  if (complete) {
    const int r = find_resource(ref, base, true);
    if (r < 0) return -1;
    return r > 0 ? 0 : 1;
  }
  // Code 0 marks an empty order slot, so index 0 is null. Example: an image order starting {1, 2,
  // 0, ...} tries ".png" and then ".bmp".
  static constexpr const char* kImageCodes[] = {nullptr, ".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};
  static constexpr const char* kSoundCodes[] = {nullptr, ".ogg", ".wav"};
  const std::uint8_t* order = kind == 0 ? image_order_.data() : sound_order_.data();
  const std::size_t slots = kind == 0 ? image_order_.size() : sound_order_.size();
  const std::size_t codes = kind == 0 ? std::size(kImageCodes) : std::size(kSoundCodes);
  for (std::size_t i = 0; i < slots; ++i) {
    const std::uint8_t c = order[i];
    // Empty slots and codes beyond the table are skipped.
    if (c == 0 || c >= codes) continue;
    out_name = base + (kind == 0 ? kImageCodes[c] : kSoundCodes[c]);
    const int r = find_resource(ref, out_name, true);
    if (r < 0) return -1;
    if (r > 0) return 0;
  }
  // Found nowhere; out_name holds the last name tried, or the base name when no code was usable.
  return 1;
}

// ---------------------------------------------------------------------------------------
// Preload cache and compiler list

bool Storage::add_preload_slot(int group, PreloadSlot slot) {
  if (group < 0 || group >= kPreloadGroups) return false;
  // Names are cut to 260 bytes, so only the cut form can be matched later.
  if (slot.name.size() > 260) slot.name.resize(260);
  std::lock_guard lock(lists_mutex_);
  auto& g = preload_[static_cast<std::size_t>(group)];
  // A full group drops its front (oldest) slot before appending, so the group never grows past
  // kPreloadSlots.
  if (g.size() >= kPreloadSlots) g.pop_front();
  g.push_back(std::move(slot));
  return true;
}

// Erasing shifts every later slot down by one, so slot numbers from earlier lookups may then name
// a different slot.
bool Storage::move_preload_slot_to_end(int group, int slot) {
  if (group < 0 || group >= kPreloadGroups) return false;
  std::lock_guard lock(lists_mutex_);
  auto& g = preload_[static_cast<std::size_t>(group)];
  if (slot < 0 || static_cast<std::size_t>(slot) >= g.size()) return false;
  PreloadSlot s = std::move(g[static_cast<std::size_t>(slot)]);
  g.erase(g.begin() + slot);
  g.push_back(std::move(s));
  return true;
}

std::size_t Storage::preload_count(int group) const {
  // An out-of-range group counts as empty rather than being an error.
  if (group < 0 || group >= kPreloadGroups) return 0;
  std::lock_guard lock(lists_mutex_);
  return preload_[static_cast<std::size_t>(group)].size();
}

std::string Storage::preload_name(int group, int slot) const {
  if (group < 0 || group >= kPreloadGroups) return {};
  std::lock_guard lock(lists_mutex_);
  const auto& g = preload_[static_cast<std::size_t>(group)];
  // An out-of-range slot gives an empty name.
  if (slot < 0 || static_cast<std::size_t>(slot) >= g.size()) return {};
  return g[static_cast<std::size_t>(slot)].name;
}

void Storage::add_compiler_file(CompilerFile file) {
  // Appended under the lock the lookups take; the list is searched in this order, so the first
  // entry with a name wins.
  std::lock_guard lock(lists_mutex_);
  compiler_files_.push_back(std::move(file));
}

void Storage::clear_compiler_files() {
  std::lock_guard lock(lists_mutex_);
  compiler_files_.clear();
}

std::size_t Storage::compiler_file_count() const {
  std::lock_guard lock(lists_mutex_);
  return compiler_files_.size();
}

// Exposes the case-insensitive disk lookup for any folder, which must end in '/' as with the game
// folder.
std::optional<std::string> find_folder_file(const std::string& folder, std::string_view name_cp932) {
  return find_on_disk(folder, name_cp932);
}

}  // namespace tr::storage
