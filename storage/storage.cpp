#include "storage/storage.h"

#include "host/engine.h"

namespace tr::storage {

// Start-up hooks; the storage subsystem fills them in.
std::unique_ptr<Storage> create_storage(Engine&) { return std::make_unique<Storage>(); }
int check_appended_pack(Engine&) { return 0; }
void load_codecs(Engine&) {}
int build_pack_index(Engine&) { return 0; }
bool data_is_packed(Engine&) { return false; }
void build_caches(Engine&) {}
int check_program_resource(Engine&) { return 0; }

}  // namespace tr::storage
