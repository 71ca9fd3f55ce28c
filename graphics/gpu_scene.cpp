// The engine side of the software GPU device: start-up with its results and messages,
// the lost-device path, the GPU scene over screen 0's layer tree, GPU sprites of layers,
// the capture into the capture layer set, and the system facts.

#include <algorithm>
#include <cstring>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/emote.h"
#include "graphics/graphics.h"
#include "graphics/gpu.h"
#include "graphics/layer.h"
#include "savedata/settings.h"
#include "platform/thread.h"

namespace tr::graphics::gpu {
namespace {

using sjis::cp932;  // core/sjis.h

// Shows a message box with both texts converted from UTF-8 to code page 932; a null caption stays
// null, while "" is converted like any other caption.
void message(Engine& e, const char* caption_utf8, std::string_view text_utf8) {
  // The converted caption lives in this local so that its c_str() stays valid during the call
  // below.
  const std::string caption = caption_utf8 ? cp932(caption_utf8) : std::string();
  errors_of(e).show_message_box(caption_utf8 ? caption.c_str() : nullptr, cp932(text_utf8));
}

void trace(std::string_view text_utf8) { devsupport::debug_log(text_utf8); }

// Tiles of a GPU sprite live behind the record's opaque pointer.
TileSet* tiles_of(Layer& l) { return static_cast<TileSet*>(l.gpu.tiles); }

// The layer set screen 0 shows: the one the desktop side linked, else "W0".
LayerNode* screen0_set(Graphics& g) { return g.screens[0].root ? g.screens[0].root : g.w0(); }

// Depth-first, pre-order walk: each node is passed to f before a group's children are walked; a
// null set visits nothing.
template <class F>
void walk(LayerNode* set, F&& f) {
  if (!set) return;
  for (LayerNode* c = set->first(); c; c = c->next_node()) {
    f(c);
    if (c->is_group) walk(c, f);
  }
}

// Shown by start_direct3d when the profile's pixel-shader major version is below 2, after which
// start-up returns 1.
const char* const kShaderMessage =
    "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\n"
    "ビデオカードが推奨スペック(※DirectX9.0 に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n"
    "満たしていない可能性があります。\r\n\r\n"
    "[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n"
    "起動し直していただければ動作いたします。";

// A layer's tiles, or tiles cut for this draw from its pixels when it is no sprite.
const TileSet* tiles_for(Engine& e, std::string_view name, TileSet& scratch) {
  // Null for an empty name, no graphics state, an unresolvable path, a node without a record, or a
  // non-sprite without pixels; a sprite's own tiles are returned as they are.
  if (name.empty() || !graphics_of(e)) return nullptr;
  std::string path;
  if (resolve_layer_path(*graphics_of(e), name, path) == LayerKind::Error) return nullptr;
  LayerNode* n = find_layer(*graphics_of(e), path, 0);
  if (!n || !n->layer) return nullptr;
  if (const TileSet* t = sprite_tiles(*n->layer)) return t;
  if (n->layer->pixels.empty()) return nullptr;
  // A non-sprite is cut again on every call, with fixed 512 x 256 limits, into the caller's
  // scratch set, so the result holds only until the next cut into that scratch; a layer without
  // alpha is cut as opaque.
  const Device& d = device(e);
  if (cut_tiles(scratch, n->layer->pixels, n->layer->has_alpha == 0, d.profile.max_texture_width,
                d.profile.max_texture_height, settings_of(e).tile_max_width, settings_of(e).tile_max_height, 512, 256) != 0)
    return nullptr;
  return &scratch;
}

}  // namespace

// Needs the graphics state to exist, since graphics_of is dereferenced without a check.
Device& device(Engine& engine) { return graphics_of(engine)->gpu; }

const TileSet* sprite_tiles(const Layer& layer) { return static_cast<const TileSet*>(layer.gpu.tiles); }

void release_gpu_sprite(Layer& layer) {
  // Deleting a null pointer does nothing, so this may run on any layer; clearing the pointer keeps
  // a second call from deleting twice.
  delete tiles_of(layer);
  layer.gpu.tiles = nullptr;
}

// Returns 0 on success, 1 for the failures start_gpu turns into a CPU fallback, and -1 for the
// render or capture texture, which start_gpu turns into a quit; ready is cleared first, so every
// failing return leaves the device unusable.
int start_direct3d(Engine& e) {
  Device& d = device(e);
  d.ready = false;
  // The adapter of the monitor that holds the main window's centre; from now on the
  // desktop size of the system facts is that monitor's.
  Graphics& g = *graphics_of(e);
  const platform::WindowId w = g.main_window ? g.main_window() : platform::kNoWindow;
  // No main window, or a negative display index from the backend, gives adapter 0.
  d.adapter = w != platform::kNoWindow ? std::max(0, backend_of(e)->window_display(w)) : 0;
  const platform::Rect monitor = backend_of(e)->display_bounds(d.adapter);
  if (monitor.width() > 0 && monitor.height() > 0) {
    g.facts.desktop_width = monitor.width();
    g.facts.desktop_height = monitor.height();
  }
  if (d.profile.object_fails) {
    message(e, nullptr, "[DX]オブジェクトを生成できませんでした。");
    return 1;
  }
  // Device creation with its three vertex-processing levels (the first may be skipped).
  if (d.profile.device_fails) {
    // Only the first of the three logged levels depends on the setting; the error text is shown
    // without a caption.
    if (!settings_of(e).skip_hardware_vertex) trace("[DX]ハードウェアの理想の状態で初期化できませんでした。");
    trace("[DX]ハードウェアの２番目に理想の状態で初期化できませんでした。");
    trace("[DX]頂点処理ソフトウェアエミュレーションに失敗しました。");
    const std::string text = cp932("[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。");
    errors_of(e).show_message_box(nullptr, text);
    return 1;
  }
  trace(settings_of(e).skip_hardware_vertex ? "[DX]ハードウェアの２番目に理想の状態で初期化成功しました。"
                                        : "[DX]ハードウェアの理想の状態で初期化成功しました。");
  if (d.profile.back_buffer_fails) {
    message(e, "エラー", "バックバッファサーフェス取得に失敗しました。");
    return 1;
  }
  if (d.profile.offscreen_fails) {
    message(e, "エラー", "オフスクリーンサーフェスを生成できませんでした。");
    return 1;
  }
  if (d.profile.pixel_shader_major < 2) {
    message(e, "環境チェック", kShaderMessage);
    return 1;
  }
  // The back buffer has the main screen's logical size.
  std::int32_t s0_width = 0, s0_height = 0;
  if (g.screen0_logical_size) g.screen0_logical_size(s0_width, s0_height);
  // Each axis falls back on its own: a logical size of 0 x 720 with an 800 x 600 frame gives an
  // 800 x 720 back buffer.
  const std::int32_t bw = s0_width > 0 ? s0_width : graphics_of(e)->frame_width;
  const std::int32_t bh = s0_height > 0 ? s0_height : graphics_of(e)->frame_height;
  if (d.profile.render_target_fails) {
    message(e, nullptr, "Render テクスチャを生成できませんでした。");
    return -1;
  }
  if (d.profile.capture_target_fails) {
    message(e, nullptr, "GetSS テクスチャを生成できませんでした。");
    return -1;
  }
  // Both targets get at least 1 x 1 texels even when the sizes are zero or negative.
  d.frame.allocate(std::max(bw, 1), std::max(bh, 1));
  d.capture.allocate(std::max(bw, 1), std::max(bh, 1));
  // The white and black textures: a failure is shown, and drawing goes on without them.
  auto solid = [&](Texture& t, bool fails, const char* failure, std::uint32_t colour) {
    if (fails) {
      message(e, nullptr, failure);
      t = Texture{};
    } else {
      t.allocate(1, 1);
      t.texels[0] = colour;
    }
  };
  solid(d.white, d.profile.white_texture_fails, "WHITETEXBUF ERROR.", 0xFFFFFFFFu);
  solid(d.black, d.profile.black_texture_fails, "BLACKTEXBUF ERROR.", 0xFF000000u);
  // Only reported; start-up continues with the shader steps.
  if (d.profile.vertex_declaration_fails) message(e, "", "CreateVertexDeclaration エラー.");
  if (d.profile.effect_fails) {
    message(e, nullptr, "[エラー] Shader Init Error.");
    return 1;
  }
  if (d.profile.technique_missing) {
    message(e, nullptr, "指定されたテクニック名が見つかりませんでした。");
    return 1;
  }
  if (d.profile.technique_set_fails) {
    message(e, nullptr, "指定されたテクニックが設定できませんでした。");
    return 1;
  }
  // Reached only when every required step passed; starts counts successes, restarts from
  // check_device included.
  d.ready = true;
  d.lost = false;
  ++d.starts;
  return 0;
}

// Sprite tiles are freed only with the second GPU switch on and only under screen 0's set; layers
// keep their pixels and gpu.kind, which check_device relies on to rebuild them.
void release_direct3d(Engine& e) {
  Device& d = device(e);
  if (settings_of(e).second_gpu_switch && graphics_of(e)) {
    walk(screen0_set(*graphics_of(e)), [](LayerNode* n) {
      if (n->layer) release_gpu_sprite(*n->layer);
    });
  }
  d.frame = Texture{};
  d.capture = Texture{};
  d.white = Texture{};
  d.black = Texture{};
  d.ready = false;
}

namespace {

// Switches GPU drawing off in settings and in the graphics state; direct3d_level becomes 1 here,
// where start_gpu's fallback sets 0.
void fall_back_to_cpu(Engine& e) {
  settings_of(e).gpu_drawing = 0;
  settings_of(e).second_gpu_switch = 0;
  settings_of(e).direct3d_level = 1;
  settings_of(e).presentation_switch = 1;
  if (graphics_of(e)) graphics_of(e)->second_gpu_switch = false;
}

}  // namespace

// Returns whether the device can draw; a restart happens only when the device is lost, or a reset
// was requested while GPU drawing is off, and only with the second GPU switch on.
bool check_device(Engine& e) {
  Device& d = device(e);
  const bool reset = d.lost || (graphics_of(e)->gpu_reset_requested && !settings_of(e).gpu_drawing);
  // The request is cleared whether or not a restart follows.
  graphics_of(e)->gpu_reset_requested = 0;
  if (!reset || !settings_of(e).second_gpu_switch) return d.ready;
  trace("-------------------- Direct3D 再初期化します.");
  // Sprites keep their layers' pixels; only the device side is dropped and rebuilt.
  std::vector<Layer*> sprites;
  if (graphics_of(e)) {
    walk(screen0_set(*graphics_of(e)), [&](LayerNode* n) {
      // Only kind-1 sprites with tiles are collected, so animation sprites (kind 2) are not
      // rebuilt here.
      if (n->layer && n->layer->gpu.kind == 1 && n->layer->gpu.tiles) sprites.push_back(n->layer);
    });
  }
  std::vector<std::pair<std::int64_t, std::pair<std::int32_t, std::int32_t>>> limits;
  // Group and limits must be read now, because release_direct3d below deletes the tile sets
  // holding them; limits[i] belongs to sprites[i].
  for (Layer* l : sprites) limits.push_back({tiles_of(*l)->group, {tiles_of(*l)->max_width, tiles_of(*l)->max_height}});
  release_direct3d(e);
  if (start_direct3d(e) != 0) {
    fall_back_to_cpu(e);
    message(e, nullptr, "GPU描画が出来ませんでした。CPU描画に移行します。");
    return false;
  }
  // Results are not checked, so a layer whose re-cut fails is left without tiles.
  for (std::size_t i = 0; i < sprites.size(); ++i)
    make_gpu_sprite(e, *sprites[i], limits[i].first, limits[i].second.first, limits[i].second.second);
  if (graphics_of(e)) graphics_of(e)->gpu_redraw = true;
  trace("-------------------- Direct3D 再初期化しました.");
  return true;
}

// Earlier tiles are released first, so on any failure the layer has no sprite; returns 0, or -1
// for empty pixels or a tile overflow.
int make_gpu_sprite(Engine& e, Layer& layer, std::int64_t group, std::int32_t max_w, std::int32_t max_h) {
  release_gpu_sprite(layer);
  if (layer.pixels.empty()) return -1;
  auto* t = new TileSet;
  Device& d = device(e);
  std::int32_t rows_left = 0;
  // Results 1 and 2 are the two overflow errors below; rows_left is filled for the second one's
  // message.
  const int r = cut_tiles(*t, layer.pixels, layer.has_alpha == 0, d.profile.max_texture_width, d.profile.max_texture_height,
                          settings_of(e).tile_max_width, settings_of(e).tile_max_height, max_w, max_h, &rows_left);
  if (r == 1) {
    delete t;
    message(e, nullptr, "TXNUM Overflow Error.");
    return -1;
  }
  if (r == 2) {
    delete t;
    errors_of(e).message_box(nullptr, "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", std::int64_t{layer.width},
                         std::int64_t{layer.height}, std::int64_t{rows_left});
    return -1;
  }
  t->group = group;
  t->max_width = max_w;
  t->max_height = max_h;
  // Group and limits stay with the tiles so that check_device can cut them again with the same
  // values.
  layer.gpu.tiles = t;
  layer.gpu.kind = 1;
  return 0;
}

// Needs the layer to match the frame exactly: a 640 x 480 layer against an 800 x 600 frame is
// reported and gets -1. The frame is copied into the capture texture, then into the layer row by
// row at 4 bytes per pixel.
int capture_gpu_frame(Engine& e, Layer& layer) {
  Device& d = device(e);
  if (layer.width != d.frame.width || layer.height != d.frame.height || layer.pixels.empty()) {
    errors_of(e).message_box(nullptr, cp932("転送先バッファとオフスクリーンバッファのサイズが異なります。\r\n(%d, %d) --- (%d, %d)"),
                         std::int64_t{layer.width}, std::int64_t{layer.height}, std::int64_t{d.frame.width},
                         std::int64_t{d.frame.height});
    return -1;
  }
  d.capture.texels = d.frame.texels;
  for (std::int32_t y = 0; y < layer.height; ++y) {
    // Source rows are capture.width texels apart; each destination row comes from row(y), so the
    // layer's own row layout is kept.
    std::memcpy(layer.pixels.row(y), d.capture.texels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.capture.width),
                static_cast<std::size_t>(layer.width) * 4);
  }
  return 0;
}

int start_gpu(Engine& e) {
  Device& d = device(e);
  // 2 marks start-up as not yet run; every later call returns the stored result without starting
  // again.
  if (d.startup_result != 2) return d.startup_result;
  d.startup_result = 0;
  if (!settings_of(e).gpu_drawing && !settings_of(e).second_gpu_switch) return 0;
  const int r = start_direct3d(e);
  if (r == 0) return 0;
  // A result of 1 becomes a CPU fallback with a stored result of 0; any other failure stores -1,
  // sets the quit flag and returns -1.
  d.startup_result = r == 1 ? 0 : -1;
  settings_of(e).direct3d_level = 0;
  settings_of(e).presentation_switch = 1;
  settings_of(e).gpu_drawing = 0;
  settings_of(e).second_gpu_switch = 0;
  if (graphics_of(e)) graphics_of(e)->second_gpu_switch = false;
  if (r == 1) {
    trace("GPU描画が出来ませんでした。CPU描画に移行します。");
    message(e, nullptr, "GPU描画が出来ませんでした。CPU描画に移行します。");
    return 0;
  }
  quit_flag(e) = 1;
  return -1;
}

// Each hook captures the engine's address, so the engine must outlive these hooks; without a
// graphics state nothing is installed.
void install_gpu_hooks(Engine& e) {
  if (!graphics_of(e)) return;
  Graphics& g = *graphics_of(e);
  Engine* ep = &e;
  g.draw_gpu_scene = [ep] { draw_gpu_scene(*ep); };
  g.release_gpu_sprite = [](Layer& l) { release_gpu_sprite(l); };
  g.make_gpu_sprite = [ep](Layer& l) {
    // Layers become sprites only while the second GPU switch is on, always with 512 x 256 limits
    // and the layer's own texture group.
    if (settings_of(*ep).second_gpu_switch) make_gpu_sprite(*ep, l, l.gpu.texture_group, 512, 256);
  };
  g.set_capture_layer = [ep](LayerNode* n) { set_capture_layer(*ep, n); };
  // Forgetting a deleted capture node keeps draw_gpu_scene from reaching a freed node.
  g.node_deleted.push_back([ep](LayerNode* n) {
    if (capture_layer(*ep) == n) set_capture_layer(*ep, nullptr);
  });
}

void set_capture_layer(Engine& e, LayerNode* node) { graphics_of(e)->capture_layer = node; }
LayerNode* capture_layer(Engine& e) { return graphics_of(e)->capture_layer; }

// Runs only with the second GPU switch on and either a capture layer or GPU drawing; the frame is
// cleared to zero texels, screen 0's sprites are drawn in walk order, and the frame is then copied
// to the capture layer.
void draw_gpu_scene(Engine& e) {
  if (!settings_of(e).second_gpu_switch || !graphics_of(e)) return;
  Device& d = device(e);
  LayerNode* cap = graphics_of(e)->capture_layer;
  if (!cap && !settings_of(e).gpu_drawing) return;
  if (!check_device(e) || !d.ready) return;
  std::fill(d.frame.texels.begin(), d.frame.texels.end(), 0u);
  LayerNode* root = screen0_set(*graphics_of(e));
  // One scratch set per role, reused from layer to layer: draw_sprite uses the tiles before the
  // next layer cuts into the same set.
  TileSet rule_scratch, second_scratch;
  walk(root, [&](LayerNode* n) {
    Layer* l = n->layer;
    // Skipping a layer skips only its own draw; walk still visits a group's children.
    if (!l || l->gpu.kind == 0 || l->visible == 0 || l->pixels.empty()) return;
    // An animation sprite's player first renders into the sprite's texture.
    if (l->gpu.kind == 2) draw_player_sprite(*graphics_of(e), *l);
    const TileSet* t = sprite_tiles(*l);
    if (!t) return;
    SpriteDraw s;
    s.tiles = t;
    if (l->gpu.kind == 2) {
      // An animation sprite is placed by its driver: at (0, 0), 100 %, unrotated.
    } else {
      // Position is kept in hundredths, zoom in ten-thousandths and angles in hundredths of a
      // degree: x100 = 12050 gives 120.5, zoom 15000 gives 1.5, an angle of 4500 gives 45.
      s.x = static_cast<double>(l->x100) / 100.0;
      s.y = static_cast<double>(l->y100) / 100.0;
      s.zoom_x = static_cast<double>(l->gpu.zoom_x) / 10000.0;
      s.zoom_y = static_cast<double>(l->gpu.zoom_y) / 10000.0;
      for (int i = 0; i < 3; ++i) s.degrees[static_cast<std::size_t>(i)] = l->gpu.angles[static_cast<std::size_t>(i)] / 100.0;
      s.center_x = static_cast<double>(l->gpu.center_x) / 100.0;
      s.center_y = static_cast<double>(l->gpu.center_y) / 100.0;
    }
    s.alpha = l->alpha;
    s.blend_mode = l->blend_mode;
    // The rule needs a name and a sharpness of at least 1; if the name does not resolve, s.rule
    // stays null and the second texture may be used instead.
    if (!l->rule_layer_name.empty() && l->rule_sharpness >= 1) {
      s.rule = tiles_for(e, l->rule_layer_name, rule_scratch);
      s.rule_progress = l->rule_progress;
      s.rule_sharpness = l->rule_sharpness;
    }
    if (!s.rule && !l->gpu.second_texture.empty()) {
      s.second = tiles_for(e, l->gpu.second_texture, second_scratch);
      // Clamped to 0..256: 300 becomes 256, -10 becomes 0.
      s.crossfade = static_cast<std::int32_t>(std::clamp<std::int64_t>(l->gpu.crossfade, 0, 256));
    }
    draw_sprite(d.frame, s);
  });
  // The layer is marked changed only when the copy succeeded, so a size mismatch leaves it
  // unmarked.
  if (cap && cap->layer && capture_gpu_frame(e, *cap->layer) == 0) mark_changed(cap);
}

SystemFacts gather_system_facts(Engine& e) {
  SystemFacts f;
  // This engine reports what the Windows table calls an unknown newer system.
  f.version_code = version_code_for_build(0);
  // Clamped to 1..127 so that the count fits the signed 8-bit field.
  f.processors = static_cast<std::int8_t>(std::clamp(platform::processor_count(), 1, 127));
  if (backend_of(e)) {
    const platform::Rect r = backend_of(e)->display_bounds(0);
    f.desktop_width = r.width();
    f.desktop_height = r.height();
    f.bits_per_pixel = backend_of(e)->display_bits_per_pixel(0);
    // A rate below 60 (0 and 1 mean "the hardware's default") is kept as -1.
    const int rate = backend_of(e)->display_refresh_rate(0);
    // The unsigned cast turns 0..59 into -1; a negative rate is not below 60 after the cast and is
    // stored as it is.
    f.refresh_rate = static_cast<std::uint32_t>(rate) < 60 ? -1 : rate;
  }
  return f;
}

}  // namespace tr::graphics::gpu
