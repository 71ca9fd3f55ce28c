// The preload cache's filling. The slots themselves live in Storage, behind the lock that
// the sound thread's lookups take too.

#include "storage/preload_cache.h"

#include "storage/storage.h"

namespace tr::storage {

int preload_resource(Storage& storage, int group, std::string_view name, PreloadKind kind) {
  if (group < 0 || group >= Storage::kPreloadGroups) return -1;
  ResourceRef ref;
  std::string resolved;
  std::string given(name);
  const int found = storage.resolve_resource_name(ref, resolved, given, static_cast<int>(kind));
  if (found == 1) return 0;
  if (found != 0) return -1;

  // Preloaded again into the same group: it becomes the group's newest slot.
  if (ref.state == kPreloadCache && ref.cache_group == group) {
    return storage.move_preload_slot_to_end(group, ref.cache_slot) ? 0 : -1;
  }
  // Anything else (a pack entry, a folder file, the compiler list, another group's slot)
  // is read into a slot of its own.
  if (storage.load_resource(ref, resolved) != 0) return -1;
  PreloadSlot slot;
  slot.name = resolved;
  slot.type = ref.type;
  slot.data.assign(ref.data.get(), ref.data.get() + ref.size);
  return storage.add_preload_slot(group, std::move(slot)) ? 0 : -1;
}

bool resource_exists(Storage& storage, std::string_view name) {
  ResourceRef ref;
  return storage.find_resource(ref, name) > 0;
}

}  // namespace tr::storage
