// FILEOP and FILEINFO: the script commands that reach the disk and the resource storage.
//
// FILEOP preloads images and sounds into the preload cache, saves a layer's pixels as a
// BMP, PNG, JPEG or WebP file, makes folder paths, copies and deletes files, removes a
// folder and opens a file with its associated program (optionally waiting for it).
// FILEINFO answers whether a folder, a resource, an image or a sound exists, the size of
// a file, and which program opens a file.
//
// Script paths are CP932 names relative to the game folder. Every path argument is
// lower-cased and its "/" made "\\" first (double-byte characters stepped over whole);
// on disk an existing file is found whatever the case of its name, as game data from
// Windows expects.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "imaging/image_writers.h"
#include "imaging/imaging.h"
#include "platform/files.h"
#include "platform/open_with.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/runtime.h"
#include "storage/preload_cache.h"
#include "storage/storage.h"

namespace tr::imaging {

namespace {

using i64 = std::int64_t;

// FILEOP's arguments.
enum FileOpArg : int {
  kPath = 0, kTarget = 1, kFolder = 2, kMakeFolder = 3, kCopy = 4, kDelete = 5, kOpen = 6, kOpenWait = 7,
  kParams = 8, kQuality = 9, kLayerName = 10, kLayerNo = 11, kAsBmp = 12, kAsPng = 13, kAsJpeg = 14,
  kAsWebp = 15, kPreloadImage = 16, kPreloadSound = 17,
};
// FILEINFO's arguments: the name by role (ids 0..3), the three queries, the answer.
enum FileInfoArg : int {
  kRoleFolder = 0, kRoleFile = 1, kRoleImage = 2, kRoleSound = 3, kAskExists = 4, kAskSize = 5, kAskProgram = 6,
  kResult = 7,
};

// Message texts (UTF-8 here, shown in CP932).
constexpr const char* kFileCreateError = "File Create Error.";
constexpr const char* kWebpCreateError = "[SaveWEBP] File Create Error.\r\n\r\n%s";
constexpr const char* kEncodeError = "エンコードエラー.";

bool given(const Engine& e, int id) { return script::arg_given(e, id); }

// Path preparation shared by both commands: lower-cased, "/" made "\".
std::string prepare_path(std::string_view text) {
  std::string p = sjis::lower_name_copy(text);
  sjis::replace_char(p, '/', '\\');
  return p;
}

std::string game_folder(Engine& e) {
  const storage::Storage* s = script::storage_of(e);
  return s ? s->game_folder() : std::string("./");
}

// The native path of a script path below the game folder. An existing entry is taken
// whatever the case of its name on disk; a new one is placed in its existing parent
// folder (matched the same way) under the name as written.
std::string native_path(Engine& e, std::string_view cp932_path) {
  const std::string folder = game_folder(e);
  std::string rel(cp932_path);
  std::size_t start = 0;
  while (start < rel.size() && rel[start] == '\\') ++start;
  rel.erase(0, start);
  if (rel.empty()) return folder;
  if (auto found = storage::find_folder_file(folder, rel)) return *found;

  // The last level's name stays as written; the levels above it are looked up.
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < rel.size(); i += sjis::char_length(rel, i)) {
    if (rel[i] == '\\' && i + 1 < rel.size()) cut = i;
  }
  std::string parent = folder;
  std::string last = rel;
  if (cut != std::string::npos) {
    const std::string above = rel.substr(0, cut);
    last = rel.substr(cut + 1);
    if (auto found = storage::find_folder_file(folder, above)) {
      parent = *found + "/";
    } else {
      std::string native_above = above;
      sjis::replace_char(native_above, '\\', '/');
      parent = folder + sjis::to_utf8_lossy(native_above) + "/";
    }
  }
  sjis::replace_char(last, '\\', '/');
  return parent + sjis::to_utf8_lossy(last);
}

// `make_folder_path`: every single-byte "\" ends a level, and the text before it is made
// as a folder. Failures (the folder exists, no access) are ignored.
void make_folder_path(Engine& e, std::string_view folder_path) {
  for (std::size_t i = 0; i < folder_path.size(); i += sjis::char_length(folder_path, i)) {
    if (folder_path[i] != '\\' || i == 0) continue;
    platform::make_directories(native_path(e, folder_path.substr(0, i)));
  }
}

void copy_file(Engine& e, std::string_view from, std::string_view to) {
  const std::string source = native_path(e, from);
  if (!platform::is_file(source)) return;
  const auto bytes = platform::read_file(source);
  if (!bytes) return;
  // The copy replaces the target whole or not at all.
  platform::write_file_atomic(native_path(e, to), *bytes);
}

// The image format: PNG unless one of ids 12..15 (looked at in this order, the last one
// that selects a format winning) asks for another.
SaveFormat chosen_format(const Engine& e) {
  SaveFormat f = SaveFormat::Png;
  if (given(e, kAsBmp)) f = script::arg_int(e, kAsBmp) == 1 ? SaveFormat::Bmp : SaveFormat::Png;
  if (given(e, kAsPng) && script::arg_int(e, kAsPng) == 1) f = SaveFormat::Png;
  if (given(e, kAsJpeg) && script::arg_int(e, kAsJpeg) == 1) f = SaveFormat::Jpeg;
  if (given(e, kAsWebp) && script::arg_int(e, kAsWebp) == 1) f = SaveFormat::Webp;
  return f;
}

// Saves the layer that ids 10/11 name to `path_a`. 0, or -1 after a failure (reported).
int save_layer(Engine& e, const std::string& path_a, SaveFormat format) {
  constexpr int cmd = script::kCmdFileOp;
  graphics::Graphics* g = graphics::graphics_of(e);
  if (!g) return -1;
  std::string name(script::arg_text(e, kLayerName));
  if (given(e, kLayerNo)) {
    name += '.';
    name += std::to_string(script::arg_int(e, kLayerNo));
  }
  std::string path;
  const graphics::LayerKind kind = graphics::resolve_layer_path(*g, name, path);
  if (kind == graphics::LayerKind::Error) return -1;
  bool reported = false;
  graphics::LayerNode* node = graphics::find_layer(*g, path, kind == graphics::LayerKind::Set ? 1 : 0, &reported);
  if (reported) return -1;
  devsupport::ErrorReporter& errors = graphics::errors_of(e);
  if (!node || !node->layer) {
    errors.report_script_fmt(101250, true, command_name(e, cmd), std::string_view(path));
    return -1;
  }
  graphics::Layer& layer = *node->layer;

  const std::optional<i64> requested =
      given(e, kQuality) ? std::optional<i64>(script::arg_int(e, kQuality)) : std::nullopt;
  const int quality = effective_quality(format, requested);
  const std::string file = with_extension(path_a, format);

  // A layer without pixels is saved as its size in transparent black.
  std::vector<std::uint8_t> blank;
  ImageView view;
  view.width = layer.width;
  view.height = layer.height;
  view.stride = static_cast<std::size_t>(layer.width) * 4;
  if (!layer.pixels.empty() && layer.pixels.width == layer.width && layer.pixels.height == layer.height) {
    if (format == SaveFormat::Png && !layer.has_alpha) {
      // A layer without alpha is written opaque; its own A bytes become 255 as well.
      std::uint8_t* p = layer.pixels.data.get();
      const std::size_t count = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height);
      for (std::size_t k = 0; k < count; ++k) p[k * 4 + 3] = 0xFF;
    }
    view.bgra = layer.pixels.data.get();
  } else {
    blank.assign(view.stride * static_cast<std::size_t>(std::max(layer.height, 1)), 0);
    if (format == SaveFormat::Png && !layer.has_alpha) {
      for (std::size_t k = 3; k < blank.size(); k += 4) blank[k] = 0xFF;
    }
    view.bgra = blank.data();
  }

  std::string detail;
  const SaveStatus status = save_image(format, view, quality, native_path(e, file), &detail);
  switch (status) {
    case SaveStatus::Ok:
      // A PNG written while the run is ending counts as failed, so the task stops here.
      if (format == SaveFormat::Png && script::quit_flag(e).load() != 0) return -1;
      return 0;
    case SaveStatus::CannotWrite:
      devsupport::debug_logf("FILEOP: cannot write %s: %s", std::string_view(file), std::string_view(detail));
      if (format == SaveFormat::Webp) errors.message_box(nullptr, sjis::cp932(kWebpCreateError), std::string_view(file));
      else errors.message_box(nullptr, sjis::cp932(kFileCreateError));
      return -1;
    case SaveStatus::EncodeFailed:
      // Nothing was written. A WebP failure says so in a box, as its allocation failure
      // does; the PNG, JPEG and BMP writers end the command with its failure result.
      devsupport::debug_logf("FILEOP: cannot encode %s: %s", std::string_view(file), std::string_view(detail));
      if (format == SaveFormat::Webp) errors.message_box(nullptr, sjis::cp932(kEncodeError));
      return -1;
  }
  return -1;
}

int fileop(Engine& e) {
  constexpr int cmd = script::kCmdFileOp;
  if (script::evaluate_arguments(e, cmd) < 0) return -1;

  // Prepare the paths.
  const std::string path_a = given(e, kPath) ? prepare_path(script::arg_text(e, kPath)) : std::string();
  const std::string path_b = given(e, kTarget) ? prepare_path(script::arg_text(e, kTarget)) : std::string();
  std::string folder;
  if (given(e, kFolder)) {
    folder = prepare_path(script::arg_text(e, kFolder));
    bool ends_in_separator = false;
    for (std::size_t i = 0; i < folder.size(); i += sjis::char_length(folder, i)) {
      ends_in_separator = folder[i] == '\\' && i + 1 == folder.size();
    }
    if (!ends_in_separator) folder += '\\';
  }
  const std::string params(script::arg_text(e, kParams));
  const SaveFormat format = chosen_format(e);

  // Preloads: their results are not looked at (the loaders report their own failures).
  if (storage::Storage* s = script::storage_of(e)) {
    if (given(e, kPreloadImage)) {
      const i64 g = script::arg_int(e, kPreloadImage);
      if (g >= 1 && g <= storage::Storage::kPreloadGroups)
        storage::preload_resource(*s, static_cast<int>(g - 1), path_a, storage::PreloadKind::Image);
    }
    if (given(e, kPreloadSound)) {
      const i64 g = script::arg_int(e, kPreloadSound);
      if (g >= 1 && g <= storage::Storage::kPreloadGroups)
        storage::preload_resource(*s, static_cast<int>(g - 1), path_a, storage::PreloadKind::Sound);
    }
  }

  if (given(e, kLayerName) && save_layer(e, path_a, format) < 0) return -1;

  // The file operations: failures are ignored.
  if (given(e, kMakeFolder)) make_folder_path(e, folder);
  if (given(e, kCopy)) copy_file(e, path_a, path_b);
  if (given(e, kDelete)) {
    if (given(e, kPath)) {
      const std::string p = native_path(e, path_a);
      if (platform::is_file(p)) platform::remove_file(p);
    }
    if (given(e, kFolder)) {
      // Only an empty folder goes.
      const std::string p = native_path(e, folder);
      if (platform::is_directory(p)) platform::remove_file(p);
    }
  }
  const bool open = given(e, kOpen);
  if ((open || given(e, kOpenWait)) && !path_a.empty()) {
    const std::string native_params = sjis::to_utf8_lossy(params);
    platform::open_with_associated_program(native_path(e, path_a), native_params, !open);
  }
  return 0;
}

// FILEINFO's existence answer for a name of `role`.
bool exists_by_role(Engine& e, int role, const std::string& name) {
  storage::Storage* s = script::storage_of(e);
  auto resource = [&](const std::string& n) { return s && storage::resource_exists(*s, n); };
  auto any_ending = [&](std::initializer_list<const char*> endings) {
    if (resource(name)) return true;
    for (const char* ending : endings) {
      if (resource(name + ending)) return true;
    }
    return false;
  };
  switch (role) {
    case kRoleFolder: return platform::is_directory(native_path(e, name));
    case kRoleFile: return resource(name);
    // Not the lookup's extension order: FILEINFO tries its own list.
    case kRoleImage: return any_ending({".bmp", ".png", ".jpg", ".gif", ".psd"});
    case kRoleSound: return any_ending({".ogg", ".wav"});
    default: return false;
  }
}

int fileinfo(Engine& e) {
  constexpr int cmd = script::kCmdFileInfo;
  if (script::evaluate_arguments(e, cmd) < 0) return -1;
  // The name and its role: the last given of ids 0..3.
  int role = -1;
  for (int id = kRoleFolder; id <= kRoleSound; ++id) {
    if (given(e, id)) role = id;
  }
  const std::string name = role >= 0 ? prepare_path(script::arg_text(e, role)) : std::string();

  if (given(e, kAskExists)) {
    script::store_int(e, kResult, exists_by_role(e, role, name) ? 1 : 0);
  } else if (given(e, kAskSize)) {
    i64 size = 0;
    if (role == kRoleFile) {
      const platform::FileStatus st = platform::file_status(native_path(e, name));
      if (st.kind == platform::FileKind::File) size = static_cast<i64>(st.size);
    }
    script::store_int(e, kResult, size);
  } else if (given(e, kAskProgram)) {
    std::string program;
    if (role > kRoleFolder && !name.empty()) {
      if (auto found = platform::associated_program(native_path(e, name))) program = sjis::cp932(*found);
    }
    // Only a text variable receives the program; numbers get 0.
    if (script::arg_var_type(e, kResult) == 3) script::store_text(e, kResult, program);
    else script::store_int(e, kResult, 0);
  }
  return 0;
}

}  // namespace

std::span<const script::CommandBinding> file_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdFileOp, &fileop},
      {script::kCmdFileInfo, &fileinfo},
  };
  return kBindings;
}

}  // namespace tr::imaging
