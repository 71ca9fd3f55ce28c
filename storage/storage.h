#pragma once
// Resource storage: the preload cache, the compiler's file list, the packs and the game
// folder. Start-up calls the hooks below in its order.

#include <memory>

namespace tr {
class Engine;
}

namespace tr::storage {

class Storage {
 public:
  virtual ~Storage() = default;
};

std::unique_ptr<Storage> create_storage(Engine& engine);

/// Looks for a pack appended to the program file. 0: none or found (host.single_file set
/// when found); -1: the check failed and the process ends.
int check_appended_pack(Engine& engine);
/// Binds the codecs (deflate, PNG, Snp). Problems are reported; start-up goes on.
void load_codecs(Engine& engine);
/// Builds the pack index and the search order. 0 ok, -1 stop.
int build_pack_index(Engine& engine);
/// True when the game data is packed (appended pack, or a pack holding trbin\trcfg.tbn).
bool data_is_packed(Engine& engine);
/// Storage caches of the process-wide tables step.
void build_caches(Engine& engine);
/// Count of the program's own data resources (TR_BIN): -1 or above 4 stops start-up.
int check_program_resource(Engine& engine);

}  // namespace tr::storage
