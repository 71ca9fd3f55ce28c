// Animation-player layers: the player table, players made by ".psb" loads, the time feed
// and poll of each frame, drawing into a player's GPU sprite, release, and the commands
// EMOTE and EMOTEINFO. The driver is a plug-in reached by ordinals (graphics/emote_abi.h);
// a routine the driver does not offer is skipped.

#include "graphics/emote.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/emote_abi.h"
#include "graphics/emote_variables.h"
#include "graphics/gpu.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "script/command_table.h"
#include "script/runtime.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;

// Frames per millisecond, i.e. 60 frames a second: 500 ms becomes 30 frames, and 16.666 ms about
// one frame.
constexpr float kFramesPerMs = 0.06f;

// Asks the driver's entry function for the routine with this ordinal and reinterprets it as F, so
// F must match what that ordinal offers. Null when no players table or entry function is bound, or
// when the driver returns none.
template <class F>
F routine(const Graphics& g, unsigned ordinal) {
  if (!g.players || !g.players->entry) return nullptr;
  return reinterpret_cast<F>(g.players->entry(ordinal));
}

// Calls a routine when the driver has it.
template <class F, class... A>
void call(const Graphics& g, unsigned ordinal, A... a) {
  if (F f = routine<F>(g, ordinal)) f(a...);
}

// True only when the routine exists and returns exactly 1. A missing routine reads as false, so
// queries through it answer 0.
template <class F, class... A>
bool ask(const Graphics& g, unsigned ordinal, A... a) {
  F f = routine<F>(g, ordinal);
  return f && f(a...) == 1;
}

// Timeline names go to the driver as UTF-8, converted for each call.
std::string utf8(std::string_view cp932) {
  // A name that fails strict conversion is still sent, converted lossily, rather than dropped.
  if (std::optional<std::string> s = sjis::to_utf8(cp932)) return *s;
  return sjis::to_utf8_lossy(cp932);
}

// Creates the driver at most once, through ordinal 2 with the ABI version word. If that routine is
// missing the driver stays null and later calls receive a null driver. `g.players` must be set,
// since it is dereferenced unchecked.
void ensure_driver(Graphics& g) {
  AnimationPlayers& p = *g.players;
  if (p.driver) return;
  if (auto create = routine<tr_emote_create_driver>(g, 2)) {
    const std::uint32_t words[3] = {TR_EMOTE_ABI_VERSION, 0, 0};
    p.driver = create(words);
  }
}

// The saturation filter the driver runs over the rows it produces for a layer.
void saturation_filter(std::uint8_t* bgra, std::size_t pixels, void* context) {
  // The layer's saturation is clamped to 0..256 before each row. A null context or row does
  // nothing.
  const Layer* l = static_cast<const Layer*>(context);
  if (l && bgra) saturate_row(bgra, pixels, static_cast<int>(std::clamp<i64>(l->gpu.saturation, 0, 256)));
}

// Adapter that ties one layer to the animation-target interface. It holds references only, so the
// graphics object and the layer must outlive it.
class LayerAnimation final : public AnimationTarget {
 public:
  LayerAnimation(Graphics& g, Layer& l) : g_(g), l_(l) {}
  bool driver_loaded() const override { return g_.animation_driver_loaded && g_.players; }
  void release_player() override { graphics::release_player(g_, l_); }
  void mark_animation_sprite() override { l_.gpu.kind = 2; }
  void register_file(std::span<const std::uint8_t> bytes, int) override {
    ensure_driver(g_);
    call<tr_emote_register_file>(g_, 3, g_.players->driver, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                 &saturation_filter, static_cast<void*>(&l_));
  }
  // Order of outcomes: a layer that already has a player is left alone; then a player is created
  // (only when the driver exists); then the first free table slot takes it. With a full table the
  // player stays on the layer but sits in no slot, so time feeding, polling and each_player never
  // reach it.
  PlayerCreation create_player(std::span<const std::uint8_t> bytes) override {
    if (l_.gpu.player) return PlayerCreation::AlreadyHasPlayer;
    ensure_driver(g_);
    void* player = nullptr;
    if (auto create = routine<tr_emote_create_player>(g_, 119); create && g_.players->driver) {
      create(g_.players->driver, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &player);
    }
    if (!player) return PlayerCreation::NoPlayer;
    l_.gpu.player = player;  // stays attached even when the table is full
    AnimationPlayers& p = *g_.players;
    for (int i = 0; i < kPlayerSlots; ++i) {
      if (!p.slots[static_cast<std::size_t>(i)]) {
        p.slots[static_cast<std::size_t>(i)] = &l_;
        // The slot's pending time is zeroed so that a new player does not inherit the previous
        // occupant's time.
        p.pending[static_cast<std::size_t>(i)] = 0.0f;
        return PlayerCreation::Created;
      }
    }
    return PlayerCreation::TableFull;
  }
  void start_player() override { call<tr_emote_player_op>(g_, 205, l_.gpu.player); }

 private:
  Graphics& g_;
  Layer& l_;
};

// ---- Timelines ----

void main_play(Graphics& g, Layer& l, std::string_view name) {
  // Any main timeline already playing is stopped before the new one starts, so one layer has at
  // most one main timeline known to this code.
  void* p = l.gpu.player;
  if (!l.animation.main_timeline.empty()) {
    call<tr_emote_timeline_stop>(g, 247, p, utf8(l.animation.main_timeline).c_str());
    l.animation.main_timeline.clear();
  }
  l.animation.main_timeline.assign(name);
  call<tr_emote_timeline_play>(g, 245, p, utf8(name).c_str(), std::int32_t{1});
}

// Any earlier blended timeline is faded with 0 frames and forgotten. The two blend calls pass
// weight 0 and then the ratio, both over the same frame count. Example: 50 % over 1000 ms sends
// ratio 0.5 over 60 frames.
void blended_play(Graphics& g, Layer& l, std::string_view name, i64 time_ms, i64 ratio_percent) {
  void* p = l.gpu.player;
  if (!l.animation.blended_timeline.empty()) {
    call<tr_emote_timeline_fade>(g, 251, p, utf8(l.animation.blended_timeline).c_str(), 0.0f, std::uint32_t{0});
    l.animation.blended_timeline.clear();
  }
  const float ratio = static_cast<float>(ratio_percent) / 100.0f;
  const float frames = static_cast<float>(time_ms) * kFramesPerMs;
  l.animation.blended_timeline.assign(name);
  l.animation.blend_ratio = ratio;
  const std::string n = utf8(name);
  call<tr_emote_timeline_play>(g, 245, p, n.c_str(), std::int32_t{3});
  call<tr_emote_timeline_blend>(g, 248, p, n.c_str(), 0.0f, frames, 0.0f, std::uint8_t{0});
  call<tr_emote_timeline_blend>(g, 248, p, n.c_str(), ratio, frames, 0.0f, std::uint8_t{0});
}

// Clears the stored main name whatever `name` was, even when it names a different timeline.
void main_stop(Graphics& g, Layer& l, std::string_view name) {
  call<tr_emote_timeline_stop>(g, 247, l.gpu.player, utf8(name).c_str());
  l.animation.main_timeline.clear();
}

// The fade takes the given time in frames, e.g. 250 ms gives 15 frames. The stored blended name is
// cleared whatever `name` was.
void blended_stop(Graphics& g, Layer& l, std::string_view name, i64 time_ms) {
  call<tr_emote_timeline_fade>(g, 251, l.gpu.player, utf8(name).c_str(), static_cast<float>(time_ms) * kFramesPerMs,
                               std::uint32_t{0});
  l.animation.blended_timeline.clear();
}

// ---- Settings ----

void send_flag(Graphics& g, Layer& l) { call<tr_emote_player_byte>(g, 208, l.gpu.player, l.animation.flag); }
// Maps setting index 0..2 to its driver ordinal; `which` outside that range would read past the
// table.
void send_setting(Graphics& g, Layer& l, int which) {
  static constexpr unsigned kOrdinal[3] = {214, 218, 216};  // settings 1, 2, 3
  call<tr_emote_player_real>(g, kOrdinal[which], l.gpu.player, l.animation.settings[static_cast<std::size_t>(which)]);
}

// Every layer that has a player, in table order.
template <class F>
void each_player(Graphics& g, F&& f) {
  // Skips empty slots and slots whose layer no longer has a player.
  if (!g.players) return;
  for (Layer* l : g.players->slots) {
    if (l && l->gpu.player) f(*l);
  }
}

// ---- Commands ----

// The layer of arguments 0 and 1. Returns -1 after a resolver error, 0 with `node` null
// when there is no layer (none named, or none found), 1 with the node.
int target_layer(Engine& e, LayerNode*& node) {
  // Argument 1 adds a ".N" suffix to the name, e.g. "bg" with 3 gives "bg.3". A resolver or lookup
  // report returns -1; a name that finds no layer returns 0 with `node` null.
  node = nullptr;
  if (!script::arg_given(e, 0) && !script::arg_given(e, 1)) return 0;
  std::string name(script::arg_text(e, 0));
  if (script::arg_given(e, 1)) {
    name += '.';
    name += std::to_string(script::arg_int(e, 1));
  }
  Graphics& g = *graphics_of(e);
  std::string path;
  if (resolve_layer_path(g, name, path) == LayerKind::Error) return -1;
  bool reported = false;
  node = find_layer(g, path, 2, &reported);
  if (reported) return -1;
  if (!node || !node->layer) {
    node = nullptr;
    return 0;
  }
  return 1;
}

// Script values are 256ths clamped to 0..1: 128 gives 0.5, -5 gives 0 and 512 gives 1.
float setting_value(i64 v) { return std::clamp(static_cast<float>(v) / 256.0f, 0.0f, 1.0f); }

// A named layer that is not found, or no bound driver, makes the command do nothing. Without a
// target layer only the flag and the three settings act, on every player; all other arguments need
// a target layer that has a player.
int emote_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdEmote) < 0) return -1;
  LayerNode* node = nullptr;
  const int found = target_layer(e, node);
  if (found < 0) return -1;
  const bool named = script::arg_given(e, 0) || script::arg_given(e, 1);
  if (named && !node) return 0;  // a missing layer: nothing happens
  Graphics& g = *graphics_of(e);
  if (!g.animation_driver_loaded || !g.players) return 0;
  Layer* l = node ? node->layer : nullptr;
  const bool player = l && l->gpu.player;
  auto given = [&](int id) { return script::arg_given(e, id); };
  auto num = [&](int id) { return script::arg_int(e, id); };
  // Argument 18 is shared by timeline play, timeline stop and variable changes; it defaults to 0
  // ms.
  const i64 time_ms = script::arg_int_or(e, 18, 0);

  // Argument 15 names the timeline. Argument 16 plays it (1 main, 2 blended at ratio argument 19,
  // default 100) and argument 17 stops it the same way. Both may act in one call, play first.
  if (player && given(15)) {
    const std::string timeline(script::arg_text(e, 15));
    if (given(16)) {
      if (num(16) == 1) main_play(g, *l, timeline);
      else if (num(16) == 2) blended_play(g, *l, timeline, time_ms, script::arg_int_or(e, 19, 100));
    }
    if (given(17)) {
      if (num(17) == 1) main_stop(g, *l, timeline);
      else if (num(17) == 2) blended_stop(g, *l, timeline, time_ms);
    }
  }
  // Only the value 1 triggers ordinal 253; other values do nothing.
  if (player && given(14) && num(14) == 1) call<tr_emote_player_op>(g, 253, l->gpu.player);
  // Flag and settings: the target layer's player, or every player without a target.
  auto to_targets = [&](auto&& f) {
    // A named target without a player receives nothing; the broadcast to every player happens only
    // when no layer was given.
    if (l) {
      if (player) f(*l);
    } else {
      each_player(g, f);
    }
  };
  if (given(2)) {
    // Any nonzero value sends 1, and the flag is also kept on the layer so restore_player_state
    // can send it again.
    const std::uint8_t flag = num(2) != 0 ? 1 : 0;
    to_targets([&](Layer& t) {
      t.animation.flag = flag;
      send_flag(g, t);
    });
  }
  if (player && given(4)) call<tr_emote_player_int>(g, 212, l->gpu.player, std::int32_t{num(4) != 0 ? 1 : 0});
  for (int which = 0; which < 3; ++which) {
    if (!given(5 + which)) continue;
    const float v = setting_value(num(5 + which));
    to_targets([&](Layer& t) {
      t.animation.settings[static_cast<std::size_t>(which)] = v;
      send_setting(g, t, which);
    });
  }
  if (player && given(8)) {
    // Nonzero sends five reals from arguments 9..13, defaulting to 0, 1, 1, 1, 1. Zero calls
    // ordinal 236 instead.
    if (num(8) != 0) {
      call<tr_emote_player_real5>(g, 235, l->gpu.player, static_cast<float>(script::arg_int_or(e, 9, 0)),
                                  static_cast<float>(script::arg_int_or(e, 10, 1)), static_cast<float>(script::arg_int_or(e, 11, 1)),
                                  static_cast<float>(script::arg_int_or(e, 12, 1)), static_cast<float>(script::arg_int_or(e, 13, 1)));
    } else {
      call<tr_emote_player_op>(g, 236, l->gpu.player);
    }
  }
  // Arguments 20 and 21 are a text array of names and an array of values. The count is the
  // smallest of argument 22 (negative counts as 0), the names and the values of the value array's
  // type. Example: 22 = 5, three names and four values send three pairs.
  if (player && given(20) && given(21)) {
    script::Runtime* rt = script::runtime_of(e);
    const script::VarRef names = script::arg_var(e, 20);
    const script::VarRef values = script::arg_var(e, 21);
    if (rt && rt->vars.exists(names.variable) && rt->vars.exists(values.variable)) {
      const script::VariableRecord& nv = rt->vars[static_cast<std::size_t>(names.variable)];
      const script::VariableRecord& vv = rt->vars[static_cast<std::size_t>(values.variable)];
      const i64 wanted = std::max<i64>(0, num(22));
      const std::size_t count = static_cast<std::size_t>(
          std::min<std::uint64_t>({static_cast<std::uint64_t>(wanted), nv.texts.size(),
                                   vv.type == script::kFloat ? vv.floats.size() : vv.ints.size()}));
      std::vector<std::pair<std::string, float>> pairs;
      for (std::size_t i = 0; i < count; ++i) {
        const float v = vv.type == script::kFloat ? static_cast<float>(vv.floats[i]) : static_cast<float>(vv.ints[i]);
        pairs.emplace_back(nv.texts[i], v);
      }
      const float frames = static_cast<float>(time_ms) * kFramesPerMs;
      for (const auto& [name, v] : pairs)
        call<tr_emote_set_variable>(g, 233, l->gpu.player, name.c_str(), v, frames, std::uint32_t{0});
    }
  }
  // Variables given as text are applied at once (0 frames), after any array-based changes above.
  if (player && given(23)) apply_variables_text(g, l->gpu.player, script::arg_text(e, 23), 0.0f);
  return 0;
}

// The first given of arguments 4..7 picks the query and the answer goes to argument 3. Without a
// bound driver or a player the answer is 0, or an empty text for 7.
int emoteinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdEmoteInfo) < 0) return -1;
  LayerNode* node = nullptr;
  if (target_layer(e, node) < 0) return -1;
  if (!node) return 0;  // no such layer: nothing stored
  Graphics& g = *graphics_of(e);
  int selector = 0;
  // The lowest given id wins, so giving both 4 and 6 asks only query 4.
  for (int id = 4; id <= 7 && !selector; ++id) {
    if (script::arg_given(e, id)) selector = id;
  }
  if (!selector) return 0;
  void* player = g.animation_driver_loaded && g.players ? node->layer->gpu.player : nullptr;
  if (selector == 7) {
    return script::store_text(e, 3, player ? player_variables(g, player) : std::string()) < 0 ? -1 : 0;
  }
  i64 answer = 0;
  if (player) {
    const bool named = script::arg_given(e, 2);
    const std::string timeline = named ? utf8(script::arg_text(e, 2)) : std::string();
    // Selector 5 asks ordinal 246 with an empty name when argument 2 is not given. Selector 6 asks
    // ordinal 244 only when a name is given and otherwise stores 0.
    if (selector == 4) answer = ask<tr_emote_player_query>(g, 252, player);
    else if (selector == 5) answer = ask<tr_emote_timeline_query>(g, 246, player, timeline.c_str());
    else if (named) answer = ask<tr_emote_timeline_query>(g, 244, player, timeline.c_str());
  }
  return script::store_int(e, 3, answer) < 0 ? -1 : 0;
}

}  // namespace

// A fresh table replaces any earlier one. The release hook captures `g` by reference, so `g` must
// outlive the hook.
void bind_animation_driver(Graphics& g, std::function<void*(unsigned)> entry) {
  g.players = std::make_shared<AnimationPlayers>();
  g.players->entry = std::move(entry);
  g.animation_driver_loaded = true;
  g.release_player = [&g](Layer& l) { release_player(g, l); };
}

// Null when no driver is bound, so callers must check before use.
std::unique_ptr<AnimationTarget> animation_target(Graphics& g, Layer& layer) {
  if (!g.animation_driver_loaded || !g.players) return nullptr;
  return std::make_unique<LayerAnimation>(g, layer);
}

// The layer's table index, or -1 when it holds no slot (no table, or the table was full at
// creation).
int player_slot(const Graphics& g, const Layer& layer) {
  if (!g.players) return -1;
  for (int i = 0; i < kPlayerSlots; ++i) {
    if (g.players->slots[static_cast<std::size_t>(i)] == &layer) return i;
  }
  return -1;
}

// Every slot naming the layer is cleared before the player is released through ordinal 202. The
// sprite kind goes back to 1 from the animation kind 2 set by mark_animation_sprite.
void release_player(Graphics& g, Layer& layer) {
  if (!layer.gpu.player) return;
  if (g.players) {
    for (Layer*& s : g.players->slots) {
      if (s == &layer) s = nullptr;
    }
  }
  call<tr_emote_player_op>(g, 202, layer.gpu.player);
  layer.gpu.player = nullptr;
  layer.gpu.kind = 1;
  // The kept timelines were the released player's: a new player starts without them
  // (a device reset keeps them itself, to play them again).
  layer.animation.main_timeline.clear();
  layer.animation.blended_timeline.clear();
  layer.animation.blend_ratio = 0.0f;
}

// Hands the player and its animation fields from `from` to `to`, releasing any player `to` already
// had. The table slot is retargeted so pending time follows the player, and gpu_redraw makes
// compose_screen redraw the whole canvas of screen 0.
void move_animation_player(Graphics& g, LayerNode& from, LayerNode& to) {
  Layer* a = from.layer;
  Layer* b = to.layer;
  if (!a || !b || a == b || !a->gpu.player) return;
  if (b->gpu.player) release_player(g, *b);
  b->gpu.player = a->gpu.player;
  b->animation = std::move(a->animation);
  a->animation = AnimationFields{};
  a->gpu.player = nullptr;
  a->gpu.kind = 1;
  b->gpu.kind = 2;
  if (g.players) {
    for (Layer*& s : g.players->slots) {
      if (s == a) s = b;
    }
  }
  g.gpu_redraw = true;
}

// Two phases: time pending from the previous call is sent to each player first, then every
// occupied slot is given this call's elapsed time. Time therefore reaches a player one call late
// unless draw_player_sprite sends it first. Example: 50 ms pending becomes 3 frames at the next
// call.
void feed_player_time(Graphics& g, std::uint32_t elapsed_ms) {
  if (!g.players) return;
  AnimationPlayers& p = *g.players;
  for (int i = 0; i < kPlayerSlots; ++i) {
    float& pending = p.pending[static_cast<std::size_t>(i)];
    if (pending == 0.0f) continue;
    if (Layer* l = p.slots[static_cast<std::size_t>(i)]; l && l->gpu.player)
      call<tr_emote_player_real>(g, 254, l->gpu.player, pending * kFramesPerMs);
    pending = 0.0f;
  }
  // A long pause (a dialog, a debugger) counts as one frame, not as a jump in the picture.
  const float elapsed = elapsed_ms > 10000 ? 16.666f : static_cast<float>(elapsed_ms);
  for (int i = 0; i < kPlayerSlots; ++i) {
    if (p.slots[static_cast<std::size_t>(i)]) p.pending[static_cast<std::size_t>(i)] = elapsed;
  }
}

// 1 as soon as any player answers 1 to query 255 or to timeline query 246 with an empty name; 0
// when none does or no table exists.
int poll_players(Graphics& g) {
  if (!g.players) return 0;
  for (Layer* l : g.players->slots) {
    if (!l || !l->gpu.player) continue;
    if (ask<tr_emote_player_query>(g, 255, l->gpu.player)) return 1;
    if (ask<tr_emote_timeline_query>(g, 246, l->gpu.player, "")) return 1;
  }
  return 0;
}

void draw_player_sprite(Graphics& g, Layer& l) {
  if (!l.gpu.player || !g.players) return;
  void* p = l.gpu.player;
  // The colour is sent shifted up one byte with 255 in the low byte, e.g. 0x102030 becomes
  // 0x102030FF.
  if (l.gpu.background != 0x808080)
    call<tr_emote_player_colour>(g, 226, p, static_cast<std::uint32_t>(l.gpu.background) * 256u + 255u, std::uint32_t{0},
                                 std::uint32_t{0});
  // The single tile of an animation sprite has the GPU frame's size.
  const std::int32_t w = std::max(g.gpu.frame.width, 1), h = std::max(g.gpu.frame.height, 1);
  auto* tiles = static_cast<gpu::TileSet*>(l.gpu.tiles);
  // The tile set is rebuilt when missing or not a single tile of the frame's size; an old one is
  // released first.
  if (!tiles || tiles->columns() != 1 || tiles->rows() != 1 || tiles->image_width != w || tiles->image_height != h) {
    if (tiles) gpu::release_gpu_sprite(l);
    tiles = new gpu::TileSet;
    tiles->image_width = w;
    tiles->image_height = h;
    tiles->widths = {w};
    tiles->heights = {h};
    tiles->tiles.resize(1);
    tiles->tiles[0].allocate(w, h);
    l.gpu.tiles = tiles;
  }
  gpu::Texture& t = tiles->tiles[0];
  std::fill(t.texels.begin(), t.texels.end(), 0x00808080u);

  // Offsets are halved and divided by 100 (P = 400 gives -2.0). Zoom is in 10000ths (10000 gives
  // 1.0). The angle is in hundredths of a degree, negated into radians (9000 gives about -1.571).
  const float P = static_cast<float>(l.gpu.offset_p), Q = static_cast<float>(l.gpu.offset_q);
  call<tr_emote_player_offset>(g, 220, p, -P / 200.0f, Q / 200.0f, 0.0f, 0.0f);
  call<tr_emote_player_real3>(g, 222, p, static_cast<float>(l.gpu.zoom_x) / 10000.0f, 0.0f, 0.0f);
  call<tr_emote_player_real3>(g, 224, p, -l.gpu.angles[2] * 3.14159265f / 180.0f / 100.0f, 0.0f, 0.0f);

  tr_emote_target target{};
  target.texels = t.texels.data();
  target.width = w;
  target.height = h;
  target.view_width = w;
  target.view_height = h;
  // The origin is the layer position in hundredths less half the offset: x100 = 12345 with P = 400
  // gives 121.45.
  target.origin_x = static_cast<float>(l.x100) / 100.0f - P / 200.0f;
  target.origin_y = static_cast<float>(l.y100) / 100.0f - Q / 200.0f;

  // Pending time is sent before drawing and zeroed, so feed_player_time does not send it a second
  // time.
  const int slot = player_slot(g, l);
  if (slot >= 0) {
    float& pending = g.players->pending[static_cast<std::size_t>(slot)];
    if (pending != 0.0f) call<tr_emote_player_real>(g, 254, p, pending * kFramesPerMs);
    pending = 0.0f;
  }
  // The driver must exist before the target is set, and ordinal 256 is called only after the
  // target is set.
  ensure_driver(g);
  call<tr_emote_set_target>(g, 121, g.players->driver, &target);
  call<tr_emote_player_op>(g, 256, p);
}

// Empty when the player is null or any of the three routines is missing. A null name is kept as an
// empty name and still queried.
std::string player_variables(Graphics& g, void* player) {
  std::string out;
  auto count = routine<tr_emote_variable_count>(g, 228);
  auto name_of = routine<tr_emote_variable_name>(g, 229);
  auto value_of = routine<tr_emote_get_variable>(g, 234);
  if (!player || !count || !name_of || !value_of) return out;
  const std::uint32_t n = count(player);
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* name = name_of(player, i);
    const std::string kept = name ? name : "";
    const float v = value_of(player, kept.c_str());
    // In single precision, as the driver's reals are: 1.234f x 1000 is 1234 exactly, where
    // the double product (1233.99996...) would lose the last thousandth.
    const double thousandths = std::trunc(static_cast<double>(v * 1000.0f));
    // NaN, infinite or out-of-range products store 0 instead of overflowing the integer cast.
    const i64 value = std::isfinite(thousandths) && std::fabs(thousandths) < 9.0e18 ? static_cast<i64>(thousandths) : 0;
    append_variable(out, kept, value);
  }
  return out;
}

// Values are in thousandths: 1234 is sent as 1.234.
void apply_variables_text(Graphics& g, void* player, std::string_view text, float frames) {
  parse_variables_text(text, [&](std::string_view name, i64 value) {
    const std::string n(name);
    call<tr_emote_set_variable>(g, 233, player, n.c_str(), static_cast<float>(value) / 1000.0f, frames, std::uint32_t{0});
  });
}

// Saves each player's variables and drops timeline names that are no longer playing. It then
// releases every player and the driver while keeping the animation fields, so restore_player_state
// can replay them on new players.
void capture_player_state(Graphics& g) {
  if (!g.players) return;
  each_player(g, [&](Layer& l) {
    l.animation.captured = player_variables(g, l.gpu.player);
    l.animation.has_captured = true;
    for (std::string* name : {&l.animation.main_timeline, &l.animation.blended_timeline}) {
      if (!name->empty() && !ask<tr_emote_timeline_query>(g, 246, l.gpu.player, utf8(*name).c_str())) name->clear();
    }
  });
  for (Layer* l : g.players->slots) {
    if (!l) continue;
    // release_player clears the timelines, so the fields are copied first and put back afterwards.
    const AnimationFields kept = l->animation;
    release_player(g, *l);
    l->animation = kept;
  }
  call<tr_emote_release_driver>(g, 102, g.players->driver);
  g.players->driver = nullptr;
}

// Settings and flag are sent every time. Captured variables and timelines are applied once and
// then cleared. The blended timeline comes back at its stored ratio with 0 frames, with no
// fade-in.
void restore_player_state(Graphics& g, Layer& l) {
  if (!l.gpu.player) return;
  for (int which = 0; which < 3; ++which) send_setting(g, l, which);
  send_flag(g, l);
  if (!l.animation.has_captured) return;
  apply_variables_text(g, l.gpu.player, l.animation.captured, 0.0f);
  l.animation.captured.clear();
  l.animation.has_captured = false;
  if (!l.animation.main_timeline.empty()) {
    const std::string name = l.animation.main_timeline;
    // The name is cleared first so main_play does not try to stop the timeline it is about to
    // replay.
    l.animation.main_timeline.clear();
    main_play(g, l, name);
  }
  if (!l.animation.blended_timeline.empty()) {
    const std::string n = utf8(l.animation.blended_timeline);
    call<tr_emote_timeline_fade>(g, 251, l.gpu.player, n.c_str(), 0.0f, std::uint32_t{0});
    call<tr_emote_timeline_play>(g, 245, l.gpu.player, n.c_str(), std::int32_t{3});
    call<tr_emote_timeline_blend>(g, 248, l.gpu.player, n.c_str(), 0.0f, 0.0f, 0.0f, std::uint8_t{0});
    call<tr_emote_timeline_blend>(g, 248, l.gpu.player, n.c_str(), l.animation.blend_ratio, 0.0f, 0.0f, std::uint8_t{0});
  }
}

// Unlike capture, the animation fields are cleared before release, so nothing survives for a later
// restore.
void release_all_players(Graphics& g) {
  if (!g.players) return;
  for (Layer* l : g.players->slots) {
    if (!l) continue;
    l->animation = AnimationFields{};
    release_player(g, *l);
  }
  call<tr_emote_release_driver>(g, 102, g.players->driver);
  g.players->driver = nullptr;
}

// One static table binds both commands to their handlers.
std::span<const script::CommandBinding> emote_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdEmote, &emote_command},
      {script::kCmdEmoteInfo, &emoteinfo_command},
  };
  return kBindings;
}

}  // namespace tr::graphics
