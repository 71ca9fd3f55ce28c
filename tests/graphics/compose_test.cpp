// Composition: start child, dirty and update rectangles, nested sets, rule layers, the
// per-frame cycle and the band hand-over. Pixels are 0xAARRGGBB.

#include <gtest/gtest.h>

#include <vector>

#include "graphics/workers.h"
#include "layer_fixture.h"

namespace tr::graphics::test {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

std::vector<std::uint32_t> pixels_of(const Layer& l) {
  std::vector<std::uint32_t> v;
  for (int y = 0; y < l.pixels.height; ++y)
    for (int x = 0; x < l.pixels.width; ++x) v.push_back(get(l, x, y));
  return v;
}

TEST(Compose, OpaqueStartChildHidesEverythingBelow) {
  LayerFixture f;
  LayerNode* bottom = f.layer("W0/bottom", 1, 0, 0, 4, 4, kRed);
  LayerNode* top = f.layer("W0/top", 2, 0, 0, 4, 4, kBlue);
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(bottom->layer->drawn, 0);  // skipped: the top layer covers the dirty rectangle
  EXPECT_EQ(top->layer->drawn, 1);
  for (std::uint32_t p : pixels_of(f.w0())) EXPECT_EQ(p, kBlue);
}

TEST(Compose, NonCoveringChildrenAreDrawnFromTheFirst) {
  LayerFixture f;
  f.layer("W0/bottom", 1, 0, 0, 4, 4, kRed);
  f.layer("W0/top", 2, 1, 1, 2, 2, kBlue);
  f.layer("W0/half", 3, 0, 0, 4, 4, 0x8000FF00, true);  // has alpha: never a start child
  ASSERT_EQ(f.compose(), 0);
  // Kind 103, mode 0: (d * (256 - a) + s * (a + 1)) >> 8 on all four bytes, a = 0x80.
  auto mix = [](std::uint32_t d, std::uint32_t s) {
    std::uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
      const std::uint32_t db = (d >> k) & 0xFF, sb = (s >> k) & 0xFF;
      out |= (((db * (256 - 0x80) + sb * (0x80 + 1)) >> 8) & 0xFF) << k;
    }
    return out;
  };
  EXPECT_EQ(get(f.w0(), 0, 0), mix(kRed, 0x8000FF00));
  EXPECT_EQ(get(f.w0(), 1, 1), mix(kBlue, 0x8000FF00));
}

TEST(Compose, DirtyRectangleIsClampedToTheCanvas) {
  LayerFixture f;
  f.frame();  // the initial whole-canvas composition
  LayerNode* n = f.layer("W0/corner", 1, -2, -1, 4, 3, kRed);
  EXPECT_EQ(f.w0().dirty, (Rect{-2, -1, 1, 1}));
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(f.w0().dirty, (Rect{0, 0, 1, 1}));
  EXPECT_EQ(f.w0().update, (Rect{0, 0, 1, 1}));
  EXPECT_EQ(get(f.w0(), 1, 1), kRed);
  EXPECT_EQ(get(f.w0(), 2, 0), 0u);  // outside the layer: the cleared canvas
  EXPECT_EQ(n->layer->drawn, 1);
  // Far outside on the other side: the clamp keeps the rectangle inside the canvas.
  f.g.w0()->layer->dirty = Rect{10, 10, 20, 20};
  f.w0().dirty_count = 1;
  f.w0().needs_compose = 1;
  ASSERT_EQ(compose_set(f.g, f.g.w0(), false), 0);
  EXPECT_EQ(f.w0().dirty, (Rect{3, 3, 3, 3}));
}

TEST(Compose, WholeAreaDeclaresTheWholeCanvasUpdated) {
  LayerFixture f;
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(f.w0().update, (Rect{0, 0, 3, 3}));
  EXPECT_EQ(f.w0().whole_area, 0);
  EXPECT_EQ(f.w0().has_alpha, 1);  // a root set counts as having alpha
}

TEST(Compose, NestedSetIsDrawnAsAnOpaqueImage) {
  LayerFixture f;
  f.layer("W0/back", 1, 0, 0, 4, 4, kGreen);
  LayerNode* s = f.set("W0/s", 2, 1, 0, 2, 4);
  // The set's only child is fully transparent; the set's canvas stays zero bytes, and
  // the set is drawn opaque, so the green below is replaced by (0, 0, 0, 0).
  f.layer("W0/s/clear", 1, 0, 0, 2, 4, 0x00000000, true);
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(s->layer->has_alpha, 0);
  EXPECT_EQ(get(f.w0(), 0, 0), kGreen);
  EXPECT_EQ(get(f.w0(), 1, 0), 0u);
  EXPECT_EQ(get(f.w0(), 2, 3), 0u);
  EXPECT_EQ(get(f.w0(), 3, 3), kGreen);
}

TEST(Compose, NestedSetComposesItsChildrenInOrder) {
  LayerFixture f(6, 4);
  LayerNode* s = f.set("W0/s", 1, 2, 1, 3, 2);
  f.layer("W0/s/a", 2, 0, 0, 3, 2, kRed);
  f.layer("W0/s/b", 3, 1, 1, 5, 5, kBlue);  // sticks out of the set: cut at its canvas
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(get(*s->layer, 0, 0), kRed);
  EXPECT_EQ(get(*s->layer, 1, 1), kBlue);
  EXPECT_EQ(get(f.w0(), 2, 1), kRed);
  EXPECT_EQ(get(f.w0(), 3, 2), kBlue);
  EXPECT_EQ(get(f.w0(), 4, 2), kBlue);
  EXPECT_EQ(get(f.w0(), 5, 2), 0u);
  EXPECT_EQ(get(f.w0(), 3, 3), 0u);
}

TEST(Compose, HiddenOrTransparentLayersDoNotHideLowerLayers) {
  struct Case {
    const char* what;
    std::uint8_t visible;
    std::uint16_t alpha;
    std::uint32_t expect;
  };
  const Case cases[] = {
      {"alpha 0", 1, 0, kRed},
      {"visible 0", 0, 256, kRed},
      {"visible 2 shows but is no start child", 2, 256, kBlue},
  };
  for (const Case& c : cases) {
    LayerFixture f;
    LayerNode* bottom = f.layer("W0/bottom", 1, 0, 0, 4, 4, kRed);
    LayerNode* top = f.layer("W0/top", 2, 0, 0, 4, 4, kBlue);
    top->layer->visible = c.visible;
    top->layer->alpha = c.alpha;
    ASSERT_EQ(f.compose(), 0) << c.what;
    EXPECT_EQ(bottom->layer->drawn, 1) << c.what;
    EXPECT_EQ(get(f.w0(), 2, 2), c.expect) << c.what;
  }
}

TEST(Compose, RuleLayers) {
  struct Case {
    const char* what;
    const char* rule_name;
    std::uint16_t progress;
    bool drawn;
    std::uint32_t expect;  // pixel (0, 0): rule B byte 0; (1, 0): rule B byte 255
    std::uint32_t expect2;
  };
  const Case cases[] = {
      {"a rule name that finds nothing draws normally", "nothing", 128, true, kBlue, kBlue},
      {"progress 0 hides the layer", "rule", 0, false, kRed, kRed},
      {"progress 256 ignores the rule", "rule", 256, true, kBlue, kBlue},
      {"hard threshold at 256 - N", "rule", 1, true, kRed, kBlue},
  };
  for (const Case& c : cases) {
    LayerFixture f(2, 1);
    f.layer("W0/bottom", 1, 0, 0, 2, 1, kRed);
    LayerNode* rule = f.layer("W0/rule", 0, 0, 0, 2, 1, 0xFF000000);
    rule->layer->visible = 0;
    put(*rule->layer, 1, 0, 0xFF0000FF);  // B = 255
    LayerNode* top = f.layer("W0/top", 2, 0, 0, 2, 1, kBlue);
    top->layer->rule_layer_name = c.rule_name;
    top->layer->rule_progress = c.progress;
    top->layer->rule_sharpness = 256;
    ASSERT_EQ(f.compose(), 0) << c.what;
    EXPECT_EQ(top->layer->drawn, c.drawn ? 1 : 0) << c.what;
    EXPECT_EQ(get(f.w0(), 0, 0), c.expect) << c.what;
    EXPECT_EQ(get(f.w0(), 1, 0), c.expect2) << c.what;
    EXPECT_EQ(f.errors.report_count(), 0) << c.what;
  }
}

TEST(Compose, RuleLayerOfAnotherSizeFails) {
  LayerFixture f;
  f.layer("W0/rule", 0, 0, 0, 2, 2, 0xFF000000);
  LayerNode* top = f.layer("W0/top", 1, 0, 0, 4, 4, kBlue);
  top->layer->rule_layer_name = "rule";
  top->layer->rule_progress = 100;
  EXPECT_EQ(f.compose(), -1);
  EXPECT_EQ(f.errors.last_text(), "100310 [top](4, 4) [rule](2, 2)");
  // The dirty state stays for the next attempt.
  EXPECT_EQ(f.w0().needs_compose, 1);
}

TEST(Compose, UnchangedFramePresentsNothing) {
  LayerFixture f;
  f.layer("W0/a", 1, 0, 0, 4, 4, kRed);
  ASSERT_EQ(f.frame(), 0);
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(f.w0().changed, 0);
  EXPECT_TRUE(f.w0().update.empty());
  EXPECT_TRUE(f.g.screens[0].composed);
}

TEST(Compose, HiddenScreenOrRootComposesNothing) {
  LayerFixture f;
  f.layer("W0/a", 1, 0, 0, 4, 4, kRed);
  f.g.screens[0].visible = false;
  EXPECT_EQ(compose_screen(f.g, 0), 0);
  EXPECT_FALSE(f.g.screens[0].composed);
  EXPECT_EQ(get(f.w0(), 0, 0), 0u);
  EXPECT_EQ(compose_screen(f.g, 1), 0);  // no root set
  // The skipped root set keeps its dirty state through the frame's reset.
  reset_frame_state(f.g);
  f.g.screens[0].visible = true;
  ASSERT_EQ(compose_screen(f.g, 0), 0);
  EXPECT_EQ(get(f.w0(), 0, 0), kRed);
}

// A set hidden behind an opaque cover is not composed; when the cover goes away, the
// set must show its current contents, not a stale canvas.
TEST(Compose, HiddenSetKeepsItsPendingDirtyState) {
  LayerFixture f;
  f.set("W0/s", 1, 0, 0, 4, 4);
  LayerNode* inner = f.layer("W0/s/pic", 1, 0, 0, 4, 4, kRed);
  LayerNode* cover = f.layer("W0/cover", 2, 0, 0, 4, 4, kBlue);
  ASSERT_EQ(f.frame(), 0);
  EXPECT_EQ(get(f.w0(), 1, 1), kBlue);
  // The picture inside the hidden set changes while the cover is up.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) put(*inner->layer, x, y, kGreen);
  mark_changed(inner);
  ASSERT_EQ(f.frame(), 0);
  ASSERT_EQ(f.frame(), 0);
  cover->layer->pending_visible = 0;
  cover->layer->pending_visible_set = true;
  ASSERT_EQ(f.frame(), 0);
  for (std::uint32_t p : pixels_of(f.w0())) EXPECT_EQ(p, kGreen);
}

TEST(Compose, GpuRedrawRecomposesTheWholeRootSet) {
  LayerFixture f;
  f.layer("W0/a", 1, 0, 0, 4, 4, kRed);
  ASSERT_EQ(f.frame(), 0);
  int scenes = 0;
  f.g.draw_gpu_scene = [&] { ++scenes; };
  f.g.gpu_redraw = true;
  ASSERT_EQ(f.compose(), 0);  // the second GPU switch is off: nothing happens
  EXPECT_EQ(scenes, 0);
  f.g.second_gpu_switch = true;
  ASSERT_EQ(f.compose(), 0);
  EXPECT_EQ(scenes, 1);
  EXPECT_FALSE(f.g.gpu_redraw);
  EXPECT_EQ(f.w0().update, (Rect{0, 0, 3, 3}));
}

// The same scene with 0 (calling thread), 1, 2 and 4 workers gives the same bytes.
TEST(Compose, WorkerCountDoesNotChangeTheResult) {
  auto render = [](int workers) {
    LayerFixture f(13, 11);
    if (workers > 0) f.g.workers.start(workers);
    f.layer("W0/bg", 1, 0, 0, 13, 11, 0xFF406080);
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 6; ++i) {
      LayerNode* n = f.layer("W0/l" + std::to_string(i), 2 + i, static_cast<int>(next() % 9) - 3,
                             static_cast<int>(next() % 9) - 3, 3 + static_cast<int>(next() % 9),
                             2 + static_cast<int>(next() % 9), 0, i % 2 == 1);
      Layer& l = *n->layer;
      for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) put(l, x, y, next());
      l.blend_mode = static_cast<std::uint8_t>(next() % 19);
      l.alpha = static_cast<std::uint16_t>(i == 0 ? 256 : next() % 257);
    }
    EXPECT_EQ(f.frame(), 0);
    return pixels_of(f.w0());
  };
  const auto reference = render(0);
  for (int n : {1, 2, 4}) EXPECT_EQ(render(n), reference) << n << " workers";
}

TEST(Workers, EveryBandRunsOnce) {
  for (int n : {1, 3, 4}) {
    RenderWorkers w;
    w.start(n);
    std::vector<int> hits(10, 0);
    w.run(10, [&](int band) { ++hits[static_cast<std::size_t>(band)]; });
    for (int h : hits) EXPECT_EQ(h, 1);
    w.stop();
    w.stop();
  }
  EXPECT_EQ(band_first_row(0, 4, 10), 0);
  EXPECT_EQ(band_first_row(1, 4, 10), 2);
  EXPECT_EQ(band_first_row(2, 4, 10), 5);
  EXPECT_EQ(band_first_row(4, 4, 10), 10);
}

// The workers' life cycle: counts are clamped to 1..64, a second start while running
// changes nothing, a stop can be followed by a new start, and every band of a blit runs
// exactly once whether there are fewer, as many or more workers than bands.
struct WorkerCase {
  const char* name;
  std::vector<int> starts;  // start(n) for each n; -100 stands for stop()
  int count;                // workers running afterwards
  int bands;                // bands of the blit that follows
};

constexpr int kStop = -100;

class WorkerLife : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerLife, CountAndEveryBandOnce) {
  const WorkerCase& c = GetParam();
  RenderWorkers w;
  for (int n : c.starts) {
    if (n == kStop) w.stop();
    else w.start(n);
  }
  EXPECT_EQ(w.count(), c.count);
  EXPECT_EQ(w.band_count(), c.count == 0 ? 1 : c.count);
  std::vector<int> hits(static_cast<std::size_t>(c.bands), 0);
  w.run(c.bands, [&](int band) { ++hits[static_cast<std::size_t>(band)]; });
  EXPECT_EQ(hits, std::vector<int>(static_cast<std::size_t>(c.bands), 1));
  // The same workers run a second blit.
  w.run(c.bands, [&](int band) { ++hits[static_cast<std::size_t>(band)]; });
  EXPECT_EQ(hits, std::vector<int>(static_cast<std::size_t>(c.bands), 2));
}

INSTANTIATE_TEST_SUITE_P(
    Workers, WorkerLife,
    ::testing::Values(WorkerCase{"NeverStartedRunsOnTheCaller", {}, 0, 5},
                      WorkerCase{"ZeroIsOne", {0}, 1, 4}, WorkerCase{"NegativeIsOne", {-3}, 1, 2},
                      WorkerCase{"MoreThan64Is64", {100}, 64, 130}, WorkerCase{"MoreWorkersThanBands", {8}, 8, 3},
                      WorkerCase{"NoBands", {4}, 4, 0}, WorkerCase{"RestartAfterStop", {2, kStop, 3}, 3, 7},
                      WorkerCase{"StoppedRunsOnTheCaller", {2, kStop}, 0, 3},
                      WorkerCase{"SecondStartWhileRunning", {2, 5}, 2, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tr::graphics::test
