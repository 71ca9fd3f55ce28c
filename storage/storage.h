#pragma once
// Resource storage: the preload cache, the compiler's file list, the packs and the game
// folder, searched in one fixed order. Names are CP932 with backslashes; lookups of packs,
// the cache and the compiler list ignore ASCII case, and folder files are found whatever
// the case of their names on disk.
//
// Start-up calls the hooks at the end of this file in its order; everything else goes
// through `find_resource` / `load_resource` (two stages, with the caller reporting a
// miss) or the one-call `load_resource(Engine&, name, out)`.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr {
class Engine;
}
namespace tr::devsupport {
class ErrorReporter;
}

namespace tr::storage {

struct Plugins;
class PackLease;
namespace pack {
class InFile;
}

/// Where a resource was found (`state`).
enum FoundState : std::int8_t {
  kNotFound = 0,
  kFolderFile = 1,
  kPackEntry = 2,
  kCompilerFile = 3,
  kPreloadCache = 4,
};

/// Storage kinds as the search order names them.
enum StorageKind : int { kKindPreload = 0, kKindCompiler = 1, kKindPacks = 2, kKindFolder = 3 };

/// Resource type codes, shared by pack entries and preload-cache slots.
enum ResourceType : std::uint8_t {
  kTypeUnknown = 0,
  kTypeBmp = 1,
  kTypePng = 2,
  kTypeJpg = 3,
  kTypeGif = 4,
  kTypeWav = 5,
  kTypeOgg = 6,
  kTypePsd = 7,
  kTypeTcg = 8,
  kTypePsb = 9,
  kTypeWebp = 10,
};

/// Type code of a folder file from its name's ending (case-insensitive), 0 when unknown.
std::uint8_t type_from_name(std::string_view name);

/// One lookup: where the name was found and, after `load_resource`, its bytes. Owned by
/// the caller; the data block belongs to the caller after a successful load.
struct ResourceRef {
  std::uint32_t size = 0;                 // byte count of the loaded data
  std::unique_ptr<std::uint8_t[]> data;   // the loaded bytes (size of them)
  std::int8_t state = kNotFound;          // FoundState
  std::uint8_t type = kTypeUnknown;       // ResourceType
  std::int32_t pack_entry = -1;           // position in the pack index (state 2)
  std::int32_t pack_number = -1;          // registered pack holding the entry (state 2)
  std::uint64_t entry_position = 0;       // offset (from the pack base) of the compression byte
  std::int32_t compiler_file = -1;        // record of the compiler list (state 3)
  std::int32_t cache_group = -1;          // preload-cache group 0..3 (state 4)
  std::int32_t cache_slot = -1;           // slot within that group (state 4)

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

/// One slot of the preload cache.
struct PreloadSlot {
  std::string name;  // resolved name, CP932, at most 260 characters
  std::uint8_t type = kTypeUnknown;
  std::vector<std::uint8_t> data;
};

/// One file handed over by the script compiler.
struct CompilerFile {
  std::string name;  // CP932
  std::vector<std::uint8_t> data;
};

/// Image extension codes of the priority list: 1 ".png", 2 ".bmp", 3 ".jpg", 4 ".gif",
/// 5 ".psb", 6 ".webp"; anything else is skipped. Sound: 1 ".ogg", 2 ".wav".
using ImageOrder = std::array<std::uint8_t, 7>;
using SoundOrder = std::array<std::uint8_t, 2>;
inline constexpr ImageOrder kDefaultImageOrder = {1, 2, 3, 4, 5, 6, 0};
inline constexpr SoundOrder kDefaultSoundOrder = {1, 2};

/// The global pack index: one element per entry of every registered pack, sorted by
/// hash once built. A replaced entry has its hash changed so that it never matches.
struct PackIndex {
  std::vector<std::uint32_t> hash;
  std::vector<std::int32_t> pack;
  std::vector<std::uint32_t> name_position;  // entry start + 4, relative to the pack base
  std::size_t size() const { return hash.size(); }
};

/// A registered pack.
struct RegisteredPack {
  std::string path;         // as recorded: ".\\pac\\data.tpf", lower-cased CP932 (messages)
  std::string native_path;  // the file on disk
};

class Storage {
 public:
  /// Failures are reported through `errors` (numbered texts, quit flag).
  explicit Storage(devsupport::ErrorReporter& errors);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // ---- Configuration (before start-up hooks) ----

  /// The game folder: a native path ending in "/". Folder files and packs are found here.
  void set_game_folder(std::string native_folder);
  const std::string& game_folder() const { return game_folder_; }
  /// The program file, examined for an appended pack. Empty: never appended.
  void set_program_file(std::string native_path) { program_file_ = std::move(native_path); }
  /// The image and sound extension priority lists of the engine configuration.
  void set_extension_orders(const ImageOrder& image, const SoundOrder& sound);
  const ImageOrder& image_order() const { return image_order_; }
  const SoundOrder& sound_order() const { return sound_order_; }

  // ---- Start-up ----

  /// Looks for a pack appended to the program file. 0: none, or found (appended() then
  /// true); -1: the program file's resource trailer is unusable ("FS" was shown).
  int check_appended_pack();
  /// Discovers and registers packs, builds the index, fixes the search order. 0 or -1.
  int build_pack_index();
  /// Size of the program's TR_BIN resource (4 without a trailer), -1 when missing.
  int program_resource_size() const { return tr_bin_size_; }

  bool appended() const { return appended_; }
  bool packed_configuration() const { return packed_config_; }
  bool screen_saver() const { return screen_saver_; }
  /// The preview image (a BMP file) carried with a screen-saver program; empty otherwise.
  const std::vector<std::uint8_t>& screen_saver_image() const { return screen_saver_image_; }
  const std::array<int, 4>& search_order() const { return search_order_; }

  // ---- Lookup ----

  /// Searches the storage kinds in order. Returns the found state (1..4) with `ref`
  /// filled, 0 when nothing has the name, -2 when a pack holding a matching hash could
  /// not be opened. With `want_type` a folder hit derives its type from the name.
  int find_resource(ResourceRef& ref, std::string_view name, bool want_type = false);
  /// Reads what `find_resource` found into `ref.data`. 0 ok; -2 damaged or not
  /// decompressable; -3 cannot open, out of memory, short read. Failures are reported,
  /// except the short read of a folder file.
  int load_resource(ResourceRef& ref, std::string_view name);
  /// Names given by scripts: normalises `name` in place (backslashes become slashes),
  /// applies the extension fall-back of `kind` (0 image, 1 sound, 9 any file) and leaves
  /// the name finally looked up (lower case, backslashes) in `out_name`. 0 found, 1 not
  /// found, -1 a lookup failed or the kind is unknown.
  int resolve_resource_name(ResourceRef& ref, std::string& out_name, std::string& name, int kind);

  /// Pack lookup only: 2 found, 0 not found, -2 a pack could not be opened.
  int find_in_packs(ResourceRef& ref, std::string_view name);
  /// Reads a pack entry found by `find_in_packs`: 0, -2 or -3 (reported).
  int read_pack_entry(ResourceRef& ref, std::string_view name);

  // ---- Preload cache (storage kind 0), kept by the file command ----

  static constexpr int kPreloadGroups = 4;
  static constexpr std::size_t kPreloadSlots = 512;
  /// Appends a slot at the end of `group` (0..3), dropping the group's oldest slot when
  /// it is full. False for a bad group.
  bool add_preload_slot(int group, PreloadSlot slot);
  /// Moves a slot to the end of its group (re-preloaded). False for a bad slot.
  bool move_preload_slot_to_end(int group, int slot);
  std::size_t preload_count(int group) const;
  /// Copy of a slot's name (empty for a bad slot).
  std::string preload_name(int group, int slot) const;

  // ---- Compiler file list (storage kind 1), filled by the compiler link ----

  void add_compiler_file(CompilerFile file);
  void clear_compiler_files();
  std::size_t compiler_file_count() const;

  // ---- Packs (inspection, tests, tools) ----

  const std::vector<RegisteredPack>& packs() const { return packs_; }
  const PackIndex& index() const { return index_; }
  std::uint32_t total_entries() const { return total_entries_; }
  /// Decoded name of an index element, read from its pack. False when it cannot be read.
  bool index_entry_name(std::size_t element, std::string& name);

  // ---- Codecs (all linked in; switches exist so callers can take the absent path) ----

  struct CodecState {
    bool deflate = true;  // TRZLB
    bool png = true;      // TRPNG
    bool snp = true;      // TRSNP
    bool webp = true;     // TRWBP
  };
  CodecState& codecs() { return codecs_; }
  const CodecState& codecs() const { return codecs_; }

  /// The optional plug-ins (animation driver, companion library) of this run.
  Plugins& plugins() { return *plugins_; }

  devsupport::ErrorReporter& errors() { return errors_; }

  // ---- Pieces of start-up, public for tests ----

  /// `register_pack`: 0 registered or silently skipped, -1 refused, -2 cannot be opened.
  int register_pack(const std::string& path, const std::string& native_path);
  /// `scan_pack_folders`: 0 or -1.
  int scan_pack_folders(int depth_limit);

 private:
  int find_in_folder(ResourceRef& ref, std::string_view name, bool want_type);
  int load_folder_file(ResourceRef& ref, std::string_view name);
  int index_pack(std::size_t pack_number, struct BuildState& state);
  std::string native_pack_path(int pack_number) const;
  int read_index_name(std::size_t element, std::string& name, std::uint8_t& type);
  std::unique_ptr<pack::InFile> take_pack_file(int pack_number);
  void give_back_pack_file(int pack_number, std::uint64_t generation, std::unique_ptr<pack::InFile> file);
  friend class PackLease;

  devsupport::ErrorReporter& errors_;
  std::string game_folder_ = "./";
  std::string program_file_;
  ImageOrder image_order_ = kDefaultImageOrder;
  SoundOrder sound_order_ = kDefaultSoundOrder;
  std::array<int, 4> search_order_ = {kKindPreload, kKindCompiler, kKindFolder, kKindPacks};

  // Appended pack and program resources.
  bool appended_ = false;
  bool screen_saver_ = false;
  bool packed_config_ = false;
  std::uint64_t appended_base_ = 0;
  int tr_bin_size_ = 4;
  std::vector<std::uint8_t> screen_saver_image_;

  // Packs.
  std::vector<RegisteredPack> packs_;
  std::array<RegisteredPack, 9> update_slots_;
  std::uint32_t total_entries_ = 0;
  PackIndex index_;

  // Pack files opened by lookups and reads, kept open for the run (one per pack; the
  // appended pack uses slot 0). A reader takes the file out of its slot and puts it back,
  // so a second thread reading the same pack meanwhile opens its own.
  std::mutex pack_files_mutex_;
  std::vector<std::unique_ptr<pack::InFile>> pack_files_;
  std::uint64_t pack_files_generation_ = 0;

  // Preload cache and compiler list: read by the sound thread too.
  mutable std::mutex lists_mutex_;
  std::array<std::deque<PreloadSlot>, kPreloadGroups> preload_;
  std::vector<CompilerFile> compiler_files_;

  CodecState codecs_;
  std::unique_ptr<Plugins> plugins_;
};

// ---- Engine-level calls (the storage object lives in engine.storage) ----

/// `find_resource` on the engine's storage.
int find_resource(Engine& engine, ResourceRef& ref, std::string_view name, bool want_type = false);
/// `load_resource` (second stage) on the engine's storage.
int load_resource(Engine& engine, ResourceRef& ref, std::string_view name);
/// Find and load in one call, with the caller convention done: a miss reports 104060, an
/// unopenable pack 901040 (both fatal), a failed load was reported by the loader.
/// 0 with `out.data` filled, -1 on failure.
int load_resource(Engine& engine, std::string_view name, ResourceRef& out);
/// `resolve_resource_name` on the engine's storage.
int resolve_resource_name(Engine& engine, ResourceRef& ref, std::string& out_name, std::string& name, int kind);

/// The native path of game-data file `name_cp932` (backslashes or slashes) below `folder`
/// (native, ending in '/'), each component matched ignoring ASCII case when the exact name
/// is missing, as game data from Windows expects; nothing when there is no such entry.
std::optional<std::string> find_folder_file(const std::string& folder, std::string_view name_cp932);

// ---- Start-up hooks, in the order start-up calls them ----

std::unique_ptr<Storage> create_storage(Engine& engine);
/// Looks for a pack appended to the program file. 0: none or found (host.single_file set
/// when found); -1: the check failed and the process ends.
int check_appended_pack(Engine& engine);
/// Binds the codecs (deflate, PNG, Snp). Problems are reported; start-up goes on.
void load_codecs(Engine& engine);
/// Builds the pack index and the search order. 0 ok, -1 stop (also when the Snp codec
/// is required and missing).
int build_pack_index(Engine& engine);
/// True when the game data is packed (appended pack, or a pack holding trbin\trcfg.tbn).
bool data_is_packed(Engine& engine);
/// Storage caches of the process-wide tables step.
void build_caches(Engine& engine);
/// Size of the program's own data resource (TR_BIN): -1 or above 4 stops start-up.
int check_program_resource(Engine& engine);
/// The optional libraries of start-up: the animation driver (forcing its display settings when bound),
/// the companion library, the WebP codec. Never fails.
void load_optional_libraries(Engine& engine);

}  // namespace tr::storage
