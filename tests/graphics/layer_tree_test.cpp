// The layer tree: path rules, lookup, creation, deletion and change marking.

#include <gtest/gtest.h>

#include "layer_fixture.h"

namespace tr::graphics::test {
namespace {

// Exercises the layer tree through LayerFixture: path resolution against the current directory,
// lookup by path and kind, sibling order by key, error reports for missing sets and oversized
// canvases, dirty-rectangle propagation to ancestors, and deletion with shared records, screen
// roots and release hooks. Most cases build a fresh fixture, so report counts and the quit flag
// start clean. Error texts come from the fixture's message table, which echoes every argument.
struct PathCase {
  const char* dir;
  const char* name;
  const char* path;
  LayerKind kind;
};

TEST(LayerPath, Rules) {
  const PathCase cases[] = {
      {"W0", "a/../b", "W0/b", LayerKind::Layer},
      {"W0", "bg", "W0/bg", LayerKind::Layer},          // fast path
      {"", "bg", "bg", LayerKind::Layer},               // fast path, no directory
      {"W0/ui", ":/W0/x", "W0/x", LayerKind::Layer},    // ":/" ignores the directory
      {"W0/ui", ":W0/x", "W0/x", LayerKind::Layer},     // ":" too
      {"W0", "menu/", "W0/menu", LayerKind::Set},       // trailing "/" names a set
      {"W0", "/a", "W0/a", LayerKind::Layer},           // a leading "/" is not doubled
      {"W0", "a//b", "W0/a/b", LayerKind::Layer},       // runs of "/" are one
      {"W0", "./a/./b", "W0/a/b", LayerKind::Layer},
      {"W0", "../top", "top", LayerKind::Layer},
      {"W0", "a.1", "W0/a.1", LayerKind::Layer},        // a dot inside a name stays
      {"W0", "a b", "W0/a b", LayerKind::Layer},        // the fast path does not look at spaces
  };
  // A new fixture per row keeps report_count at zero between cases.
  for (const PathCase& c : cases) {
    LayerFixture f;
    f.g.current_dir = c.dir;
    std::string out;
    EXPECT_EQ(resolve_layer_path(f.g, c.name, out), c.kind) << c.name;
    EXPECT_EQ(out, c.path) << c.name;
    EXPECT_EQ(f.errors.report_count(), 0) << c.name;
  }
}

// The name "a b" alone resolves without error in the Rules table, but here the space sits in a
// component followed by "/". Resolution fails with 100242, the text shows the joined path, and the
// report sets quit to 1.
TEST(LayerPath, SpaceInComponentIsReported) {
  LayerFixture f;
  std::string out;
  EXPECT_EQ(resolve_layer_path(f.g, "a b/c", out), LayerKind::Error);
  EXPECT_EQ(f.errors.last_number(), 100242);
  EXPECT_EQ(f.errors.last_text(), "100242 [W0/a b/c]");
  EXPECT_EQ(f.quit, 1);
}

TEST(LayerTree, RootSetExists) {
  // The root set takes the 8 x 6 canvas size, and its dirty rectangle has inclusive right and
  // bottom edges, giving {0, 0, 7, 5}.
  LayerFixture f(8, 6);
  LayerNode* w0 = f.g.w0();
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(w0->is_group, 1);
  EXPECT_EQ(f.g.screens[0].root, w0);
  EXPECT_EQ(w0->layer->is_screen_root, 1);
  EXPECT_EQ(w0->layer->width, 8);
  EXPECT_EQ(w0->layer->height, 6);
  EXPECT_EQ(f.g.current_dir, "W0");
  // A new set starts with the whole canvas to compose.
  EXPECT_EQ(w0->layer->dirty, (Rect{0, 0, 7, 5}));
  EXPECT_EQ(w0->layer->whole_area, 1);
  EXPECT_EQ(w0->layer->needs_compose, 1);
}

TEST(LayerTree, LayerAndSetOfTheSameName) {
  LayerFixture f;
  LayerNode* leaf = f.layer("W0/x", 5, 0, 0, 1, 1, 0xFF000000);
  LayerNode* set = f.set("W0/x", 5, 0, 0, 2, 2);
  ASSERT_NE(leaf, set);
  std::string path;
  // The kind passed to find_layer is 0 for a layer, 1 for a set and 2 for either.
  ASSERT_EQ(resolve_layer_path(f.g, "x", path), LayerKind::Layer);
  EXPECT_EQ(find_layer(f.g, path, 0), leaf);
  ASSERT_EQ(resolve_layer_path(f.g, "x/", path), LayerKind::Set);
  EXPECT_EQ(find_layer(f.g, path, 1), set);
  EXPECT_NE(find_layer(f.g, "W0/x", 2), nullptr);  // any kind finds one of them
  // A child of the set is found through it; the layer of the same name is no parent.
  LayerNode* inner = f.layer("W0/x/y", 1, 0, 0, 1, 1, 0xFF000000);
  EXPECT_EQ(find_layer(f.g, "W0/x/y", 0), inner);
}

// Key 5 sorts before key 10, and a second node with an equal key is placed after the existing one
// in child order. After reorder(c, 10), c ties with a and b and ends up last.
TEST(LayerTree, EqualKeyGoesInFront) {
  LayerFixture f;
  LayerNode* a = f.layer("W0/a", 10, 0, 0, 1, 1, 0);
  LayerNode* b = f.layer("W0/b", 10, 0, 0, 1, 1, 0);
  LayerNode* c = f.layer("W0/c", 5, 0, 0, 1, 1, 0);
  LayerNode* w0 = f.g.w0();
  EXPECT_EQ(w0->first(), c);
  EXPECT_EQ(c->next_node(), a);
  EXPECT_EQ(a->next_node(), b);
  EXPECT_EQ(w0->child_count, 3u);
  reorder(c, 10);
  EXPECT_EQ(w0->last(), c);
}

// Only a missing intermediate component reports 100230, naming that component. The second fixture
// g2 shows that a missing last component returns null without a report.
TEST(LayerTree, MissingIntermediateIsReported) {
  LayerFixture f;
  EXPECT_EQ(find_layer(f.g, "W0/nope/x", 0), nullptr);
  EXPECT_EQ(f.errors.last_number(), 100230);
  EXPECT_EQ(f.errors.last_text(), "100230 [nope]");
  // A missing last component is only "not found".
  LayerFixture g2;
  EXPECT_EQ(find_layer(g2.g, "W0/nope", 0), nullptr);
  EXPECT_EQ(g2.errors.report_count(), 0);
  // Creation under a missing set reports the same.
  EXPECT_EQ(create_layer_node(g2.g, "W0/gone/x", 1, false), nullptr);
  EXPECT_EQ(g2.errors.last_number(), 100230);
}

TEST(LayerTree, TooWideCanvasIsRefused) {
  LayerFixture f;
  LayerNode* n = create_layer_node(f.g, "W0/wide", 1, false);
  ASSERT_NE(n, nullptr);
  // A width of 8193 is refused: the call returns false, reports 100010 and leaves pixels empty.
  EXPECT_FALSE(allocate_pixels(f.g, *n->layer, 8193, 1, n->name));
  EXPECT_EQ(f.errors.last_number(), 100010);
  EXPECT_TRUE(n->layer->pixels.empty());
}

// Set s is at (4, 4) with size 8 x 8 under a 16 x 16 root. The resets around clearing
// needs_compose leave only the new layer's marks to check. The layer at (1, 2) with size 3 x 2
// covers columns 1 to 3 and rows 2 to 3, giving {1, 2, 3, 3}.
TEST(LayerMarking, ChildRectangleReachesEveryAncestor) {
  LayerFixture f(16, 16);
  LayerNode* s = f.set("W0/s", 1, 4, 4, 8, 8);
  reset_frame_state(f.g);
  f.w0().needs_compose = 0;  // pretend composed
  s->layer->needs_compose = 0;
  reset_frame_state(f.g);
  LayerNode* l = f.layer("W0/s/l", 1, 1, 2, 3, 2, 0xFF0000FF);
  EXPECT_EQ(s->layer->dirty, (Rect{1, 2, 3, 3}));
  EXPECT_EQ(s->layer->dirty_count, 1);
  // The parent of the set receives the set's whole rectangle.
  EXPECT_EQ(f.w0().dirty, (Rect{4, 4, 11, 11}));
  EXPECT_EQ(f.w0().changed, 1);
  // After moving to x = 5, columns 5 to 7 are marked as well. The set's rectangle becomes the
  // union {1, 2, 7, 3}, and dirty_count counts the second mark.
  l->layer->x = 5;
  mark_changed(l);
  EXPECT_EQ(s->layer->dirty, (Rect{1, 2, 7, 3}));
  EXPECT_EQ(s->layer->dirty_count, 2);
}

// Each rectangle places a 2 x 2 layer wholly outside the 4 x 4 root. frame() first clears the
// initial whole-canvas marks, so the zero checks see only this mark.
TEST(LayerMarking, ChildOutsideItsParentMarksNothing) {
  const Rect outside[] = {{4, 0, 5, 1}, {0, 4, 1, 5}, {-2, 0, -1, 1}, {0, -2, 1, -1}};
  for (const Rect& r : outside) {
    LayerFixture f;
    f.frame();
    LayerNode* n = create_layer_node(f.g, "W0/o", 1, false);
    n->layer->x = r.left;
    n->layer->y = r.top;
    n->layer->width = 2;
    n->layer->height = 2;
    mark_changed(n);
    EXPECT_EQ(f.w0().changed, 0);
    EXPECT_EQ(f.w0().dirty_count, 0);
    EXPECT_EQ(f.w0().needs_compose, 0);
  }
}

// update_layer_tree applies pending values and clears their flags. A visibility equal to the
// current one marks nothing, while alpha 100 marks the layer's area {1, 1, 2, 2} and sets
// gpu_redraw.
TEST(LayerMarking, PendingVisibilityAndAlpha) {
  LayerFixture f;
  LayerNode* n = f.layer("W0/a", 1, 1, 1, 2, 2, 0xFF000000);
  f.frame();
  n->layer->pending_visible = 1;  // same as visible: no change
  n->layer->pending_visible_set = true;
  update_layer_tree(f.g);
  EXPECT_FALSE(n->layer->pending_visible_set);
  EXPECT_EQ(f.w0().changed, 0);
  EXPECT_FALSE(f.g.gpu_redraw);
  n->layer->pending_alpha = 100;
  n->layer->pending_alpha_set = true;
  update_layer_tree(f.g);
  EXPECT_EQ(n->layer->alpha, 100);
  EXPECT_EQ(f.w0().changed, 1);
  EXPECT_EQ(f.w0().dirty, (Rect{1, 1, 2, 2}));
  EXPECT_TRUE(f.g.gpu_redraw);
}

// Node b is created with a's record, so the count is 2. Deleting a unlinks it and drops the count
// to 1, while b still reads the pixels.
TEST(LayerDelete, SharedRecordLivesWithItsLastNode) {
  LayerFixture f;
  LayerNode* a = f.layer("W0/a", 1, 0, 0, 2, 2, 0xFF112233);
  LayerNode* b = create_layer_node(f.g, "W0/b", 2, false, a->layer);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->layer, b->layer);
  EXPECT_EQ(a->layer->ref_count, 2);
  Layer* rec = a->layer;
  delete_node(f.g, a);
  EXPECT_EQ(rec->ref_count, 1);
  EXPECT_EQ(get(*b->layer, 1, 1), 0xFF112233u);
  EXPECT_EQ(find_layer(f.g, "W0/a", 0), nullptr);
  EXPECT_EQ(f.g.w0()->child_count, 1u);
}

// Deleting the subtree and then s fires the message-layer hook once. It also clears screen 2's
// root and passes 2 to screen_root_deleted, while screen 0 keeps W0.
TEST(LayerDelete, ScreenRootAndMessageLayerLinks) {
  LayerFixture f;
  LayerNode* s = f.set("W0/s", 1, 0, 0, 2, 2);
  LayerNode* t = f.layer("W0/s/text", 1, 0, 0, 1, 1, 0);
  f.g.screens[2].root = s;
  s->layer->is_screen_root = 1;
  t->layer->message_layer = 1;
  int cleared = 0, detached = -1;
  f.g.message_layer_deleted = [&] { ++cleared; };
  f.g.screen_root_deleted = [&](int screen) { detached = screen; };
  delete_subtree(f.g, s);
  delete_node(f.g, s);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(f.g.screens[2].root, nullptr);
  EXPECT_EQ(detached, 2);
  EXPECT_EQ(f.g.screens[0].root, f.g.w0());
  EXPECT_EQ(f.g.w0()->child_count, 0u);
}

TEST(LayerDelete, DyingRecordReleasesItsGpuSide) {
  LayerFixture f;
  f.g.animation_driver_loaded = true;
  LayerNode* n = f.layer("W0/a", 1, 0, 0, 1, 1, 0);
  int tiles = 0, players = 0;
  int dummy = 0;
  n->layer->gpu.tiles = &dummy;
  n->layer->gpu.player = &dummy;
  f.g.release_gpu_sprite = [&](Layer&) { ++tiles; };
  f.g.release_player = [&](Layer&) { ++players; };
  f.g.gpu_redraw = false;
  delete_node(f.g, n);
  EXPECT_EQ(tiles, 1);
  EXPECT_EQ(players, 1);
  EXPECT_TRUE(f.g.gpu_redraw);
}

}  // namespace
}  // namespace tr::graphics::test
