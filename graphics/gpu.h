#pragma once
// The software GPU device: what the engine's drawing code expects of a Direct3D 9 device,
// done on the CPU. It holds textures (BGRA texels), the GPU-frame render target and the
// capture target, draws GPU sprites as textured quads (tiles, zoom, three rotation
// angles about a centre, bilinear sampling with clamped addressing), blends them with the
// blend states of the GPU path, and runs the two effect passes that sprites use: pass 0
// (cross-fade with a second texture) and pass 1 (rule transition). The start-up results,
// the lost-device path and the system facts follow the engine's Direct3D code.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/pixel_buffer.h"

namespace tr {
class Engine;
}

namespace tr::graphics {
struct Layer;
struct LayerNode;
}

namespace tr::graphics::gpu {

// ---- Textures ----

/// A texture: width x height texels, each a 32-bit BGRA value (B in the low byte).
struct Texture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> texels;
  void allocate(std::int32_t w, std::int32_t h) {
    width = w;
    height = h;
    texels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0u);
  }
  std::uint32_t at(std::int32_t x, std::int32_t y) const {
    return texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

/// Bilinear sample with clamped addressing. (u, v) in texels, 8 bits of sub-texel
/// precision, texel centres at .5 (the Direct3D convention): u = 0.5 hits texel 0 exactly.
std::uint32_t sample_bilinear(const Texture& t, double u, double v);

// ---- Tiling ----

/// The tiling rule along one axis: from the left (top), each tile is the smallest power of
/// two from 16 to 8192 at or above the remaining length, limited by every non-zero limit
/// given; the remaining length shrinks by the tile until nothing remains. Returns the
/// tile lengths (texture sizes; the last tile may reach beyond the image).
std::vector<std::int32_t> tile_lengths(std::int32_t length, std::initializer_list<std::int32_t> limits);

/// The tiles of one GPU sprite: `columns` x `rows` textures, row-major.
struct TileSet {
  std::int32_t image_width = 0, image_height = 0;
  std::vector<std::int32_t> widths, heights;  // texture sizes of the columns and rows
  std::vector<Texture> tiles;                 // rows * columns, row-major
  std::int64_t group = 0;                     // texture group and limits given at creation
  std::int32_t max_width = 0, max_height = 0;
  std::int32_t columns() const { return static_cast<std::int32_t>(widths.size()); }
  std::int32_t rows() const { return static_cast<std::int32_t>(heights.size()); }
  const Texture& tile(std::int32_t row, std::int32_t column) const {
    return tiles[static_cast<std::size_t>(row) * widths.size() + static_cast<std::size_t>(column)];
  }
};

/// Cuts `pixels` into tiles (the part of a tile beyond the image is transparent black;
/// `opaque` forces alpha 255 for a layer drawn without its alpha channel). Returns 0, or
/// 1 for more than 32 columns and 2 for more than 32 rows (`rows_left` then says how many
/// rows of the image were left). The limits are the device's maximum texture size, the
/// settings' tile limits and the caller's (0 = no limit).
int cut_tiles(TileSet& out, const PixelBuffer& pixels, bool opaque, std::int32_t device_max_w,
              std::int32_t device_max_h, std::int32_t settings_max_w, std::int32_t settings_max_h,
              std::int32_t caller_max_w, std::int32_t caller_max_h, std::int32_t* rows_left = nullptr);

// ---- Drawing ----

/// Blend states of the GPU path by blend mode (factors as in Direct3D).
enum class BlendState : std::uint8_t {
  Normal,       // 0: source alpha / inverse source alpha, add
  Add,          // 1: source alpha / one, add
  RevSubtract,  // 2: source alpha / one, destination minus source
  Multiply,     // 3: zero / source colour, add
  Screen,       // 5: inverse destination colour / one, add
  Max,          // 6: one / one, maximum
  Min,          // 7: one / one, minimum
  Exclusion,    // 9: inverse destination colour / inverse source colour, add
};
/// The blend state of a blend mode; modes without one of their own draw as Normal.
BlendState blend_state_for(int blend_mode);
/// The quad's diffuse colour: the alpha (clamped to 0..255) in all four channels for
/// modes 0, 1, 2, 3, 5, 6, 7, 9, 98 and 100, else 0xFF000000.
std::uint32_t diffuse_for(int blend_mode, int alpha);

/// Blends one source pixel (already through the texture stage or the effect) onto a
/// destination pixel with a blend state.
std::uint32_t blend_pixel(BlendState state, std::uint32_t src, std::uint32_t dst);

/// What to draw for one sprite.
struct SpriteDraw {
  const TileSet* tiles = nullptr;
  double x = 0, y = 0;                 // X*100/100, Y*100/100
  double zoom_x = 1, zoom_y = 1;       // zoom / 10000
  std::array<double, 3> degrees{};     // angles 1, 2, 3 (yaw, pitch, roll) in degrees
  double center_x = 0, center_y = 0;   // rotation centre in GPU-frame pixels
  std::int32_t alpha = 256;            // 0..256
  std::int32_t blend_mode = 0;
  // Effect pass 1 (rule transition): rule tiles with sharpness >= 1.
  const TileSet* rule = nullptr;
  std::int32_t rule_progress = 256, rule_sharpness = 0;
  // Effect pass 0 (cross-fade): second texture tiles.
  const TileSet* second = nullptr;
  std::int32_t crossfade = 0;          // 0..256
};

/// The corner positions of one tile quad after zoom, the -0.5 pixel offset and the
/// rotation (top-left, top-right, bottom-left, bottom-right). Exposed for tests.
struct Corner {
  double x, y;
};
std::array<Corner, 4> tile_corners(const SpriteDraw& s, double tile_x, double tile_y, double tile_w, double tile_h);

/// Draws a sprite into `target` tile by tile.
void draw_sprite(Texture& target, const SpriteDraw& s);

// ---- The device ----

/// What the device pretends to be; tests change it to reach every start-up result.
struct DeviceProfile {
  bool object_fails = false;            // the Direct3D object cannot be made
  bool device_fails = false;            // no vertex-processing level gives a device
  bool back_buffer_fails = false;
  bool offscreen_fails = false;
  int pixel_shader_major = 2;           // below 2: the environment message and result 1
  bool render_target_fails = false;     // "Render" target
  bool capture_target_fails = false;    // "GetSS" target
  bool white_texture_fails = false;     // shown, not fatal
  bool black_texture_fails = false;     // shown, not fatal
  bool vertex_declaration_fails = false;  // shown, start-up goes on
  bool effect_fails = false;
  bool technique_missing = false;       // "TR_ShaderTest1" not in the effect
  bool technique_set_fails = false;
  std::int32_t max_texture_width = 8192;
  std::int32_t max_texture_height = 8192;
};

class Device {
 public:
  DeviceProfile profile;
  bool ready = false;
  bool lost = false;             // the device asks to be reset (tests set it)
  bool reset_requested = false;  // the window code asks for a reset
  int adapter = 0;
  int starts = 0;                // successful starts (a reset starts again)
  int startup_result = 2;        // what start-up's GPU step gave (2: not run yet)

  Texture frame;    // GPU-frame render target (back-buffer size)
  Texture capture;  // capture texture
  Texture white, black;

  std::int32_t width() const { return frame.width; }
  std::int32_t height() const { return frame.height; }
};

/// `start_direct3d`: 0 ready, 1 no usable GPU (fall back to CPU drawing), -1 fatal.
/// Shows the engine's messages for each failure.
int start_direct3d(Engine& engine);
/// `release_direct3d`: textures of every GPU sprite under screen 0, then the device.
void release_direct3d(Engine& engine);
/// The lost-device check of a GPU scene; returns false when drawing must not go on.
bool check_device(Engine& engine);
/// `draw_gpu_scene`: every visible GPU sprite of screen 0's root set into the GPU frame,
/// then the capture when a capture layer is set.
void draw_gpu_scene(Engine& engine);
/// `make_gpu_sprite`: cuts a layer's pixels into tiles. 0 ok, -1 failure (reported).
int make_gpu_sprite(Engine& engine, Layer& layer, std::int64_t group, std::int32_t max_width,
                    std::int32_t max_height);
/// `release_gpu_sprite`: frees a layer's tiles (a record that dies calls it).
void release_gpu_sprite(Layer& layer);
/// `capture_gpu_frame`: copies the GPU frame into the capture layer's pixels. 0 ok, -1 on
/// a size mismatch (shown).
int capture_gpu_frame(Engine& engine, Layer& layer);
/// The layer set that receives the GPU frame (command 1 argument 13); null: none.
void set_capture_layer(Engine& engine, LayerNode* node);
LayerNode* capture_layer(Engine& engine);
/// The tiles of a layer (null when it is not a GPU sprite).
const TileSet* sprite_tiles(const Layer& layer);

/// The device of an engine.
Device& device(Engine& engine);

/// Start-up's GPU step: when GPU drawing or the second GPU switch is on, starts the
/// device. Result 1 falls back to CPU drawing (level 0, presentation switch on, both GPU
/// switches off) with "GPU描画が出来ませんでした。CPU描画に移行します。" and returns 0;
/// result -1 does the same, sets the quit flag and returns -1. Runs once; a second call
/// returns the first one's result.
int start_gpu(Engine& engine);
/// Connects the graphics hooks (GPU scene, sprites, capture layer) to this device.
void install_gpu_hooks(Engine& engine);

// ---- System facts ----

struct SystemFacts {
  std::uint8_t version_code = 255;  // Windows version code
  std::int8_t processors = 1;
  std::int32_t desktop_width = 0, desktop_height = 0;
  std::int32_t bits_per_pixel = 32;
  std::int32_t refresh_rate = -1;
};
/// The version code of a build number (the table of Windows releases; 255 otherwise).
std::uint8_t version_code_for_build(std::uint32_t build);
/// `gather_system_facts`: fills the facts (this system is an unknown newer one: 255).
SystemFacts gather_system_facts(Engine& engine);
/// The DirectX version kept for scripts: the upper 16 bits of (major*256 + minor)*256 +
/// letter (1..26 for a..z, else 0). This device reports 9.0c, so 9.
std::int32_t directx_version_value(int major, int minor, char letter);

}  // namespace tr::graphics::gpu
