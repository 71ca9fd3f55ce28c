#pragma once
// The preload cache as scripts fill it: resources read ahead into memory in four groups
// of at most 512 slots, oldest first. The lookup (storage kind 0) searches the slots
// before the compiler list, the packs and the folder, so a preloaded resource is read from
// memory from then on.

#include <string>
#include <string_view>

namespace tr::storage {

class Storage;

/// What `preload_resource` is asked to read: an image or a sound name, completed with the
/// configured extension order when it has no ending of its kind.
enum class PreloadKind : int { Image = 0, Sound = 1 };

/// Reads resource `name` into preload-cache group `group` (0..3). A name already held by
/// a slot of that group only moves the slot to the end (nothing is read); otherwise the
/// resource is loaded and appended as a new slot, dropping the group's oldest slot when
/// the group holds 512. Returns 0 when done or when the name is found nowhere (nothing
/// changes then), -1 when a lookup or the load failed (the loader has reported it) or the
/// group is out of range.
int preload_resource(Storage& storage, int group, std::string_view name, PreloadKind kind);

/// True when the lookup finds `name` in any storage kind (a pack that cannot be opened
/// counts as not found).
bool resource_exists(Storage& storage, std::string_view name);

}  // namespace tr::storage
