// LAYERFX: resolves the target and the extra layers, reads the rectangle and the values,
// checks them, and dispatches to the first selector given in the command's fixed order.
// The pixel work is in fx_geometry.h / fx_resample.cpp (geometry, resampling) and
// fx_kernels.h (colour filters, fills, blurs, compositions).

#include "imaging/layerfx.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/compose.h"
#include "graphics/emote.h"
#include "graphics/gpu.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "imaging/fx_geometry.h"
#include "imaging/fx_kernels.h"
#include "imaging/imaging.h"
#include "script/command_table.h"
#include "script/commands.h"

namespace tr::imaging {

namespace {

using graphics::Graphics;
using graphics::Layer;
using graphics::LayerKind;
using graphics::LayerNode;
using graphics::PixelBuffer;
using i64 = std::int64_t;

// The command id used to evaluate arguments and to name the command in reports.
constexpr int kCmd = script::kCmdLayerFx;

// Argument ids of the command definition.
enum Arg : int {
  kName = 0, kResult = 1, kSecond = 2, kThird = 3, kNo = 4, kResultNo = 5, kSecondNo = 6, kThirdNo = 7,
  // The ids ending in H are in hundredths of a pixel and are used only by resampling.
  kA = 9, kB = 10, kText = 11, kX0 = 12, kY0 = 13, kX1 = 14, kY1 = 15, kWidth = 16, kHeight = 17,
  kX0h = 18, kY0h = 19, kX1h = 20, kY1h = 21, kWidthH = 22, kHeightH = 23,
};

// Selector ids.
enum Sel : int {
  // Each id is both an argument of the command and a selector; the first given one in kFirstOrder
  // or kSecondOrder decides the operation.
  kNearestSel = 24, kBilinearSel = 25, kBicubicSel = 26, kBilinear2Sel = 27, kAreaSel = 28, kRotate = 29,
  kNop30 = 30, kSaturation = 31, kBalance = 32, kSepia = 33, kCompose = 34, kCompose2 = 35, kCrossFade = 36,
  kRuleTrans = 37, kDifference = 38, kIntersect = 39, kCrop = 40, kMargins = 41, kBrightness = 42,
  kThreshold = 43, kVFlip = 44, kMirror = 45, kMosaic = 46, kBlur = 47, kHBlur = 48, kVBlur = 49, kBlur2 = 50,
  kShadow = 51, kBlackShadow = 52, kDiffuse = 53, kHWave = 54, kVWave = 55, kWave = 56, kNegative = 57,
  kFill = 58, kSetAlpha = 59, kFill32 = 60, kSwirl = 61, kFont = 62, kDrawText = 63, kCopy = 64,
  kCopyPlayer = 65, kSwapNames = 66, kSwapAll = 67, kSprite = 68, kGpuOp = 69,
};

// The exclusive selectors before and after the two text selectors, in the order they are
// tested. Selector 30 does nothing; it is tested last so that it never hides another one
// and still counts as given (no font reset).
constexpr int kFirstOrder[] = {kNearestSel, kBilinearSel, kBicubicSel, kBilinear2Sel, kAreaSel, kRotate,
                               kSaturation, kBalance, kSepia, kBrightness, kThreshold, kVFlip, kMirror,
                               kMosaic, kBlur, kHBlur, kVBlur, kShadow, kBlackShadow, kBlur2, kDiffuse,
                               kHWave, kVWave, kWave, kSwirl, kNegative, kFill, kSetAlpha, kFill32};
// Tested only after the font and text selectors have acted.
constexpr int kSecondOrder[] = {kCompose, kCompose2, kCrossFade, kRuleTrans, kDifference, kIntersect, kCrop,
                                kMargins, kCopy, kCopyPlayer, kSwapNames, kSwapAll, kSprite, kGpuOp, kNop30};

// Per-call state built by layerfx_command and passed to every operation; target and its layer are
// non-null whenever an operation runs.
struct Fx {
  Engine& e;
  Graphics& g;
  LayerNode* target = nullptr;
  std::string target_path;
  std::array<LayerNode*, 3> extra{};  // result, second and third extra layers (null: not given)
  i64 a = 0, b = 0;
  bool rect_given = false;
  i64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle as given (defaults filled in)

  // Dereferences the target's layer, so it may be used only after layerfx_command's null check.
  Layer& t() const { return *target->layer; }
  LayerNode* result() const { return extra[0]; }
  // Where a new picture goes: the result layer when one was given, otherwise the target itself.
  LayerNode* receiver() const { return extra[0] ? extra[0] : target; }
};

bool given(const Engine& e, int id) { return script::arg_given(e, id); }
i64 value(const Engine& e, int id) { return script::arg_int(e, id); }

// A non-owning view; it must not outlive the buffer it points into.
FxImage view(PixelBuffer& p) { return FxImage{p.data.get(), p.width, p.height}; }
FxImage view(Layer& l) { return view(l.pixels); }

// ---- Reports --------------------------------------------------------------------------------

int report_selector(Fx& fx, int number, int selector) {
  // Names the command and the offending selector in the report; returns -1 so callers can return
  // it directly.
  fx.g.errors.report_script_fmt(number, true, command_name(fx.e, kCmd), argument_name(fx.e, kCmd, selector));
  return -1;
}

// Value A checked against 0..max (101000 names argument A). Negative values are refused
// too: the filters index tables with them.
bool check_a(Fx& fx, i64 max) {
  // Example with max 256: a = 300 reports 101000 with the value 300 and the range 0..256, and the
  // operation stops.
  if (fx.a >= 0 && fx.a <= max) return true;
  fx.g.errors.report_script_fmt(101000, true, command_name(fx.e, kCmd), argument_name(fx.e, kCmd, kA), fx.a,
                                i64{0}, max);
  return false;
}

// A new buffer for a result: the width limit with its message and 100010, then 104030
// when the size is impossible or memory runs out.
bool allocate(Fx& fx, PixelBuffer& out, i64 w, i64 h, std::string_view name) {
  // The width limit is checked first, so an over-wide request gets the message box and 100010
  // rather than 104030. A non-positive size, an over-tall height or a failed allocation gets
  // 104030 naming the receiving layer.
  if (w > graphics::kMaxImageWidth) {
    fx.g.errors.message_box(nullptr, sjis::cp932("ＣＧサイズが大きすぎます。X=%d, Y=%d"), w, h);
    fx.g.errors.report_script_fmt(100010, true);
    return false;
  }
  if (w <= 0 || h <= 0 || h > std::numeric_limits<std::int32_t>::max() / 8 ||
      !out.allocate(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h))) {
    fx.g.errors.report_script_fmt(104030, true, name, w, h);
    return false;
  }
  return true;
}

void mark(Fx& fx, LayerNode* node) {
  // A group marks itself and its ancestors; an ordinary layer is marked changed in every place it
  // appears.
  if (node->is_group) graphics::mark_self_and_ancestors(node);
  else graphics::mark_changed_everywhere(fx.g, node);
}

// Gives `node` a new picture: its old and its new area are marked changed.
void install(Fx& fx, LayerNode* node, PixelBuffer&& pixels, bool has_alpha) {
  mark(fx, node);
  Layer& l = *node->layer;
  l.width = pixels.width;
  l.height = pixels.height;
  l.pixels = std::move(pixels);
  l.has_alpha = has_alpha ? 1 : 0;
  mark(fx, node);
}

// The filter rectangle: held inside the target. False when it is empty.
bool filter_rect(Fx& fx, FxRect& r) {
  // Each corner is clamped into the picture. Example for 100 x 50: x0 = -10 and x1 = 200 become
  // 0..99, and y0 = 60, y1 = 70 both become 49, which leaves one row. The rectangle is empty only
  // when it comes out reversed, such as x0 = 80 with x1 = 20.
  const Layer& l = fx.t();
  const i64 w = l.pixels.width, h = l.pixels.height;
  r.x0 = static_cast<std::int32_t>(std::clamp<i64>(fx.x0, 0, w - 1));
  r.x1 = static_cast<std::int32_t>(std::clamp<i64>(fx.x1, 0, w - 1));
  r.y0 = static_cast<std::int32_t>(std::clamp<i64>(fx.y0, 0, h - 1));
  r.y1 = static_cast<std::int32_t>(std::clamp<i64>(fx.y1, 0, h - 1));
  return r.x0 <= r.x1 && r.y0 <= r.y1;
}

// ---- Operation shapes -----------------------------------------------------------------------

// A rectangle-sized result: `op(src, rect, out)` fills a new buffer that replaces the
// target's picture, or becomes the result layer's.
template <class Op>
int rect_operation(Fx& fx, Op op, std::optional<bool> has_alpha = std::nullopt) {
  FxRect r;
  // An empty rectangle returns 0 with nothing changed; an allocation failure has already been
  // reported and returns -1.
  if (!filter_rect(fx, r)) return 0;
  PixelBuffer out;
  if (!allocate(fx, out, r.width(), r.height(), fx.receiver()->name)) return -1;
  // The op reads the untouched target and writes the new buffer, so even when the receiver is the
  // target, its old picture is still whole while being read. Example: rectangle 10..19 x 0..4
  // gives a 10 x 5 result.
  op(view(fx.t()), r, view(out));
  install(fx, fx.receiver(), std::move(out), has_alpha.value_or(fx.t().has_alpha != 0));
  return 0;
}

// A whole-size result changed in place: the target itself, or a copy of it that becomes
// the result layer's picture.
template <class Op>
int whole_operation(Fx& fx, Op op, std::optional<bool> has_alpha = std::nullopt) {
  Layer& t = fx.t();
  const bool flag = has_alpha.value_or(t.has_alpha != 0);
  // With no result layer, or one that shares the target's layer record, the op changes the
  // target's pixels in place.
  if (!fx.result() || fx.result()->layer == &t) {
    op(view(t));
    mark(fx, fx.target);
    t.has_alpha = flag ? 1 : 0;
    return 0;
  }
  PixelBuffer copy;
  if (!allocate(fx, copy, t.pixels.width, t.pixels.height, fx.result()->name)) return -1;
  // Otherwise a full copy of the target is made, so the target's own picture stays as it was.
  std::memcpy(copy.data.get(), t.pixels.data.get(), PixelBuffer::byte_size(t.pixels.width, t.pixels.height));
  op(view(copy));
  install(fx, fx.result(), std::move(copy), flag);
  return 0;
}

// ---- Resampling -----------------------------------------------------------------------------

int resample(Fx& fx, int selector) {
  Engine& e = fx.e;
  // Sizes: hundredths (22, 23) when given, else whole pixels (16, 17), else the rectangle's.
  i64 w = fx.x1 - fx.x0 + 1, h = fx.y1 - fx.y0 + 1;
  // Hundredths are truncated by the division: 15050 gives 150 pixels.
  if (given(e, kWidthH)) w = value(e, kWidthH) / 100;
  else if (given(e, kWidth)) w = value(e, kWidth);
  if (given(e, kHeightH)) h = value(e, kHeightH) / 100;
  else if (given(e, kHeight)) h = value(e, kHeight);
  // Both sizes must be in 1..kMaxImageWidth. A failure is reported under the whole-pixel
  // argument's name even when hundredths were given.
  for (auto [v, id] : {std::pair{w, kWidth}, std::pair{h, kHeight}}) {
    if (v < 1 || v > graphics::kMaxImageWidth) {
      fx.g.errors.report_script_fmt(101000, true, command_name(e, kCmd), argument_name(e, kCmd, id), v, i64{1},
                                    i64{graphics::kMaxImageWidth});
      return -1;
    }
  }
  ResampleRect src;
  // The source rectangle is in hundredths; whole-pixel corners are multiplied by 100, so x0 = 3
  // becomes 300.
  src.x0 = given(e, kX0h) ? value(e, kX0h) : fx.x0 * 100;
  src.y0 = given(e, kY0h) ? value(e, kY0h) : fx.y0 * 100;
  src.x1 = given(e, kX1h) ? value(e, kX1h) : fx.x1 * 100;
  src.y1 = given(e, kY1h) ? value(e, kY1h) : fx.y1 * 100;
  // Nearest has a fixed method. The others combine their place after nearest with the selector's
  // value: bicubic (26) with value 2 gives 10 x 3 + 2 = 32, and bilinear (25) with 0 gives 20.
  const int method = selector == kNearestSel ? kNearest : 10 * (selector - kNearestSel + 1) + static_cast<int>(value(e, selector));

  Layer& t = fx.t();
  LayerNode* recv = fx.receiver();
  Layer& rl = *recv->layer;
  // The result layer's buffer is reused when it has the requested size already.
  const bool reuse = recv != fx.target && &rl != &t && !rl.pixels.empty() && rl.pixels.width == w && rl.pixels.height == h;
  PixelBuffer fresh;
  if (!reuse && !allocate(fx, fresh, w, h, recv->name)) return -1;
  const FxImage out = reuse ? view(rl) : view(fresh);
  // SIMD counts as in use when a routine set is installed and it is not the scalar one.
  const bool simd = fx.g.routines && fx.g.routines != &graphics::kernels::scalar_routines();
  // Nearest and method 41 always run in row bands on the render workers; bilinear when
  // the SIMD routine set is in use.
  const bool banded = method == kNearest || method == kSharpBilinear || (method == kBilinear && simd);
  Graphics& g = fx.g;
  const BandRunner run = [&g](int bands, const std::function<void(int)>& job) { g.run_jobs(bands, job); };
  // Banded methods are split into g.band_count() bands run through g.run_jobs; the others run as a
  // single band.
  fx_resample(view(t), src, out, method, simd, banded ? g.band_count() : 1, run);
  if (reuse) {
    // The size is unchanged here, so one mark covers the area, and the alpha flag is copied from
    // the target.
    mark(fx, recv);
    rl.has_alpha = t.has_alpha;
  } else {
    install(fx, recv, std::move(fresh), t.has_alpha != 0);
  }
  return 0;
}

// ---- Rotation -------------------------------------------------------------------------------

int rotate(Fx& fx) {
  if (fx.rect_given) return report_selector(fx, 101282, kRotate);
  Layer& t = fx.t();
  const int routine = static_cast<int>(value(fx.e, kRotate));
  // Angles that are a multiple of 180, including negative ones such as -180, keep the target's
  // alpha flag; any other angle, such as 90, marks the result as having alpha.
  const bool flag = (fx.a % 180 == 0) ? t.has_alpha != 0 : true;
  LayerNode* recv = fx.receiver();
  PixelBuffer out;
  if (!allocate(fx, out, t.pixels.width, t.pixels.height, recv->name)) return -1;
  // The output has the target's own size, whatever the angle.
  fx_rotate(view(t), view(out), fx.a, routine);
  install(fx, recv, std::move(out), flag);
  return 0;
}

// ---- Compositions ---------------------------------------------------------------------------

// The target as drawn by a composition that also reads `others` at the same target
// coordinates: cut to the smallest of them so that no read leaves a picture.
bool composition_source(Fx& fx, std::initializer_list<Layer*> others, PixelBuffer& cut, FxImage& src) {
  // Any empty other picture makes the whole composition a quiet no-op. Example: an 800 x 600
  // target with a 640 x 480 result copies the target's top-left 640 x 480 into cut. The caller
  // owns cut, and it must live until the composition has run.
  Layer& t = fx.t();
  std::int32_t w = t.pixels.width, h = t.pixels.height;
  for (Layer* o : others) {
    if (o->pixels.empty()) return false;
    w = std::min(w, o->pixels.width);
    h = std::min(h, o->pixels.height);
  }
  if (w == t.pixels.width && h == t.pixels.height) {
    src = view(t);
    return true;
  }
  if (!cut.allocate(w, h)) return false;
  for (std::int32_t y = 0; y < h; ++y) std::memcpy(cut.row(y), t.pixels.row(y), static_cast<std::size_t>(w) * 4);
  src = view(cut);
  return true;
}

int compose(Fx& fx, int selector) {
  // Every composition needs a result layer; without one, 101298 is reported.
  if (!fx.result()) return report_selector(fx, 101298, selector);
  Layer& t = fx.t();
  LayerNode* res = fx.result();
  Layer& rl = *res->layer;
  // The offset comes from x0 and y0, clamped to half the int32 range on each side before it is
  // narrowed to int.
  const int x = static_cast<int>(std::clamp<i64>(fx.x0, INT32_MIN / 2, INT32_MAX / 2));
  const int y = static_cast<int>(std::clamp<i64>(fx.y0, INT32_MIN / 2, INT32_MAX / 2));
  fx_use_routines(fx.g.routines ? *fx.g.routines : graphics::kernels::scalar_routines());
  PixelBuffer cut;
  FxImage src;
  LayerNode* changed = res;
  switch (selector) {
    case kCompose:
    case kCompose2:
    case kDifference:
    case kIntersect: {
      // These four write into the result layer and quietly do nothing when it has no picture or is
      // the target's own layer.
      if (rl.pixels.empty() || &rl == &t) return 0;
      src = view(t);
      if (selector == kCompose) fx_compose(src, t.alpha, view(rl), x, y);
      else if (selector == kCompose2) fx_compose_both(src, t.alpha, view(rl), rl.alpha, x, y);
      else if (selector == kDifference) fx_difference(src, view(rl), x, y);
      else fx_intersection(src, view(rl), x, y);
      break;
    }
    case kCrossFade: {
      // Cross-fade writes into the second extra layer, which must be distinct from the target and
      // the result and must already have a picture; any other case returns 0 without a report.
      LayerNode* out = fx.extra[1];
      if (!out || rl.pixels.empty() || out->layer->pixels.empty() || out->layer == &t || out->layer == &rl) return 0;
      if (!composition_source(fx, {&rl}, cut, src)) return 0;
      fx_cross_fade(src, view(rl), view(*out->layer), x, y, static_cast<int>(std::clamp<i64>(fx.a, 0, 255)));
      changed = out;
      break;
    }
    default: {  // rule transition
      // Rule transition reads the second extra layer as the rule and writes into the third, which
      // must be distinct from the target, the result and the rule.
      LayerNode* rule = fx.extra[1];
      LayerNode* out = fx.extra[2];
      if (!rule || !out || out->layer->pixels.empty()) return 0;
      Layer* ol = out->layer;
      if (ol == &t || ol == &rl || ol == rule->layer) return 0;
      if (!composition_source(fx, {&rl, rule->layer}, cut, src)) return 0;
      fx_rule_transition(src, view(rl), view(*rule->layer), view(*ol), x, y,
                         static_cast<int>(std::clamp<i64>(fx.a, 0, 255)), static_cast<int>(std::clamp<i64>(fx.b, 0, 256)));
      changed = out;
      break;
    }
  }
  // Whichever layer received the composition is always flagged as having alpha and then marked.
  changed->layer->has_alpha = 1;
  mark(fx, changed);
  return 0;
}

// ---- Crop and margins ---------------------------------------------------------------------

int crop(Fx& fx) {
  // A is limited to 0..15 and passed to fx_content_box.
  if (!check_a(fx, 15)) return -1;
  FxRect box;
  if (!fx_content_box(view(fx.t()), static_cast<int>(fx.a), box)) return 0;  // nothing drawn: unchanged
  PixelBuffer out;
  if (!allocate(fx, out, box.width(), box.height(), fx.receiver()->name)) return -1;
  // The rows inside the box are copied into a buffer of exactly the box's size, which replaces the
  // receiver's picture.
  for (std::int32_t y = 0; y < box.height(); ++y)
    std::memcpy(out.row(y), fx.t().pixels.row(box.y0 + y) + static_cast<std::size_t>(box.x0) * 4,
                static_cast<std::size_t>(box.width()) * 4);
  install(fx, fx.receiver(), std::move(out), fx.t().has_alpha != 0);
  return 0;
}

int margins(Fx& fx) {
  Engine& e = fx.e;
  // Margins default to 0 (not to the rectangle's defaults).
  const i64 left = std::clamp<i64>(script::arg_int_or(e, kX0, 0), -(i64{1} << 31), i64{1} << 31);
  const i64 right = std::clamp<i64>(script::arg_int_or(e, kX1, 0), -(i64{1} << 31), i64{1} << 31);
  const i64 top = std::clamp<i64>(script::arg_int_or(e, kY0, 0), -(i64{1} << 31), i64{1} << 31);
  const i64 bottom = std::clamp<i64>(script::arg_int_or(e, kY1, 0), -(i64{1} << 31), i64{1} << 31);
  Layer& t = fx.t();
  const i64 w = left + right + t.pixels.width, h = top + bottom + t.pixels.height;
  if (w <= 0 || h <= 0) return 0;  // everything cut away: unchanged
  PixelBuffer out;
  if (!allocate(fx, out, w, h, fx.receiver()->name)) return -1;
  fx_margins(view(t), view(out), left, top, graphics::kTransparentFill);
  // Any positive margin adds transparent fill, so the result is then flagged as having alpha.
  const bool grows = left > 0 || right > 0 || top > 0 || bottom > 0;
  install(fx, fx.receiver(), std::move(out), grows || t.has_alpha != 0);
  return 0;
}

// ---- Text -----------------------------------------------------------------------------------

void draw_text(Fx& fx) {
  graphics::TextState& text = fx.g.text;
  // The current style slot is clamped into the table, so an out-of-range slot cannot index past
  // it.
  const graphics::TextStyle& s = text.styles[static_cast<std::size_t>(std::clamp(text.current_slot, 0, graphics::kStyleSlots - 1))];
  const std::string_view str = script::arg_text(fx.e, kText);
  i64 x = fx.x0;
  const i64 y = fx.y0;
  // The edge comes from B clamped to 0..1000; the colour is the low 24 bits of A.
  const std::int32_t edge = static_cast<std::int32_t>(std::clamp<i64>(fx.b, 0, 1000));
  const std::int32_t colour = static_cast<std::int32_t>(fx.a & 0xFFFFFF);
  // Characters are taken one at a time by their Shift-JIS byte length. Each glyph is drawn on the
  // target only, even when a result layer was given, and x advances by the width draw_glyph
  // returns; y never changes, so there are no line breaks.
  for (std::size_t i = 0; i < str.size();) {
    const std::size_t n = sjis::char_length(str, i);
    x += graphics::draw_glyph(text, str.substr(i, n), colour, s.colour2, s.style1, s.style2, s.style3, s.size,
                              s.line_height, s.bold, s.smooth, edge, x, y, fx.t(), fx.target);
    i += n;
  }
}

// ---- Copies and swaps -------------------------------------------------------------------------

// Every property of a layer record except its picture, its GPU tiles and its player.
void copy_properties(const Layer& from, Layer& to) {
  to.x = from.x;
  to.y = from.y;
  to.x100 = from.x100;
  to.y100 = from.y100;
  to.alpha = from.alpha;
  to.visible = from.visible;
  to.blend_mode = from.blend_mode;
  to.rule_layer_name = from.rule_layer_name;
  to.rule_progress = from.rule_progress;
  to.rule_sharpness = from.rule_sharpness;
  to.script_values = from.script_values;
  // The destination's own tiles, player and kind are saved before the GPU record is copied and
  // then put back.
  void* tiles = to.gpu.tiles;
  void* player = to.gpu.player;
  const std::uint8_t kind = to.gpu.kind;
  to.gpu = from.gpu;
  to.gpu.tiles = tiles;
  to.gpu.player = player;
  to.gpu.kind = kind;
}

int copy_with_properties(Fx& fx, int selector) {
  // A result layer is required (101296); when it shares the target's layer, nothing is done.
  if (!fx.result()) return report_selector(fx, 101296, selector);
  LayerNode* res = fx.result();
  if (res->layer == &fx.t()) return 0;
  FxRect r;
  if (!filter_rect(fx, r)) return 0;
  PixelBuffer out;
  if (!allocate(fx, out, r.width(), r.height(), res->name)) return -1;
  for (std::int32_t y = 0; y < r.height(); ++y)
    std::memcpy(out.row(y), fx.t().pixels.row(r.y0 + y) + static_cast<std::size_t>(r.x0) * 4, static_cast<std::size_t>(r.width()) * 4);
  // The result is marked before its position changes, so its old area is redrawn; install then
  // marks the new position with the old and the new picture.
  mark(fx, res);
  copy_properties(fx.t(), *res->layer);
  install(fx, res, std::move(out), fx.t().has_alpha != 0);
  // The copy-with-player selector also moves the target's animation player to the result.
  if (selector == kCopyPlayer) graphics::move_animation_player(fx.g, *fx.target, *res);
  fx.g.gpu_redraw = true;
  return 0;
}

int swap(Fx& fx, int selector) {
  // A rectangle is refused with 101281 and a missing result with 101297.
  if (fx.rect_given) return report_selector(fx, 101281, selector);
  if (!fx.result()) return report_selector(fx, 101297, selector);
  LayerNode* a = fx.target;
  LayerNode* b = fx.result();
  if (a == b) return 0;
  mark(fx, a);
  mark(fx, b);
  // Both names are copied before either set_name call, since the first call changes what the
  // second would read.
  const std::string name_a = a->name, name_b = b->name;
  a->set_name(name_b, a->is_group != 0);
  b->set_name(name_a, b->is_group != 0);
  // The full swap also exchanges position, visibility, opacity, blend mode and rule fields, but
  // never the pictures; it is skipped when both nodes share one layer record.
  if (selector == kSwapAll && a->layer != b->layer) {
    Layer& la = *a->layer;
    Layer& lb = *b->layer;
    std::swap(la.x, lb.x);
    std::swap(la.y, lb.y);
    std::swap(la.x100, lb.x100);
    std::swap(la.y100, lb.y100);
    std::swap(la.visible, lb.visible);
    std::swap(la.alpha, lb.alpha);
    std::swap(la.blend_mode, lb.blend_mode);
    std::swap(la.rule_layer_name, lb.rule_layer_name);
    std::swap(la.rule_progress, lb.rule_progress);
    std::swap(la.rule_sharpness, lb.rule_sharpness);
  }
  // Both layers are marked again after the swap, because their positions may have changed.
  mark(fx, a);
  mark(fx, b);
  fx.g.gpu_redraw = true;
  return 0;
}

// ---- GPU sprite ---------------------------------------------------------------------------------

// The target drawn as a GPU sprite (its position, zoom, rotation, opacity and blend mode)
// into the result layer's picture, through the software GPU device's quad drawing.
int draw_as_sprite(Fx& fx) {
  LayerNode* res = fx.result();
  // The result must be a separate layer that already has a picture; otherwise nothing happens.
  if (!res || res->layer == &fx.t() || res->layer->pixels.empty()) return 0;
  const Layer& t = fx.t();
  Layer& rl = *res->layer;
  graphics::gpu::TileSet tiles;
  // A tiling failure ends the operation quietly, with 0.
  if (graphics::gpu::cut_tiles(tiles, t.pixels, t.has_alpha == 0, 0, 0, 0, 0, 0, 0) != 0) return 0;
  graphics::gpu::Texture canvas;
  canvas.allocate(rl.pixels.width, rl.pixels.height);
  // The result's current picture becomes the canvas, so the sprite is drawn over what is already
  // there; the canvas is copied back afterwards.
  for (std::int32_t y = 0; y < canvas.height; ++y)
    std::memcpy(&canvas.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width)], rl.pixels.row(y),
                static_cast<std::size_t>(canvas.width) * 4);
  graphics::gpu::SpriteDraw s;
  s.tiles = &tiles;
  // The position and the centre are in hundredths of a pixel and the angles in hundredths of a
  // degree. The zoom is in ten-thousandths, so 15000 is 1.5.
  s.x = static_cast<double>(t.x100) / 100.0;
  s.y = static_cast<double>(t.y100) / 100.0;
  s.zoom_x = static_cast<double>(t.gpu.zoom_x) / 10000.0;
  s.zoom_y = static_cast<double>(t.gpu.zoom_y) / 10000.0;
  for (std::size_t i = 0; i < 3; ++i) s.degrees[i] = t.gpu.angles[i] / 100.0;
  s.center_x = static_cast<double>(t.gpu.center_x) / 100.0;
  s.center_y = static_cast<double>(t.gpu.center_y) / 100.0;
  s.alpha = t.alpha;
  s.blend_mode = t.blend_mode;
  graphics::gpu::draw_sprite(canvas, s);
  for (std::int32_t y = 0; y < canvas.height; ++y)
    std::memcpy(rl.pixels.row(y), &canvas.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width)],
                static_cast<std::size_t>(canvas.width) * 4);
  mark(fx, res);
  return 0;
}

// ---- Dispatch -------------------------------------------------------------------------------

int run_selector(Fx& fx, int selector) {
  Engine& e = fx.e;
  const i64 a = fx.a;
  // The kernel routine set is chosen again before every operation, falling back to the scalar set
  // when none is installed.
  fx_use_routines(fx.g.routines ? *fx.g.routines : graphics::kernels::scalar_routines());
  switch (selector) {
    case kNearestSel:
    case kBilinearSel:
    case kBicubicSel:
    case kBilinear2Sel:
    case kAreaSel: return resample(fx, selector);
    case kRotate: return rotate(fx);
    case kSaturation:
      if (!check_a(fx, 256)) return -1;
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_saturation(s, r, o, static_cast<int>(a)); });
    case kBalance:
      if (!check_a(fx, 0xFFFFFF)) return -1;
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_colour_balance(s, r, o, static_cast<std::uint32_t>(a)); });
    case kSepia:
      if (!check_a(fx, 0xFFFFFF)) return -1;
      return rect_operation(fx, [](const FxImage& s, FxRect r, const FxImage& o) { fx_sepia(s, r, o); });
    case kBrightness:
      if (!check_a(fx, 256)) return -1;
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_brightness(s, r, o, static_cast<int>(a)); });
    case kThreshold: {
      if (!check_a(fx, 256)) return -1;
      FxRect r;
      if (!filter_rect(fx, r)) return 0;
      return whole_operation(fx, [&](const FxImage& img) { fx_threshold(img, r, static_cast<int>(a)); });
    }
    case kVFlip:
      if (!check_a(fx, 1)) return -1;
      return rect_operation(fx, [](const FxImage& s, FxRect r, const FxImage& o) { fx_flip(s, r, o); });
    case kMirror:
      if (!check_a(fx, 1)) return -1;
      return rect_operation(fx, [](const FxImage& s, FxRect r, const FxImage& o) { fx_mirror(s, r, o); });
    case kMosaic:
      if (!check_a(fx, 256)) return -1;
      if (fx.rect_given) return report_selector(fx, 101283, selector);
      return whole_operation(fx, [&](const FxImage& img) { fx_mosaic(img, static_cast<int>(a)); });
    case kBlur:
    case kHBlur:
    case kVBlur:
    case kBlur2: {
      if (!check_a(fx, 256)) return -1;
      const BlurKind kind = selector == kBlur    ? BlurKind::kBoth
                            : selector == kHBlur ? BlurKind::kHorizontal
                            : selector == kVBlur ? BlurKind::kVertical
                                                 : BlurKind::kTwoPass;
      const bool alpha_used = fx.t().has_alpha != 0;
      const int radius = std::max(static_cast<int>(a), 1);  // radius 0 works as 1
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_box_blur(s, r, o, radius, kind, alpha_used); });
    }
    case kShadow:
    case kBlackShadow: {
      if (!check_a(fx, 256)) return -1;
      const int radius = std::max(static_cast<int>(a), 1);
      // Shadow takes its colour from the low 24 bits of B; the black shadow always uses 0. Both
      // always flag the result as having alpha.
      const std::uint32_t rgb = selector == kShadow ? static_cast<std::uint32_t>(fx.b) & 0xFFFFFFu : 0u;
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_shadow(s, r, o, radius, rgb); }, true);
    }
    case kDiffuse:
      if (!check_a(fx, 256)) return -1;
      if (fx.rect_given) return report_selector(fx, 101284, selector);
      // The run-time library's generator (seeded at start-up), as the engine always used;
      // the scripts' own generator is left alone.
      return whole_operation(fx, [&](const FxImage& img) {
        fx_diffuse(img, static_cast<int>(a), [] { return static_cast<std::uint32_t>(std::rand()); });
      });
    case kHWave:
    case kVWave:
    case kWave: {
      // Wave and swirl pass A and B through without a range check.
      const WaveKind kind = selector == kHWave ? WaveKind::kHorizontal : selector == kVWave ? WaveKind::kVertical : WaveKind::kBoth;
      const i64 phase = fx.b;
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_wave(s, r, o, kind, a, phase); });
    }
    case kSwirl:
      return rect_operation(fx, [&](const FxImage& s, FxRect r, const FxImage& o) { fx_swirl(s, r, o, a); });
    case kNegative:
      if (!check_a(fx, 1)) return -1;
      return rect_operation(fx, [](const FxImage& s, FxRect r, const FxImage& o) { fx_negative(s, r, o); });
    case kFill:
    case kSetAlpha:
    case kFill32: {
      FxRect r;
      if (!filter_rect(fx, r)) return 0;
      const Layer& t = fx.t();
      // The rectangle counts as whole when it covers every pixel of the target.
      const bool whole = r.x0 == 0 && r.y0 == 0 && r.x1 == t.pixels.width - 1 && r.y1 == t.pixels.height - 1;
      const std::uint32_t v = static_cast<std::uint32_t>(a);
      std::optional<bool> flag;
      // Setting alpha flags the picture as having alpha unless 255 is written over the whole
      // picture; in that case the existing flag is kept. A 32-bit fill flags it when the top byte
      // is not 255, as with 0x80FF0000. A colour fill keeps the existing flag.
      if (selector == kSetAlpha && ((v & 0xFF) != 255 || !whole)) flag = true;
      if (selector == kFill32 && (v >> 24) != 255) flag = true;
      return whole_operation(fx, [&](const FxImage& img) {
        if (selector == kFill) fx_fill_colour(img, r, v & 0xFFFFFFu);
        else if (selector == kSetAlpha) fx_fill_alpha(img, r, static_cast<std::uint8_t>(v));
        else fx_fill_value(img, r, v);
      }, flag);
    }
    case kCompose:
    case kCompose2:
    case kCrossFade:
    case kRuleTrans:
    case kDifference:
    case kIntersect: return compose(fx, selector);
    case kCrop: return crop(fx);
    case kMargins: return margins(fx);
    case kCopy:
    case kCopyPlayer: return copy_with_properties(fx, selector);
    case kSwapNames:
    case kSwapAll: return swap(fx, selector);
    case kSprite: return draw_as_sprite(fx);
    case kGpuOp:
    case kNop30:
    // The GPU selector and selector 30 act on nothing here and return 0.
    default: (void)e; return 0;
  }
}

// An extra layer (result, second, third): its path with the number suffix, created empty
// when missing. A layer-set path is refused with 101291.
int resolve_extra(Fx& fx, int name_id, int no_id, LayerNode*& node) {
  node = nullptr;
  // An extra layer that was not given stays null and is not an error.
  if (!given(fx.e, name_id)) return 0;
  std::string name(script::arg_text(fx.e, name_id));
  if (given(fx.e, no_id)) {
    name += '.';
    name += std::to_string(value(fx.e, no_id));
  }
  std::string path;
  const LayerKind kind = graphics::resolve_layer_path(fx.g, name, path);
  // A path error has already been reported by resolve_layer_path.
  if (kind == LayerKind::Error) return -1;
  if (kind == LayerKind::Set) {
    fx.g.errors.report_script_fmt(101291, true, command_name(fx.e, kCmd), std::string_view(path));
    return -1;
  }
  bool reported = false;
  node = graphics::find_layer(fx.g, path, 0, &reported);
  if (reported) return -1;
  // A missing layer is created, and the command fails only when creation fails too.
  if (!node) node = graphics::create_layer_node(fx.g, path, 1, false);
  return node ? 0 : -1;
}

}  // namespace

int layerfx_command(Engine& e) {
  // Every argument is evaluated up front; any failure ends the command with -1.
  if (script::evaluate_arguments(e, kCmd) < 0) return -1;
  Graphics& g = *graphics::graphics_of(e);
  Fx fx{e, g};

  // The target: argument 0 with the number suffix; a missing one ends the command quietly.
  std::string name(script::arg_text(e, kName));
  bool suffixed = given(e, kNo);
  if (suffixed) {
    name += '.';
    name += std::to_string(value(e, kNo));
  }
  LayerKind kind = graphics::resolve_layer_path(g, name, fx.target_path);
  if (kind == LayerKind::Error) return -1;
  // A numbered name is always looked up as a plain layer, even when the path resolves as a set.
  if (suffixed) kind = LayerKind::Layer;
  bool reported = false;
  fx.target = graphics::find_layer(g, fx.target_path, kind == LayerKind::Set ? 1 : 0, &reported);
  if (reported) return -1;
  if (!fx.target || !fx.target->layer) return 0;

  // The extra layers are resolved in order before any check of the selectors, so a missing result
  // layer is created even when the operation later does nothing.
  if (resolve_extra(fx, kResult, kResultNo, fx.extra[0]) < 0) return -1;
  if (resolve_extra(fx, kSecond, kSecondNo, fx.extra[1]) < 0) return -1;
  if (resolve_extra(fx, kThird, kThirdNo, fx.extra[2]) < 0) return -1;

  // A layer set is processed as the picture of its composed canvas.
  if (kind == LayerKind::Set) {
    graphics::update_layer_tree(g);
    // Once the tree is updated and the set composed, the set's layer holds the composed canvas
    // that the operations read.
    if (graphics::compose_set(g, fx.target, true) != 0) return -1;
  }

  fx.a = value(e, kA);
  fx.b = value(e, kB);
  const Layer& t = fx.t();
  // Any one corner counts as a given rectangle; missing corners default to the whole picture, so
  // x1 becomes width - 1.
  fx.rect_given = given(e, kX0) || given(e, kY0) || given(e, kX1) || given(e, kY1);
  fx.x0 = script::arg_int_or(e, kX0, 0);
  fx.y0 = script::arg_int_or(e, kY0, 0);
  fx.x1 = script::arg_int_or(e, kX1, i64{t.pixels.width} - 1);
  fx.y1 = script::arg_int_or(e, kY1, i64{t.pixels.height} - 1);

  // Returns 0 when none is given; every selector id is 24 or more, so 0 can never be mistaken for
  // one.
  auto first_given = [&e](std::span<const int> order) {
    for (int id : order)
      if (given(e, id)) return id;
    return 0;
  };
  // Operations need a picture; without one only the text font and the swaps act.
  const bool has_picture = !t.pixels.empty();
  // A first-order selector ends the command, so the text and second-order selectors never act in
  // the same call.
  if (const int s = first_given(kFirstOrder)) return has_picture ? run_selector(fx, s) : 0;

  const bool font = given(e, kFont), text = given(e, kDrawText);
  // The font slot is chosen even when the target has no picture.
  if (font) graphics::select_style_slot(g.text, static_cast<std::int32_t>(value(e, kFont)));
  if (text && has_picture) draw_text(fx);

  if (const int s = first_given(kSecondOrder)) {
    // Without a picture, only the two swaps run, since they need no pixels.
    if (!has_picture && s != kSwapNames && s != kSwapAll) return 0;
    return run_selector(fx, s);
  }
  if (!font && !text) graphics::select_style_slot(g.text, 0);  // no selector: the text font is reset
  return 0;
}

std::span<const script::CommandBinding> layerfx_command_bindings() {
  // The table is static, so the returned span stays valid for the whole program.
  static constexpr script::CommandBinding kBindings[] = {{script::kCmdLayerFx, &layerfx_command}};
  return kBindings;
}

}  // namespace tr::imaging
