// The displayed size under each scale mode, the margins, the aspect-keeping resize, track
// sizes, the aspect drag and the full-screen mode choice.

#include <gtest/gtest.h>

#include "desktop/display.h"

namespace tr::desktop {
namespace {

TEST(Display, DisplayedSizeByScaleMode) {
  const Extent mon{1920, 1080};
  const struct {
    int mode;
    bool maximized;
    Extent logical, target, previous, monitor, out;
  } table[] = {
      {kScaleFit, false, {800, 600}, {1024, 1024}, {1, 1}, mon, {1024, 768}},
      {kScaleCover, false, {800, 600}, {1024, 1024}, {1, 1}, mon, {1365, 1024}},
      {kScaleStretch, false, {800, 600}, {1024, 1024}, {1, 1}, mon, {1024, 1024}},
      {kScaleOneToOne, false, {800, 600}, {1024, 1024}, {1, 1}, mon, {800, 600}},
      {kScaleFit, false, {800, 600}, {1920, 1080}, {1, 1}, mon, {1440, 1080}},
      {kScaleCover, false, {800, 600}, {1920, 1080}, {1, 1}, mon, {1920, 1440}},  // cover may exceed the monitor
      {kScaleFit, false, {1280, 720}, {1920, 1080}, {1, 1}, mon, {1920, 1080}},
      {7, false, {800, 600}, {1024, 1024}, {640, 480}, mon, {640, 480}},          // unknown mode keeps the size
      {kScaleStretch, true, {800, 600}, {1024, 1024}, {1, 1}, mon, {1024, 768}},  // a maximized window fits
      {kScaleStretch, false, {800, 600}, {2000, 1000}, {1, 1}, mon, {960, 540}},  // larger than the monitor: half
      {kScaleOneToOne, false, {2560, 1440}, {1920, 1080}, {1, 1}, mon, {960, 540}},
  };
  for (auto t : table) {
    const Extent d = displayed_size(t.mode, t.maximized, t.logical, t.target, t.previous, t.monitor);
    EXPECT_EQ(d.width, t.out.width) << t.mode << " " << t.target.width << "x" << t.target.height;
    EXPECT_EQ(d.height, t.out.height) << t.mode << " " << t.target.width << "x" << t.target.height;
  }
}

TEST(Display, MarginsAreHalfTheDifferences) {
  EXPECT_EQ(margins({1024, 1024}, {1024, 768}), (Extent{0, 128}));
  EXPECT_EQ(margins({1024, 1024}, {1365, 1024}), (Extent{-170, 0}));
  EXPECT_EQ(margins({1025, 1000}, {800, 600}), (Extent{112, 200}));
}

TEST(Display, ResizedClientKeepsTheAspect) {
  const Extent mon{1920, 1080};
  const struct {
    Extent raw, logical, out;
  } table[] = {
      {{1000, 600}, {800, 600}, {800, 600}},    // wider: width follows the height
      {{800, 900}, {800, 600}, {800, 600}},     // taller: height follows the width
      {{1001, 751}, {800, 600}, {1001, 751}},   // 1001 / (4/3) = 750.75 -> 751
      {{3000, 2000}, {800, 600}, {1440, 1080}}, // limited to the monitor first
      {{500, 0}, {800, 600}, {500, 375}},       // no height: aspect 1, the height follows
      {{640, 480}, {640, 0}, {480, 480}},       // H < 1: aspect 1
  };
  for (auto t : table) {
    EXPECT_EQ(aspect_client(t.raw, t.logical, mon), t.out) << t.raw.width << "x" << t.raw.height;
  }
}

TEST(Display, TrackSizes) {
  const TrackSizes t = track_sizes({800, 600}, {1920, 1080});
  EXPECT_EQ(t.minimum, (Extent{200, 150}));
  EXPECT_EQ(t.maximum, (Extent{1440, 1080}));
  const TrackSizes u = track_sizes({1280, 720}, {1280, 1024});
  EXPECT_EQ(u.maximum, (Extent{1280, 720}));  // width-bound: m = 720
}

TEST(Display, AspectDrag) {
  const Extent l{800, 600};
  EXPECT_EQ(aspect_drag(kEdgeRight, {800, 600}, {1000, 600}, l), (Extent{1000, 750}));
  EXPECT_EQ(aspect_drag(kEdgeBottom, {800, 600}, {800, 900}, l), (Extent{1200, 900}));
  EXPECT_EQ(aspect_drag(kEdgeBottomRight, {800, 600}, {1000, 620}, l), (Extent{1000, 750}));
  EXPECT_EQ(aspect_drag(kEdgeTopLeft, {800, 600}, {810, 900}, l), (Extent{1200, 900}));
}

TEST(Display, FullScreenModeOfTheSameAspect) {
  const DisplayMode modes[] = {{1024, 768, 32}, {1280, 720, 32}, {1600, 900, 32}, {1366, 768, 32},
                               {1920, 1080, 16}, {1920, 1080, 32}, {1280, 720, 16}};
  EXPECT_EQ(choose_fullscreen_mode(modes, 7, {1920, 1080}, {800, 600}, 32), (Extent{1280, 720}));
  EXPECT_EQ(choose_fullscreen_mode(modes, 7, {1920, 1080}, {1300, 700}, 32), (Extent{1600, 900}));
  // No mode of the monitor's aspect: the monitor's own size.
  EXPECT_EQ(choose_fullscreen_mode(modes, 7, {1280, 1024}, {800, 600}, 32), (Extent{1280, 1024}));
}

}  // namespace
}  // namespace tr::desktop
