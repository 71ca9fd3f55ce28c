#pragma once
// Frame files: a sequence of JPEG frames in one file, each a colour image optionally
// followed by a greyscale image that gives the frame its alpha channel. Layers show one
// frame at a time (graphics/layer_frames.h); this file holds the format, the decoder that
// writes a frame straight into a pixel buffer, and the writer the frame-file tool uses.
//
// Layout (32-bit little-endian numbers, offsets from the file's start):
//   0   8       tag (not read; the writer puts "TRFRAMES")
//   8   4       frame count N
//   12  4       alpha word: non-zero when every frame has an alpha image; 1 also gives the
//               layer its alpha flag
//   16  12      values A, B, C (free for the author; LAYERFRAMEINFO reports them)
//   28  4       not read
//   32  4N      where each frame's colour image starts
//   32+4N 4N    colour image sizes
//   32+8N 4N    alpha image sizes (0: none)
//   ...         frame data: at each frame's offset its colour image, then its alpha image
// Every image is stored scrambled: byte j of an image (counted from the image's first byte)
// is XORed with `frame_mask(j)`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "graphics/pixel_buffer.h"

namespace tr::graphics {

constexpr std::size_t kFrameHeaderSize = 32;

/// The scramble mask of byte j of an image.
constexpr std::uint8_t frame_mask(std::size_t j) {
  return static_cast<std::uint8_t>((j * 0x9Du + 0x5Bu) ^ (j >> 8) ^ (j >> 16));
}
/// XORs every byte of an image with its mask (scrambling and unscrambling are the same).
void scramble_image(std::uint8_t* image, std::size_t size);

/// A frame file attached to a layer: the header values and the whole file, its images
/// already unscrambled.
struct FrameFile {
  std::int32_t frame_count = 0;
  std::int32_t alpha_word = 0;
  std::int32_t value_a = 0, value_b = 0, value_c = 0;
  std::vector<std::uint8_t> data;

  /// The colour and alpha image of frame i (0 <= i < frame_count), clipped to the file:
  /// an image whose stated range reaches past the end of the file is cut there (it then
  /// fails to decode), one that starts past the end is empty.
  std::span<const std::uint8_t> colour(std::int32_t i) const;
  std::span<const std::uint8_t> alpha(std::int32_t i) const;
  /// Frames that can be shown (the tables of the header all inside the file).
  bool usable() const { return frame_count > 0; }
};

/// Makes the record of a loaded file and unscrambles every image in place. A file too
/// short for its header, or whose frame tables do not fit in it, gives false (nothing is
/// made). A negative frame count counts as 0.
bool open_frame_file(std::vector<std::uint8_t> bytes, FrameFile& out);

/// How decoding one image ended.
enum class FrameDecode {
  Done,      // every row was written
  Failed,    // a JPEG error: rows before it stay written, the rest is not drawn
  Refused,   // `prepare` gave no buffer (a report was made there), nothing written
  Skipped,   // an alpha image that is not greyscale: no pixel changes
};

/// Decodes a colour image into the buffer `prepare(width, height, name)` returns after the
/// header was read (it may reallocate). Rows go to pixel rows top first: three components
/// give B, G, R from R, G, B, one component gives B = G = R = grey; A = 255.
FrameDecode decode_frame_colour(std::span<const std::uint8_t> jpeg,
                                const std::function<PixelBuffer*(std::int32_t w, std::int32_t h)>& prepare);
/// Decodes a greyscale image into the A bytes of `pixels`: sample x of row r replaces the A
/// byte of pixel r * (the image's width) + x, counted through the buffer; samples past the
/// buffer's last pixel are dropped.
FrameDecode decode_frame_alpha(std::span<const std::uint8_t> jpeg, PixelBuffer& pixels);

// ---- Writing (the frame-file tool and tests) ----

/// Encodes B, G, R of `pixels` as a colour JPEG (quality 1..100).
std::vector<std::uint8_t> encode_jpeg_colour(const PixelBuffer& pixels, int quality);
/// Encodes the A bytes of `pixels` as a greyscale JPEG.
std::vector<std::uint8_t> encode_jpeg_alpha(const PixelBuffer& pixels, int quality);

struct FrameImages {
  std::vector<std::uint8_t> colour;  // a JPEG stream
  std::vector<std::uint8_t> alpha;   // a greyscale JPEG stream, or empty
};
struct FrameFileHeader {
  std::int32_t alpha_word = 0;
  std::int32_t value_a = 0, value_b = 0, value_c = 0;
};

/// Builds a frame file from unscrambled JPEG images (the writer scrambles them).
std::vector<std::uint8_t> write_frame_file(std::span<const FrameImages> frames, const FrameFileHeader& header);

}  // namespace tr::graphics
