/*
 * Operates on the engine's named trees. Each node stores its name and a hash whose bit 31 marks a
 * group, and lookups compare the hash before the name bytes. Path walks step over whole characters
 * with sjis::char_length and split on '/'; every component but the last must be a group found
 * through find_child. Siblings form a doubly linked list in ascending order_key, and insert_child,
 * unlink_child and reorder keep first_child, last_child and child_count in step with it.
 * normalize_path turns a script-given name into the path form these lookups expect.
 */
#include "core/named_tree.h"

#include "core/hash.h"
#include "core/sjis.h"

namespace tr {

void NamedNode::set_name(std::string_view n, bool group) {
  name.assign(n);
  hash = tree_name_hash(n) | (group ? kGroupBit : 0u);
  is_group = group ? 1 : 0;
}

NamedNode* find_child(const NamedNode* parent, std::string_view name) {
  // Leaves store their hash without kGroupBit, so a leaf never matches here, even when its name is
  // equal.
  const std::uint32_t h = tree_name_hash(name) | kGroupBit;
  for (NamedNode* c = parent->first_child; c; c = c->next) {
    if (c->hash == h && c->name == name) return c;
  }
  return nullptr;
}

namespace {

// Splits off the first component of `rest`; returns false when none is left.
bool next_component(std::string_view& rest, std::string_view& comp) {
  if (rest.empty()) return false;
  std::size_t i = 0;
  while (i < rest.size() && rest[i] != '/') i += sjis::char_length(rest, i);
  // For "a/" this yields "a" and leaves rest empty, so the trailing '/' is dropped; for "/a" the
  // first component is empty.
  comp = rest.substr(0, i);
  rest = i < rest.size() ? rest.substr(i + 1) : std::string_view{};
  return true;
}

NamedNode* walk_to_parent(const NamedNode* root, std::string_view path, std::string_view& last,
                          std::string* missing) {
  const NamedNode* node = root;
  std::string_view rest = path;
  std::string_view comp;
  // The loop descends into comp only while something follows it, so for "a/b/c" it enters groups a
  // and b and leaves last as "c". An empty path returns root with last empty.
  next_component(rest, comp);
  while (!rest.empty()) {
    NamedNode* child = find_child(node, comp);
    if (!child) {
      if (missing) missing->assign(comp);
      return nullptr;
    }
    node = child;
    next_component(rest, comp);
  }
  last = comp;
  return const_cast<NamedNode*>(node);
}

}  // namespace

std::string_view last_component(std::string_view path) {
  std::size_t start = 0;
  // Only a '/' found at the start of a character moves start, so a path with no '/' is returned
  // whole.
  for (std::size_t i = 0; i < path.size(); i += sjis::char_length(path, i)) {
    if (path[i] == '/') start = i + 1;
  }
  return path.substr(start);
}

NamedNode* find_parent_of(const NamedNode* root, std::string_view path, std::string* missing) {
  std::string_view last;
  return walk_to_parent(root, path, last, missing);
}

NamedNode* find_path(const NamedNode* root, std::string_view path, FindKind kind, std::string* missing) {
  std::string_view last;
  NamedNode* parent = walk_to_parent(root, path, last, missing);
  if (!parent) return nullptr;
  // h lacks the group bit: Leaf needs it clear in the stored hash, Group needs it set, and Any
  // masks it off before comparing.
  const std::uint32_t h = tree_name_hash(last);
  for (NamedNode* c = parent->first_child; c; c = c->next) {
    bool hashMatches = false;
    switch (kind) {
      case FindKind::Leaf: hashMatches = c->hash == h; break;
      case FindKind::Group: hashMatches = c->hash == (h | kGroupBit); break;
      case FindKind::Any: hashMatches = (c->hash & ~kGroupBit) == h; break;
    }
    if (hashMatches && c->name == last) return c;
  }
  return nullptr;
}

void insert_child(NamedNode* parent, NamedNode* node, std::int64_t key) {
  node->order_key = key;
  node->parent = parent;
  // Siblings with a key less than or equal to key are skipped, so among equal keys the new node
  // goes last; with keys 1,2,2,5 and key 2 it lands before 5.
  NamedNode* after = parent->first_child;
  while (after && after->order_key <= key) after = after->next;
  // Insert before `after` (or at the end when none has a greater key).
  node->next = after;
  // With no greater sibling the node follows last_child, which is null for an empty list, so the
  // node becomes both first and last.
  node->prev = after ? after->prev : parent->last_child;
  if (node->prev) node->prev->next = node; else parent->first_child = node;
  if (after) after->prev = node; else parent->last_child = node;
  ++parent->child_count;
}

void unlink_child(NamedNode* node) {
  NamedNode* parent = node->parent;
  // A node without a parent is left untouched and no count changes.
  if (!parent) return;
  if (node->prev) node->prev->next = node->next; else parent->first_child = node->next;
  if (node->next) node->next->prev = node->prev; else parent->last_child = node->prev;
  node->prev = node->next = nullptr;
  --parent->child_count;
}

bool reorder(NamedNode* node, std::int64_t key) {
  if (!node || !node->parent) return false;
  // The parent is read before unlinking and handed back to insert_child, so the node stays under
  // the same parent and only its position changes.
  NamedNode* parent = node->parent;
  unlink_child(node);
  insert_child(parent, node, key);
  return true;
}

PathKind normalize_path(std::string_view current_dir, std::string_view name, std::string& out) {
  // Fast path: no '.', '/' or ':' outside double-byte characters.
  bool special = false;
  // Without '.', '/' or ':' the name is simply joined to current_dir with one '/' between them.
  for (std::size_t i = 0; i < name.size(); i += sjis::char_length(name, i)) {
    char c = name[i];
    if (c == '.' || c == '/' || c == ':') {
      special = true;
      break;
    }
  }
  if (!special) {
    // (A trailing '/' always takes the slow path, so the fast path is always a leaf.)
    out.clear();
    if (!current_dir.empty()) {
      out.append(current_dir);
      out.push_back('/');
    }
    out.append(name);
    return PathKind::Leaf;
  }

  std::string full;
  // With current_dir "a", the name "/b" has one leading '/' dropped and gives full "a/b".
  if (name.size() >= 2 && name[0] == ':' && name[1] == '/') {
    full.assign(name.substr(2));
  } else if (!name.empty() && name[0] == ':') {
    full.assign(name.substr(1));
  } else {
    full.assign(current_dir);
    full.push_back('/');
    full.append(name.substr(!name.empty() && name[0] == '/' ? 1 : 0));
  }

  out.clear();
  std::size_t i = 0;
  while (i < full.size()) {
    std::size_t start = i;
    bool hasSpace = false;
    while (i < full.size() && full[i] != '/') {
      if (full[i] == ' ') hasSpace = true;
      i += sjis::char_length(full, i);
    }
    std::string_view comp(full.data() + start, i - start);
    // A space anywhere rejects the whole path; out receives the joined text, not the raw name.
    if (hasSpace) {
      out = full;
      return PathKind::Invalid;
    }
    bool slashFollows = i < full.size();
    if (i < full.size()) ++i;  // step over '/'
    if (comp.empty()) {
      // Runs of '/' become one; a leading or trailing '/' is kept as one.
      if (slashFollows && (out.empty() || out.back() != '/') && start != 0) out.push_back('/');
      continue;
    }
    if (comp == ".") continue;
    if (comp == "..") {
      // Remove the last component written, back to the previous '/'.
      if (!out.empty() && out.back() == '/') out.pop_back();
      // For out "a/b/" the '/' is popped, "b" is cut and out becomes "a/"; when out is empty, ".."
      // leaves it empty.
      std::size_t cut = last_component(out).size();
      out.resize(out.size() - cut);
      continue;
    }
    out.append(comp);
    if (slashFollows) out.push_back('/');
  }
  // With current_dir "d", the name "x/./" ends here as "d/x/" and is returned as Group "d/x".
  if (!out.empty() && out.back() == '/') {
    out.pop_back();
    return PathKind::Group;
  }
  return PathKind::Leaf;
}

}  // namespace tr
