#pragma once
// The engine's named trees (tasks, layers "W0", sounds "S0", menus "M0") share one node
// type and one set of operations. Children are kept in ascending order key; a node
// inserted with a key equal to a sibling's goes after it.

#include <cstdint>
#include <string>
#include <string_view>

namespace tr {

/// Bit 31 of a stored hash marks a group (a layer set in the layer tree).
constexpr std::uint32_t kGroupBit = 0x80000000u;

struct NamedNode {
  NamedNode() = default;
  NamedNode(const NamedNode&) = delete;
  NamedNode& operator=(const NamedNode&) = delete;
  virtual ~NamedNode() = default;

  NamedNode* first_child = nullptr;
  NamedNode* last_child = nullptr;
  NamedNode* prev = nullptr;
  NamedNode* next = nullptr;
  NamedNode* parent = nullptr;
  std::string name;  // one path component, Shift-JIS; empty at a tree root
  std::uint32_t hash = 0;  // bits 0..30 tree_name_hash(name); bit 31 group mark
  std::uint32_t child_count = 0;
  std::int64_t order_key = 0;
  std::uint8_t is_group = 0;  // 1: children are visited (task group, layer set)

  /// Sets name, hash and group flag together so that they never disagree.
  void set_name(std::string_view n, bool group);
};

/// One component under `parent`, matched on hash, length and bytes. Only groups match:
/// intermediate path components are always groups.
NamedNode* find_child(const NamedNode* parent, std::string_view name);

/// What the last component of a path may be when looked up.
enum class FindKind { Leaf = 0, Group = 1, Any = 2 };

/// Looks up a "/"-separated path below `root`. Every component but the last must be a
/// group. When an intermediate component is missing, its text is stored in
/// `missing_component` (when given) and nothing is found.
NamedNode* find_path(const NamedNode* root, std::string_view path, FindKind kind,
                     std::string* missing_component = nullptr);

/// Parent group of the node a path names (all components but the last), or null.
NamedNode* find_parent_of(const NamedNode* root, std::string_view path,
                          std::string* missing_component = nullptr);

/// Last component of a path.
std::string_view last_component(std::string_view path);

/// Puts `node` before the first sibling with a greater key (after all equal keys).
void insert_child(NamedNode* parent, NamedNode* node, std::int64_t key);

/// Removes `node` from its parent's children; the node keeps its own subtree.
void unlink_child(NamedNode* node);

/// Unlinks and inserts again with a new key. Returns false for a null node.
bool reorder(NamedNode* node, std::int64_t key);

/// Result of path normalisation: a leaf, a group (the name ended in "/"), or an error
/// (a space inside a component).
enum class PathKind { Leaf = 0, Group = 1, Invalid = -1 };

/// Normalises a script-given name against the current directory:
/// ":/x" and ":x" are absolute, anything else is relative to `current_dir`; runs of "/"
/// collapse, "." is dropped, ".." removes the previous component, a trailing "/" marks a
/// group. `out` receives the path; on Invalid it receives the full text that was
/// rejected, for the caller's message.
PathKind normalize_path(std::string_view current_dir, std::string_view name, std::string& out);

/// Visits the children of `parent` front to back (ascending key).
template <class F>
void for_each_child(NamedNode* parent, F&& f) {
  for (NamedNode* c = parent->first_child; c;) {
    NamedNode* next = c->next;  // f may unlink c
    f(c);
    c = next;
  }
}

}  // namespace tr
