/*
 * Checks path joining and the ordered child lists of named trees. normalize_path joins a directory
 * and a name into one path and classifies the result. The fixture owns every node it adds and
 * links it under a parent with insert_child, then reads the sibling order back as ids. Each test
 * checks key order, unlinking and reordering, or lookup by path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/named_tree.h"

namespace tr {
namespace {

// Each case gives the current directory, the name, the kind expected and the joined path. out is
// filled even for Invalid, a leading ':' starts from the root instead of dir, and '..' pops one
// component, so W0/s with ../t gives W0/t.
TEST(NormalizePath, Cases) {
  struct Case {
    const char* dir;
    const char* name;
    PathKind kind;
    const char* out;
  };
  const Case cases[] = {
      {"W0", "bg", PathKind::Leaf, "W0/bg"},
      {"", "bg", PathKind::Leaf, "bg"},
      {"W0", "a/../b", PathKind::Leaf, "W0/b"},
      {"W0", "set/", PathKind::Group, "W0/set"},
      {"W0", ":/W1/x", PathKind::Leaf, "W1/x"},
      {"W0", ":W1/x", PathKind::Leaf, "W1/x"},
      {"W0", "/x", PathKind::Leaf, "W0/x"},
      {"W0", "a//b", PathKind::Leaf, "W0/a/b"},
      {"W0", "./a/./b/", PathKind::Group, "W0/a/b"},
      {"W0/s", "../t", PathKind::Leaf, "W0/t"},
      {"W0", "a b/c", PathKind::Invalid, "W0/a b/c"},
      {"W0", ":/", PathKind::Leaf, ""},
      // A double-byte character whose second byte is '/' (0x2F is never a trail byte in
      // CP932, but '\\' is): the walk must step over it whole.
      {"W0", "\x95\x5C.x", PathKind::Leaf, "W0/\x95\x5C.x"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(normalize_path(c.dir, c.name, out), c.kind) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
  }
}

struct TestNode : NamedNode {
  int id = 0;
};

class TreeTest : public ::testing::Test {
 protected:
  // The node lives in nodes_, so its address stays fixed while the tree links to it; group makes
  // the name a group rather than a leaf.
  TestNode* add(NamedNode* parent, const char* name, bool group, std::int64_t key, int id) {
    nodes_.push_back(std::make_unique<TestNode>());
    TestNode* n = nodes_.back().get();
    n->set_name(name, group);
    n->id = id;
    insert_child(parent, n, key);
    return n;
  }
  // Follows next from first_child, so ids come back in link order.
  std::vector<int> order(NamedNode* parent) {
    std::vector<int> ids;
    for (NamedNode* c = parent->first_child; c; c = c->next) ids.push_back(static_cast<TestNode*>(c)->id);
    return ids;
  }
  TestNode root;
  std::vector<std::unique_ptr<TestNode>> nodes_;
};

TEST_F(TreeTest, EqualKeysKeepInsertionOrder) {
  add(&root, "a", false, 100, 1);
  add(&root, "b", false, 50, 2);
  add(&root, "c", false, 100, 3);
  add(&root, "d", false, 100, 4);
  add(&root, "e", false, 0, 5);
  // Children sort by ascending key and equal keys keep insertion order: e(0), b(50), then a, c, d
  // at 100.
  EXPECT_EQ(order(&root), (std::vector<int>{5, 2, 1, 3, 4}));
  EXPECT_EQ(root.child_count, 5u);
  EXPECT_EQ(static_cast<TestNode*>(root.last_child)->id, 4);
}

TEST_F(TreeTest, UnlinkAndReorder) {
  TestNode* a = add(&root, "a", false, 1, 1);
  TestNode* b = add(&root, "b", false, 2, 2);
  add(&root, "c", false, 3, 3);
  unlink_child(b);
  EXPECT_EQ(order(&root), (std::vector<int>{1, 3}));
  EXPECT_EQ(root.child_count, 2u);
  insert_child(&root, b, 3);  // equal key: after c
  EXPECT_EQ(order(&root), (std::vector<int>{1, 3, 2}));
  // a gets key 3 and lands behind c and b, which already hold 3.
  EXPECT_TRUE(reorder(a, 3));  // to the back among equals
  EXPECT_EQ(order(&root), (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(reorder(nullptr, 0));
  EXPECT_EQ(root.first_child->prev, nullptr);
  EXPECT_EQ(root.last_child->next, nullptr);
}

TEST_F(TreeTest, LeafAndGroupOfOneNameAreDistinct) {
  TestNode* w0 = add(&root, "W0", true, 0, 1);
  TestNode* leaf = add(w0, "x", false, 0, 2);
  TestNode* set = add(w0, "x", true, 0, 3);
  TestNode* inner = add(set, "y", false, 0, 4);
  EXPECT_EQ(find_path(&root, "W0/x", FindKind::Leaf), leaf);
  EXPECT_EQ(find_path(&root, "W0/x", FindKind::Group), set);
  EXPECT_EQ(find_path(&root, "W0/x/y", FindKind::Any), inner);
  EXPECT_EQ(find_child(w0, "x"), set);  // intermediate components are always groups
  std::string missing;
  // missing receives the first component that was not found.
  EXPECT_EQ(find_path(&root, "W0/nope/y", FindKind::Any, &missing), nullptr);
  EXPECT_EQ(missing, "nope");
  EXPECT_EQ(find_parent_of(&root, "W0/x/y"), set);
  EXPECT_EQ(last_component("W0/x/y"), "y");
}

}  // namespace
}  // namespace tr
