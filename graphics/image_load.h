#pragma once
// Image file loading: the decoders that turn the bytes of an image file into a pixel
// buffer (B, G, R, A, top row first), and the load by name that finds the file through
// storage, decodes it, reports failures and applies the transparent fill.
//
// Two levels:
//  - `decode_image` works on bytes alone and reports nothing: it returns an
//    `ImageFailure` that says which numbered error or message the failure stands for.
//    Tests and fuzz targets use it directly.
//  - `load_image` is what the layer code calls for a script-given name (LAYER argument
//    33, the image command): it resolves the name with the image extension order, reads
//    the resource, decodes it, reports every failure through the error reporter and, on
//    success, gives every A = 0 pixel the transparent fill colour.
//
// The layer record itself is the layer code's: it takes `ImageLoad::image` (size, pixels,
// has-alpha, GIF frames) and `ImageLoad::source_name`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/pixel_buffer.h"

namespace tr {
class Engine;
}
namespace tr::storage {
class Storage;
}

namespace tr::graphics {

/// Image type codes, decided from the file name's ending (the same codes as the storage
/// layer's resource types; 5 and 6 are sounds).
enum class ImageType : std::uint8_t {
  Unknown = 0,
  Bmp = 1,
  Png = 2,
  Jpeg = 3,
  Gif = 4,
  Psd = 7,
  Tcg = 8,
  Psb = 9,
  Webp = 10,
};

/// Type from the name's ending, ASCII case ignored; Unknown for anything else.
ImageType image_type_of(std::string_view name);

/// Why a decode or load failed. Each value maps to one numbered error or one literal
/// message (see `failure_number` and `failure_message`).
enum class ImageFailure : std::uint8_t {
  None,
  UnknownType,      // 100030, with the file name
  BmpSignature,     // 100070: not "BM" (or too short to hold the headers)
  BmpOffset,        // 100080: pixel-data offset below 11, or pixel data outside the file
  BmpCompressed,    // 100090: a compressed 4- or 8-bit file
  TooLarge,         // 100091, with the file name: width or height above 8192 (or 0)
  BmpTopDown,       // 100092: negative height
  PngReader,        // 100200: libpng could not be set up or failed on the data
  Jpeg,             // 100210: any libjpeg error
  Gif,              // 100215: a block byte that is not an image, extension or trailer
  Psd,              // 100220: ".psd" files are refused
  OutOfMemory,      // 104030, with name, width and height
  FileCheck,        // "File Check Error." (".tcg" or WebP with a bad signature or header)
  Uncompress1,      // "Uncompress Status Error 1."
  Uncompress2,      // "Uncompress Status Error 2."
  WebpUnsupported,  // "WebP の読込に対応していません。"
  AnimationRead,    // "[Load_PSB] Load Error."
  AnimationPlayer,  // "E-mote 読込に失敗しました. = %s" (after the player-creation message)
  Storage,          // the storage layer failed and has reported it
};

/// The error number a failure is reported with; 0 for failures shown as a literal
/// message box (or already reported by storage).
int failure_number(ImageFailure failure);
/// The literal message (UTF-8) of a message-box failure, else null.
const char* failure_message(ImageFailure failure);

/// Literal messages of the loaders, UTF-8 (shown in CP932).
inline constexpr const char* kFileCheckErrorText = "File Check Error.";
inline constexpr const char* kUncompress1Text = "Uncompress Status Error 1.";
inline constexpr const char* kUncompress2Text = "Uncompress Status Error 2.";
inline constexpr const char* kWebpUnsupportedText = "WebP の読込に対応していません。";
inline constexpr const char* kPsbLoadErrorText = "[Load_PSB] Load Error.";
inline constexpr const char* kEmoteLoadFailedText = "E-mote 読込に失敗しました. = %s";
inline constexpr const char* kPlayerExistsText = "EmotePlayerがすでに読み込まれています.";
inline constexpr const char* kPlayerFailedText = "EmotePlayer読み込みに失敗しました.";
inline constexpr const char* kPlayerTableFullText = "EmotePlayer最大読込数をオーバーしました.";

/// Most images a GIF file contributes; later ones are ignored.
inline constexpr std::size_t kMaxGifFrames = 8192;

/// One image of a GIF file, kept as decoded: palette indices and its own palette.
struct GifFrame {
  std::int32_t left = 0, top = 0;       // offset in the logical screen
  std::int32_t width = 0, height = 0;
  bool interlaced = false;              // `indices` rows are in the stream's pass order
  std::uint8_t disposal = 0;            // graphic control: disposal method 0..7
  bool transparent = false;             // graphic control declared a transparent index
  std::uint8_t transparent_index = 0;
  std::uint16_t delay = 0;              // hundredths of a second
  std::array<std::uint32_t, 256> palette{};  // 0xAARRGGBB (A = 255); missing entries black
  /// Decoded indices in stream order. Shorter than width x height when the data ended
  /// early or was damaged: the pixels after it are not drawn.
  std::vector<std::uint8_t> indices;

  /// Image row that the n-th decoded row is (de-interlacing: passes from rows 0, 4, 2, 1
  /// with steps 8, 8, 4, 2).
  std::int32_t image_row(std::int32_t stream_row) const;
};

/// Every image of a GIF file; the first is the one shown.
struct GifAnimation {
  std::int32_t screen_width = 0, screen_height = 0;
  bool has_loop_count = false;          // an application extension carried one
  std::uint16_t loop_count = 0;
  std::vector<GifFrame> frames;
};

/// Places a GIF image onto a buffer the way the first image is shown: image row i goes
/// to row top + i, columns left .. left + width - 1 (clipped to the buffer); each pixel
/// takes its palette colour with A = 255, or A = 0 for the transparent index when the
/// frame declared one. Pixels the image does not cover are not written.
void draw_gif_frame(const GifFrame& frame, PixelBuffer& dst);

/// A decoded image: what the layer record takes.
struct DecodedImage {
  /// The size the layer takes. Set as soon as the file's size passed its checks, so a
  /// failure after that leaves it (the layer keeps its new size, without pixels).
  std::int32_t width = 0, height = 0;
  PixelBuffer pixels;
  bool has_alpha = false;
  /// Every A byte is 255 by construction (JPEG, 24-bit BMP...): the fill pass has
  /// nothing to do. Only an optimisation hint.
  bool opaque = false;
  /// The transparent fill was applied while decoding (DecodeOptions::fill).
  bool filled = false;
  /// GIF files: all images, kept with the layer.
  std::shared_ptr<const GifAnimation> gif;
};

struct DecodeOptions {
  /// Whether the WebP codec is present (absent: WebP images are refused).
  bool webp_available = true;
  /// Decompress the two parts of a ".tcg" file on two threads (the engine does when it
  /// has more than one render worker). The result is the same either way.
  bool parallel = true;
  /// Apply the transparent fill too. Decoders that can do it while each row is still in
  /// the cache do so; the rest get a pass at the end. Off: the pixels are left as decoded.
  bool fill = false;
};

/// Decodes `bytes` as an image of `type` into `out` (its pixel buffer is reused when it
/// already has the size). Reports nothing. ".psb" gives the 2 x 2 placeholder; ".psd" and
/// unknown types fail. The transparent fill is applied only when `options.fill` asks.
ImageFailure decode_image(std::span<const std::uint8_t> bytes, ImageType type, DecodedImage& out,
                          const DecodeOptions& options = {});

/// Overwrites every pixel whose A byte is 0 with kTransparentFill.
void apply_transparent_fill(PixelBuffer& pixels);
/// The same over `count` pixels at `bgra`.
void apply_transparent_fill(std::uint8_t* bgra, std::size_t count);

/// Saturation callback for the pixels the animation driver produces: `saturation` 0..256,
/// 128 leaves the row unchanged, lower values move towards grey, higher ones away from it
/// without leaving 0..255. A is untouched.
void saturate_row(std::uint8_t* bgra, std::size_t pixels, int saturation);

/// Result of asking the animation side for a player.
enum class PlayerCreation { Created, AlreadyHasPlayer, NoPlayer, TableFull };

/// What loading a ".psb" file needs from the animation player side of one layer. The
/// animation code implements it for the layer being loaded; null means no driver.
class AnimationTarget {
 public:
  virtual ~AnimationTarget() = default;
  /// The animation driver was bound at start-up.
  virtual bool driver_loaded() const = 0;
  /// Releases the layer's previous player (if any).
  virtual void release_player() = 0;
  /// The layer becomes a GPU sprite of the animation kind.
  virtual void mark_animation_sprite() = 0;
  /// Registers the file bytes with the driver; its per-pixel callback runs
  /// `saturate_row` with `saturation`.
  virtual void register_file(std::span<const std::uint8_t> bytes, int saturation) = 0;
  /// Creates the layer's player (the player table has 128 slots).
  virtual PlayerCreation create_player(std::span<const std::uint8_t> bytes) = 0;
  virtual void start_player() = 0;
};

struct LoadOptions {
  /// The animation side of the layer; null: no driver, ".psb" gives its placeholder.
  AnimationTarget* animation = nullptr;
  /// The layer's saturation property (command 1 argument 27), for ".psb" files.
  int saturation = 128;
  /// Render worker count: more than one decompresses ".tcg" parts in parallel.
  int render_workers = 2;
};

/// Result of `load_image`.
struct ImageLoad {
  DecodedImage image;
  /// The name the image was loaded from, as the script gave it (empty when the name was
  /// empty or nothing was found): the layer's source file name.
  std::string source_name;
  /// The name finally looked up (lower case, backslashes, with the extension found).
  std::string resolved_name;
  /// The image is an animation placeholder (".psb").
  bool animation = false;
  /// Multimedia time of the successful load (frame pacing reads it); 0 otherwise.
  std::uint32_t load_time = 0;
  /// A file was loaded and `load_time` taken (not for an empty name or a name that found
  /// no file, which give one transparent pixel without loading anything).
  bool timed = false;
};

/// Loads the image a script names. 0 on success (`out.image` holds the picture, with the
/// transparent fill applied; an empty name or a name found under no candidate extension
/// gives one pixel, all bytes 0, no alpha); -1 on failure after the report (storage
/// reports its own failures). `out.image.pixels` can hold the layer's old buffer to be
/// reused.
int load_image(storage::Storage& storage, std::string_view name, ImageLoad& out, const LoadOptions& options = {});
/// The same on the engine's storage.
int load_image(Engine& engine, std::string_view name, ImageLoad& out, const LoadOptions& options = {});

}  // namespace tr::graphics
