// The storage subsystem as the engine sees it: the start-up hooks and the engine-level
// lookup calls, all working on engine.storage.
#include <algorithm>

#include "host/engine.h"
#include "platform/platform.h"
#include "storage/plugins.h"
#include "storage/storage.h"

namespace tr::storage {

namespace {

// The game folder can be chosen after the storage object exists (--game); every hook
// takes it again from the host.
void sync_folders(Engine& engine) {
  if (!engine.storage) engine.storage = create_storage(engine);
  if (!engine.host.program_folder.empty()) engine.storage->set_game_folder(engine.host.program_folder);
}

std::string program_dir() {
  std::string p = platform::executable_path();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace

int find_resource(Engine& engine, ResourceRef& ref, std::string_view name, bool want_type) {
  return engine.storage->find_resource(ref, name, want_type);
}

int load_resource(Engine& engine, ResourceRef& ref, std::string_view name) {
  return engine.storage->load_resource(ref, name);
}

int load_resource(Engine& engine, std::string_view name, ResourceRef& out) {
  const int found = engine.storage->find_resource(out, name, true);
  if (found == 0) {
    engine.errors.report_fmt(104060, true, name);
    return -1;
  }
  if (found < 0) {
    engine.errors.report_fmt(901040, true, name);
    return -1;
  }
  return engine.storage->load_resource(out, name) == 0 ? 0 : -1;
}

int resolve_resource_name(Engine& engine, ResourceRef& ref, std::string& out_name, std::string& name, int kind) {
  return engine.storage->resolve_resource_name(ref, out_name, name, kind);
}

std::unique_ptr<Storage> create_storage(Engine& engine) {
  // The appended-pack check runs before start-up proper and may have made the storage
  // object already: keep it, with what it found.
  if (engine.storage) {
    if (!engine.host.program_folder.empty()) engine.storage->set_game_folder(engine.host.program_folder);
    return std::move(engine.storage);
  }
  auto s = std::make_unique<Storage>(engine.errors);
  if (!engine.host.program_folder.empty()) s->set_game_folder(engine.host.program_folder);
  s->set_program_file(platform::executable_path());
  return s;
}

int check_appended_pack(Engine& engine) {
  sync_folders(engine);
  if (engine.storage->check_appended_pack() < 0) return -1;
  if (engine.storage->appended()) {
    engine.host.single_file = 1;
    engine.host.packed = 1;
  }
  return 0;
}

void load_codecs(Engine& engine) {
  sync_folders(engine);
  // Deflate, the PNG check and the Snp compressor are linked into the program: they are
  // always present, so there is nothing to report.
  auto& c = engine.storage->codecs();
  c.deflate = c.png = c.snp = true;
}

int build_pack_index(Engine& engine) {
  sync_folders(engine);
  if (engine.storage->build_pack_index() < 0) return -1;
  if (engine.storage->packed_configuration()) engine.host.packed = 1;
  // The Snp compressor is required (the variable save chunks always use it).
  if (!engine.storage->codecs().snp) return -1;
  return 0;
}

bool data_is_packed(Engine& engine) { return engine.storage && engine.storage->packed_configuration(); }

void build_caches(Engine& engine) {
  // The preload cache starts empty with the storage object; nothing else is cached.
  sync_folders(engine);
}

int check_program_resource(Engine& engine) {
  return engine.storage ? engine.storage->program_resource_size() : -1;
}

void load_optional_libraries(Engine& engine) {
  sync_folders(engine);
  Storage& s = *engine.storage;
  const std::string folders[2] = {s.game_folder(), program_dir()};
  Plugins& plugins = s.plugins();
  // Animation driver: this system counts as the newest Windows version, so the binding is
  // always attempted; the player library is loaded only when the vendor driver loads.
  if (!plugins.animation.loaded() && Plugin::present("libemotedriver.so", folders, 2) &&
      plugins.animation.load("libtremote.so", folders, 2)) {
    auto& st = engine.settings;
    st.second_gpu_switch = 1;
    st.gpu_drawing = 0;
    st.presentation_switch = std::min<std::uint8_t>(st.presentation_switch, 1);
    st.start_fullscreen = 0;
  }
  if (!plugins.companion.loaded()) plugins.companion.load("libtrohc.so", folders, 2);
  // WebP is linked in.
  s.codecs().webp = true;
}

}  // namespace tr::storage
