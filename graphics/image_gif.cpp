// GIF files: our own block parser and variable-length LZW decoder. Every image of the
// file is decoded and kept (as palette indices with its palette); the first one is drawn
// onto the logical screen.
//
// Damaged data is handled the way viewers do: a file that ends early, or an LZW stream
// with an impossible code, keeps what was decoded up to there. Only a block byte that is
// neither an image, an extension nor the trailer makes the file fail.

#include <algorithm>
#include <cstring>

#include "graphics/image_decoders.h"

namespace tr::graphics {

std::int32_t GifFrame::image_row(std::int32_t n) const {
  if (!interlaced) return n;
  // Passes: rows 0, 8, 16...; 4, 12...; 2, 6, 10...; 1, 3, 5...
  const std::int32_t h = height;
  const std::int32_t pass1 = (h + 7) / 8;
  if (n < pass1) return n * 8;
  n -= pass1;
  const std::int32_t pass2 = (h + 3) / 8;
  if (n < pass2) return 4 + n * 8;
  n -= pass2;
  const std::int32_t pass3 = (h + 1) / 4;
  if (n < pass3) return 2 + n * 4;
  n -= pass3;
  return 1 + n * 2;
}

void draw_gif_frame(const GifFrame& frame, PixelBuffer& dst) {
  if (dst.empty() || frame.width <= 0) return;
  std::uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = frame.palette[i] | 0xFF000000u;
  if (frame.transparent) colours[frame.transparent_index] &= 0x00FFFFFFu;

  const std::size_t w = static_cast<std::size_t>(frame.width);
  const std::size_t rows = frame.indices.size() / w + (frame.indices.size() % w ? 1 : 0);
  // Columns of the image that fall inside the buffer.
  const std::int64_t x0 = std::max<std::int64_t>(0, -std::int64_t{frame.left});
  const std::int64_t x1 = std::min<std::int64_t>(frame.width, std::int64_t{dst.width} - frame.left);
  if (x0 >= x1) return;
  for (std::size_t n = 0; n < rows; ++n) {
    const std::int64_t y = std::int64_t{frame.top} + frame.image_row(static_cast<std::int32_t>(n));
    if (y < 0 || y >= dst.height) continue;
    const std::uint8_t* src = frame.indices.data() + n * w;
    const std::int64_t end = std::min<std::int64_t>(x1, static_cast<std::int64_t>(frame.indices.size() - n * w));
    std::uint8_t* out = dst.row(static_cast<std::int32_t>(y)) + (frame.left + x0) * 4;
    for (std::int64_t x = x0; x < end; ++x, out += 4) std::memcpy(out, &colours[src[x]], 4);
  }
}

namespace detail {

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  bool has(std::size_t n) const { return b_.size() - pos_ >= n; }
  std::uint8_t byte() { return b_[pos_++]; }
  std::uint16_t word() {
    const std::uint16_t v = le16(b_.data() + pos_);
    pos_ += 2;
    return v;
  }
  const std::uint8_t* here() const { return b_.data() + pos_; }
  void skip(std::size_t n) { pos_ += n; }
  bool at_end() const { return pos_ >= b_.size(); }

  /// Next data sub-block (length byte + data); empty at the terminator or the file's end.
  std::span<const std::uint8_t> sub_block() {
    if (!has(1)) return {};
    const std::size_t n = byte();
    if (n == 0) return {};
    const std::size_t take = std::min(n, b_.size() - pos_);
    std::span<const std::uint8_t> s(here(), take);
    pos_ += take;
    return s;
  }
  void skip_sub_blocks() {
    while (!sub_block().empty()) {
    }
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Reads `count` palette entries of 3 bytes (R, G, B); entries past the file's end stay black.
void read_palette(Reader& r, std::size_t count, std::array<std::uint32_t, 256>& palette) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!r.has(3)) break;
    const std::uint32_t red = r.byte(), green = r.byte(), blue = r.byte();
    palette[i] = kBlack | (red << 16) | (green << 8) | blue;
  }
}

// Standard GIF LZW: variable code width from min_size + 1 up to 12 bits, codes up to 4096,
// least significant bit first. Output stops at `limit` indices or at the first bad code.
void decode_lzw(const std::vector<std::uint8_t>& data, int min_size, std::size_t limit, std::vector<std::uint8_t>& out) {
  if (min_size < 1 || min_size > 11 || limit == 0) return;
  constexpr int kCodes = 4096;
  std::uint16_t prefix[kCodes];
  std::uint8_t suffix[kCodes];
  std::uint8_t first[kCodes];
  std::uint16_t length[kCodes];
  const int clear = 1 << min_size;
  const int end_code = clear + 1;
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = static_cast<std::uint8_t>(i);
    length[i] = 1;
  }
  int width = min_size + 1;
  int next = clear + 2;
  int old = -1;
  std::uint32_t bits = 0;
  int bit_count = 0;
  std::size_t pos = 0;

  // Appends the string of `code` to `out`, cut at `limit`. False when the limit was hit.
  auto emit = [&](int code) {
    const std::size_t len = length[code];
    const std::size_t at = out.size();
    const std::size_t room = limit - at;
    const std::size_t keep = std::min(len, room);
    out.resize(at + keep);
    // Walk back from the last byte; bytes beyond the limit are dropped.
    std::size_t i = len;
    int c = code;
    while (i > 0) {
      --i;
      if (i < keep) out[at + i] = suffix[c];
      c = prefix[c];
    }
    return keep == len;
  };

  for (;;) {
    while (bit_count < width) {
      if (pos >= data.size()) return;
      bits |= static_cast<std::uint32_t>(data[pos++]) << bit_count;
      bit_count += 8;
    }
    const int code = static_cast<int>(bits & ((1u << width) - 1));
    bits >>= width;
    bit_count -= width;

    if (code == clear) {
      width = min_size + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    if (code == end_code) return;
    if (old < 0) {
      if (code >= clear) return;  // the first code after a clear must be a root
      if (!emit(code)) return;
      old = code;
      continue;
    }
    int added = -1;
    if (code < next) {
      if (next < kCodes) {
        prefix[next] = static_cast<std::uint16_t>(old);
        suffix[next] = first[code];
        first[next] = first[old];
        length[next] = static_cast<std::uint16_t>(length[old] + 1);
        added = next;
      }
      if (!emit(code)) return;
    } else if (code == next && next < kCodes) {
      // The code being defined right now: the previous string plus its own first byte.
      prefix[next] = static_cast<std::uint16_t>(old);
      suffix[next] = first[old];
      first[next] = first[old];
      length[next] = static_cast<std::uint16_t>(length[old] + 1);
      added = next;
      if (!emit(code)) return;
    } else {
      return;  // a code that cannot exist yet: the stream is damaged
    }
    if (added >= 0) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    old = code;
  }
}

}  // namespace

ImageFailure decode_gif(std::span<const std::uint8_t> bytes, DecodedImage& out) {
  Reader r(bytes);
  if (!r.has(13)) return ImageFailure::Gif;
  r.skip(6);  // "GIF87a" / "GIF89a", not checked
  const std::int32_t screen_w = r.word();
  const std::int32_t screen_h = r.word();
  if (!size_ok(screen_w, screen_h)) return ImageFailure::TooLarge;
  const std::uint8_t packed = r.byte();
  r.skip(2);  // background colour index, aspect ratio
  std::array<std::uint32_t, 256> global{};
  global.fill(kBlack);
  if (packed & 0x80) read_palette(r, std::size_t{2} << (packed & 7), global);

  if (!allocate_image(out, screen_w, screen_h)) return ImageFailure::OutOfMemory;
  auto anim = std::make_shared<GifAnimation>();
  anim->screen_width = screen_w;
  anim->screen_height = screen_h;

  // The graphic control extension applies to the next image.
  struct Control {
    bool present = false;
    std::uint8_t disposal = 0;
    bool transparent = false;
    std::uint8_t index = 0;
    std::uint16_t delay = 0;
  } control;
  bool last_control_transparent = false;
  std::vector<std::uint8_t> lzw_data;

  while (!r.at_end()) {
    const std::uint8_t block = r.byte();
    if (block == ';') break;
    if (block == ',') {
      if (!r.has(9)) break;
      GifFrame frame;
      frame.left = r.word();
      frame.top = r.word();
      frame.width = r.word();
      frame.height = r.word();
      const std::uint8_t image_packed = r.byte();
      frame.interlaced = (image_packed & 0x40) != 0;
      if (image_packed & 0x80) {
        frame.palette.fill(kBlack);
        read_palette(r, std::size_t{2} << (image_packed & 7), frame.palette);
      } else {
        frame.palette = global;
      }
      frame.disposal = control.disposal;
      frame.transparent = control.transparent;
      frame.transparent_index = control.index;
      frame.delay = control.delay;
      control = Control{};
      if (!r.has(1)) break;
      const int min_size = r.byte();
      if (anim->frames.size() >= kMaxGifFrames) {
        r.skip_sub_blocks();
        continue;
      }
      lzw_data.clear();
      for (auto s = r.sub_block(); !s.empty(); s = r.sub_block()) lzw_data.insert(lzw_data.end(), s.begin(), s.end());
      decode_lzw(lzw_data, min_size, static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height),
                 frame.indices);
      anim->frames.push_back(std::move(frame));
      continue;
    }
    if (block == '!') {
      if (!r.has(1)) break;
      const std::uint8_t label = r.byte();
      if (label == 0xF9) {
        // Graphic control: packed (disposal in bits 2..4, transparency in bit 0), delay,
        // transparent index.
        auto s = r.sub_block();
        if (s.size() >= 4) {
          control.present = true;
          control.disposal = static_cast<std::uint8_t>((s[0] >> 2) & 7);
          control.transparent = (s[0] & 1) != 0;
          control.delay = le16(s.data() + 1);
          control.index = s[3];
          last_control_transparent = control.transparent;
        }
        if (!s.empty()) r.skip_sub_blocks();
      } else if (label == 0xFF) {
        // Application extension: an identifier block, then data blocks; a block of the
        // form {1, loop count} carries the loop count.
        auto s = r.sub_block();
        if (!s.empty()) {
          for (s = r.sub_block(); !s.empty(); s = r.sub_block()) {
            if (s.size() >= 3 && s[0] == 1) {
              anim->has_loop_count = true;
              anim->loop_count = le16(s.data() + 1);
            }
          }
        }
      } else {
        r.skip_sub_blocks();  // comment, plain text and unknown extensions
      }
      continue;
    }
    return ImageFailure::Gif;
  }

  if (!anim->frames.empty()) draw_gif_frame(anim->frames.front(), out.pixels);
  out.has_alpha = last_control_transparent;
  out.opaque = false;
  out.gif = std::move(anim);
  return ImageFailure::None;
}

}  // namespace detail
}  // namespace tr::graphics
