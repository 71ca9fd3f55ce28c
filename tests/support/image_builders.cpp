/*
 * Builds image files in memory for the tests: BMP, GIF and .tcg byte layouts are written by hand,
 * and PNG, JPEG and lossless WebP go through libpng, libjpeg and libwebp. The put helpers write
 * little-endian fields at fixed offsets into a buffer that is already sized, and the push helpers
 * append them. make_gif reorders each frame's palette indices into pass order when the frame is
 * interlaced, encodes them with lzw_encode and splits the result into sub-blocks. The spec structs
 * carry sizes, flags and per-pixel callbacks, so a test can set fields such as the GIF trailer or
 * the LZW code size to values a normal writer would not choose.
 */
#include "tests/support/image_builders.h"

#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string_view>

#include <jpeglib.h>

namespace tr::graphics::test {

// Stores the low 16 bits little-endian at offset at; b must already hold at + 2 bytes.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Appends the value little-endian, unlike put16, which overwrites.
void push16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void push32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ---- BMP ----

Bytes make_bmp(const BmpSpec& s) {
  // A 14-byte file header plus an info header of header_size bytes, all zeroed; colour masks and
  // palette are appended after it.
  Bytes b(14 + s.header_size, 0);
  b[0] = 'B';
  b[1] = 'M';
  // The fields go at the fixed info-header offsets: header size, width, height, one plane, bit
  // count, compression and colours used.
  put32(b, 14, s.header_size);
  put32(b, 18, static_cast<std::uint32_t>(s.width));
  put32(b, 22, static_cast<std::uint32_t>(s.height));
  put16(b, 26, 1);
  put16(b, 28, static_cast<std::uint32_t>(s.bits));
  put32(b, 30, s.compression);
  put32(b, 46, s.colours_used);
  for (std::uint32_t m : s.masks) push32(b, m);
  // Palette entries are 0xRRGGBB written little-endian, with the fourth byte cleared.
  for (std::uint32_t c : s.palette) push32(b, c & 0x00FFFFFF);
  // Pixel data starts right after the headers, masks and palette, so its offset is the size so
  // far.
  put32(b, 10, static_cast<std::uint32_t>(b.size()));
  const int w = s.width;
  // A negative height marks a top-down image, and its absolute value is the row count.
  const int h = s.height < 0 ? -s.height : s.height;
  // Rows are padded to a multiple of 4 bytes; for example width 5 at 24 bits gives 120 bits,
  // rounded to 128, which is 16 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(w) * s.bits + 31) / 32) * 4;
  for (int r = 0; r < h; ++r) {
    const int y = s.height < 0 ? r : h - 1 - r;  // bottom row first unless top-down
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      // Without a pixel callback every pixel is 0.
      const std::uint32_t v = s.pixel ? s.pixel(x, y) : 0;
      switch (s.bits) {
        // 1-bit pixels fill each byte from the high bit, so x = 0 lands in bit 7.
        case 1: row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8)); break;
        // 4-bit pixels put the even x in the high nibble.
        case 4: row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<std::uint8_t>(v); break;
        case 16: put16(row, x * 2, v); break;
        // The low byte of v goes first, so 0xRRGGBB is stored as blue, green, red.
        case 24:
          row[x * 3] = static_cast<std::uint8_t>(v);
          row[x * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
          row[x * 3 + 2] = static_cast<std::uint8_t>(v >> 16);
          break;
        case 32: put32(row, x * 4, v); break;
        // Any other bit count leaves the row zeroed.
        default: break;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The total file size is only known once all rows are appended.
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// ---- GIF ----

Bytes lzw_encode(const std::vector<std::uint8_t>& indices, int min_size) {
  // This is GIF-style LZW: codes are packed from the low bit, the clear code is 1 << min_size, end
  // is clear + 1, and new codes start at clear + 2.
  Bytes out;
  std::uint32_t acc = 0;
  int acc_bits = 0;
  int width = min_size + 1;
  const int clear = 1 << min_size;
  int next = clear + 2;
  // Maps (prefix code, next index) to the code for that string.
  std::map<std::pair<int, int>, int> table;
  // Appends code at the current width and flushes each complete byte; leftover bits stay in acc.
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << acc_bits;
    acc_bits += width;
    while (acc_bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      acc_bits -= 8;
    }
  };
  // A clear code comes first so the decoder starts from a fresh table.
  emit(clear);
  int prefix = -1;
  for (std::uint8_t k : indices) {
    if (prefix < 0) {
      prefix = k;
      continue;
    }
    // The longer string is known, so the match keeps growing.
    auto it = table.find({prefix, k});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    // The longest known string is emitted, and the string one index longer gets the next free
    // code.
    emit(prefix);
    if (next < 4096) {
      // For example with min_size 2, width starts at 3; adding code 8 makes next 9, which is more
      // than 8, so width becomes 4.
      table[{prefix, k}] = next++;
      // The decoder widens its codes one code later than the encoder adds them.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // With all 4096 codes used, a clear resets the table and the width without adding the new
      // string.
      emit(clear);
      table.clear();
      next = clear + 2;
      width = min_size + 1;
    }
    prefix = k;
  }
  // Empty input has no prefix, so the output is only the clear and end codes.
  if (prefix >= 0) {
    emit(prefix);
    // The decoder adds a table entry on this last code too, and may widen its codes.
    if (next < 4096 && ++next > (1 << width) && width < 12) ++width;
  }
  emit(clear + 1);
  // The last partial byte is zero-padded above its bits.
  if (acc_bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
  return out;
}

namespace {

// Returns the smallest n, up to 7, for which 2 << n covers entries; for example 5 colours give 2
// (8 slots), and 0 to 2 colours give 0.
int bits_for(std::size_t entries) {
  int bits = 0;
  while ((std::size_t{2} << bits) < entries && bits < 7) ++bits;
  return bits;
}

void push_palette(Bytes& b, const std::vector<std::uint32_t>& palette, int bits) {
  // The palette is written at its full power-of-two size, padding with black when fewer colours
  // are given.
  const std::size_t n = std::size_t{2} << bits;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = i < palette.size() ? palette[i] : 0;
    b.push_back(static_cast<std::uint8_t>(c >> 16));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(static_cast<std::uint8_t>(c));
  }
}

void push_sub_blocks(Bytes& b, const Bytes& data) {
  // Each sub-block holds at most 255 bytes after a length byte; 600 bytes become blocks of 255,
  // 255 and 90, then the zero terminator.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  b.push_back(0);
}

}  // namespace

Bytes make_gif(const GifSpec& s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  push16(b, static_cast<std::uint32_t>(s.width));
  push16(b, static_cast<std::uint32_t>(s.height));
  const int gbits = bits_for(s.global_palette.size());
  // The flag byte sets 0x80 for a global palette plus its size bits; the background index and
  // aspect bytes that follow are left at 0.
  b.push_back(static_cast<std::uint8_t>(s.global_palette.empty() ? 0 : (0x80 | gbits)));
  b.push_back(0);
  b.push_back(0);
  if (!s.global_palette.empty()) push_palette(b, s.global_palette, gbits);
  // NETSCAPE2.0 application extension: one 3-byte sub-block holding 1 and the loop count.
  if (s.loop) {
    b.insert(b.end(), {'!', 0xFF, 11});
    for (char c : std::string_view("NETSCAPE2.0")) b.push_back(static_cast<std::uint8_t>(c));
    b.insert(b.end(), {3, 1});
    push16(b, s.loop_count);
    b.push_back(0);
  }
  if (s.comment) {
    b.insert(b.end(), {'!', 0xFE});
    push_sub_blocks(b, Bytes{'h', 'e', 'l', 'l', 'o'});
  }
  for (const GifImageSpec& im : s.images) {
    if (im.control) {
      // The graphic control block puts disposal in bits 2 to 4 and the transparency flag in bit 0,
      // then delay, transparent index and terminator.
      b.insert(b.end(), {'!', 0xF9, 4});
      b.push_back(static_cast<std::uint8_t>((im.disposal << 2) | (im.transparent ? 1 : 0)));
      push16(b, im.delay);
      b.push_back(im.transparent_index);
      b.push_back(0);
    }
    b.push_back(',');
    push16(b, static_cast<std::uint32_t>(im.left));
    push16(b, static_cast<std::uint32_t>(im.top));
    push16(b, static_cast<std::uint32_t>(im.width));
    push16(b, static_cast<std::uint32_t>(im.height));
    const int lbits = im.local_palette.empty() ? 0 : bits_for(im.local_palette.size());
    // 0x40 marks the frame as interlaced, and the local palette flag and size share this byte.
    b.push_back(static_cast<std::uint8_t>((im.local_palette.empty() ? 0 : (0x80 | lbits)) | (im.interlaced ? 0x40 : 0)));
    if (!im.local_palette.empty()) push_palette(b, im.local_palette, lbits);
    int min_size = im.min_code_size;
    // A zero min_code_size means palette bits + 1, at least 2; for example a 256-colour palette
    // (bits 7) gives 8.
    if (!min_size) min_size = std::max(2, (im.local_palette.empty() ? gbits : lbits) + 1);
    b.push_back(static_cast<std::uint8_t>(min_size));
    // Interlaced images are stored in pass order.
    std::vector<std::uint8_t> stream;
    if (im.interlaced) {
      // The four passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every
      // 2nd from 1; indices must hold width × height entries.
      const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int y = starts[p]; y < im.height; y += steps[p]) {
          stream.insert(stream.end(), im.indices.begin() + y * im.width, im.indices.begin() + (y + 1) * im.width);
        }
      }
    } else {
      stream = im.indices;
    }
    push_sub_blocks(b, lzw_encode(stream, min_size));
  }
  // Without a trailer the file ends straight after its last frame.
  if (s.trailer) b.push_back(';');
  return b;
}

// ---- .tcg ----

Bytes make_tcg(std::uint32_t width, std::uint32_t height, const Bytes& pixels, int compression, std::size_t split) {
  // Each part becomes a zlib stream at level 9, trimmed to its real length.
  auto pack = [](const std::uint8_t* p, std::size_t n) {
    uLongf len = compressBound(static_cast<uLong>(n));
    Bytes out(len);
    compress2(out.data(), &len, p, static_cast<uLong>(n), 9);
    out.resize(len);
    return out;
  };
  Bytes p1, p2;
  // Compressed data is split at split into two separately compressed parts, so split must not
  // exceed pixels.size().
  if (compression != 0) {
    p1 = pack(pixels.data(), split);
    p2 = pack(pixels.data() + split, pixels.size() - split);
  }
  const std::size_t payload = compression == 0 ? pixels.size() : p1.size() + p2.size();
  // A 56-byte header, zero except for the fields set below, followed by the payload.
  Bytes b(56 + payload, 0);
  std::memcpy(b.data(), "TCG\0", 4);
  put32(b, 4, width);
  put32(b, 8, height);
  put32(b, 16, static_cast<std::uint32_t>(compression));
  if (compression == 0) {
    if (!pixels.empty()) std::memcpy(b.data() + 56, pixels.data(), pixels.size());
    return b;
  }
  // Each part has its uncompressed length and then its compressed length: the first part at 32 and
  // 36, the second at 48 and 52.
  put32(b, 32, static_cast<std::uint32_t>(split));
  put32(b, 36, static_cast<std::uint32_t>(p1.size()));
  put32(b, 48, static_cast<std::uint32_t>(pixels.size() - split));
  put32(b, 52, static_cast<std::uint32_t>(p2.size()));
  std::memcpy(b.data() + 56, p1.data(), p1.size());
  std::memcpy(b.data() + 56 + p1.size(), p2.data(), p2.size());
  return b;
}

// ---- PNG ----

namespace {

void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
  // The output buffer given to png_set_write_fn comes back here, and each chunk of bytes is
  // appended to it.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void png_flush_nothing(png_structp) {}
// Nothing is set up to return from a libpng error, so the error is printed and the test process
// stops.
[[noreturn]] void png_abort(png_structp, png_const_charp msg) {
  std::fprintf(stderr, "test PNG writer: %s\n", msg);
  std::abort();
}

}  // namespace

Bytes make_png(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_abort, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_write_bytes, png_flush_nothing);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette entries are 0xRRGGBB; trns holds one alpha byte per palette index.
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> pal;
    for (std::uint32_t c : s.palette) {
      pal.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    }
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    if (!s.trns.empty()) {
      png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    }
  }
  // A single transparent colour, given as grey and RGB values, for grey and RGB images.
  if (s.trns_colour) {
    png_color_16 c{};
    c.gray = s.trns_grey;
    c.red = s.trns_r;
    c.green = s.trns_g;
    c.blue = s.trns_b;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  png_write_info(png, info);
  // Palette and grey images have one sample per pixel.
  int channels = 1;
  switch (s.colour_type) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    default: channels = 1; break;
  }
  // Bits per row are rounded up to whole bytes; for example width 3 with one 2-bit channel needs 6
  // bits, which is 1 byte.
  const std::size_t row_bytes = (static_cast<std::size_t>(s.width) * channels * s.bit_depth + 7) / 8;
  std::vector<Bytes> rows(s.height, Bytes(row_bytes, 0));
  for (std::uint32_t y = 0; y < s.height; ++y) {
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const std::uint32_t v = s.sample(static_cast<int>(x), static_cast<int>(y), c);
        // 16-bit samples are big-endian.
        if (s.bit_depth == 16) {
          rows[y][bit / 8] = static_cast<std::uint8_t>(v >> 8);
          rows[y][bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else if (s.bit_depth == 8) {
          rows[y][bit / 8] = static_cast<std::uint8_t>(v);
        } else {
          // Sub-byte samples fill each byte from the high end; at depth 2 and bit 6 the shift is 8
          // - 2 - 6 = 0.
          rows[y][bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.bit_depth - bit % 8));
        }
        bit += static_cast<std::size_t>(s.bit_depth);
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  // Rows are given in image order, and libpng does the Adam7 pass ordering itself when interlacing
  // is on.
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- JPEG ----

Bytes make_jpeg(int width, int height, int components, const std::vector<std::uint8_t>& samples, int quality,
                bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and grows it as needed, and it is released with free once
  // copied.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  // samples holds width × components bytes per row, top row first, as grey or RGB.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  // TRUE keeps the quantisation tables within baseline limits.
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const, though the rows are only read.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(c.next_scanline) * width * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// ---- WebP ----

Bytes make_webp_lossless(int width, int height, const Bytes& bgra) {
  std::uint8_t* out = nullptr;
  // The row stride is width × 4 bytes of BGRA.
  const std::size_t n = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &out);
  Bytes b(out, out + n);
  // The encoder's buffer is released with WebPFree after it has been copied into b.
  WebPFree(out);
  return b;
}

}  // namespace tr::graphics::test
