// Frame files: header and tables, unscrambling, the frame decoder (one libjpeg-turbo
// decompression object, made on first use and reset after each image, reading the whole
// image from memory) and the writer.

#include "graphics/frame_file.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>

namespace tr::graphics {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Tables of frame i: offset, colour size, alpha size.
std::uint32_t table(const FrameFile& f, int which, std::int32_t i) {
  const std::size_t n = static_cast<std::size_t>(f.frame_count);
  return le32(f.data.data() + kFrameHeaderSize + 4 * (n * static_cast<std::size_t>(which) + static_cast<std::size_t>(i)));
}

std::span<const std::uint8_t> clip(const std::vector<std::uint8_t>& data, std::uint64_t start, std::uint64_t size) {
  if (start >= data.size()) return {};
  const std::uint64_t room = data.size() - start;
  return {data.data() + start, static_cast<std::size_t>(size < room ? size : room)};
}

// ---- The decoder ----

struct ErrorManager {
  jpeg_error_mgr base;  // first, so that the library's pointer is ours
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void on_message(j_common_ptr, int) {}

// A progressive stream of a few kilobytes can hold hundreds of scans, each a pass over the
// whole picture: no real frame needs more than a few dozen, so such a stream is an error
// rather than seconds of work for each frame shown.
constexpr int kMaxScans = 100;
void on_progress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) info->err->error_exit(info);
}

class Decoder {
 public:
  Decoder() {
    jpeg_.err = jpeg_std_error(&err_.base);
    err_.base.error_exit = on_error;
    err_.base.emit_message = on_message;
    jpeg_create_decompress(&jpeg_);
    progress_.progress_monitor = on_progress;
    jpeg_.progress = &progress_;
  }
  ~Decoder() { jpeg_destroy_decompress(&jpeg_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  FrameDecode colour(std::span<const std::uint8_t> bytes,
                     const std::function<PixelBuffer*(std::int32_t, std::int32_t)>& prepare) {
    const FrameDecode r = run_colour(bytes, prepare);
    jpeg_abort_decompress(&jpeg_);  // ready for the next image whatever happened
    return r;
  }
  FrameDecode alpha(std::span<const std::uint8_t> bytes, PixelBuffer& pixels) {
    const FrameDecode r = run_alpha(bytes, pixels);
    jpeg_abort_decompress(&jpeg_);
    return r;
  }

 private:
  // Each of these holds the one setjmp of its decode: nothing with a destructor lives in
  // their frames, so the jump back skips nothing.
  FrameDecode run_colour(std::span<const std::uint8_t> bytes,
                         const std::function<PixelBuffer*(std::int32_t, std::int32_t)>& prepare) {
    if (bytes.empty()) return FrameDecode::Failed;
    if (setjmp(err_.jump)) return FrameDecode::Failed;
    jpeg_mem_src(&jpeg_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg_, TRUE);
    if (jpeg_.num_components != 1 && jpeg_.num_components != 3) return FrameDecode::Failed;
    jpeg_.out_color_space = JCS_EXT_BGRA;  // A = 255; grey expands to B = G = R
    jpeg_start_decompress(&jpeg_);
    if (jpeg_.output_components != 4) return FrameDecode::Failed;
    PixelBuffer* dst = prepare(static_cast<std::int32_t>(jpeg_.output_width), static_cast<std::int32_t>(jpeg_.output_height));
    if (!dst || dst->empty() || dst->width != static_cast<std::int32_t>(jpeg_.output_width) ||
        dst->height != static_cast<std::int32_t>(jpeg_.output_height)) {
      return FrameDecode::Refused;
    }
    while (jpeg_.output_scanline < jpeg_.output_height) {
      JSAMPROW row = dst->row(static_cast<std::int32_t>(jpeg_.output_scanline));
      if (jpeg_read_scanlines(&jpeg_, &row, 1) != 1) return FrameDecode::Failed;
    }
    jpeg_finish_decompress(&jpeg_);
    return FrameDecode::Done;
  }

  FrameDecode run_alpha(std::span<const std::uint8_t> bytes, PixelBuffer& pixels) {
    if (bytes.empty() || pixels.empty()) return FrameDecode::Failed;
    if (setjmp(err_.jump)) return FrameDecode::Failed;
    jpeg_mem_src(&jpeg_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg_, TRUE);
    if (jpeg_.jpeg_color_space != JCS_GRAYSCALE || jpeg_.num_components != 1) return FrameDecode::Skipped;
    jpeg_.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&jpeg_);
    const std::size_t width = jpeg_.output_width;
    if (row_.size() < width) row_.resize(width);
    const std::size_t total = static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height);
    std::uint8_t* base = pixels.row(0);
    while (jpeg_.output_scanline < jpeg_.output_height) {
      const std::size_t first = static_cast<std::size_t>(jpeg_.output_scanline) * width;
      // Rows that would start past the last pixel have nothing to write: an alpha image
      // far larger than its frame is not decoded to its end.
      if (first >= total) return FrameDecode::Done;
      JSAMPROW row = row_.data();
      if (jpeg_read_scanlines(&jpeg_, &row, 1) != 1) return FrameDecode::Failed;
      // The alpha image's own width is the row length; nothing past the last pixel.
      for (std::size_t x = 0; x < width && first + x < total; ++x) base[(first + x) * 4 + 3] = row_[x];
    }
    jpeg_finish_decompress(&jpeg_);
    return FrameDecode::Done;
  }

  jpeg_decompress_struct jpeg_{};
  ErrorManager err_{};
  jpeg_progress_mgr progress_{};
  std::vector<std::uint8_t> row_;
};

// Frame files are decoded on the script thread; each thread that decodes has its own.
Decoder& decoder() {
  thread_local std::unique_ptr<Decoder> d;
  if (!d) d = std::make_unique<Decoder>();
  return *d;
}

// ---- The encoder (tool and tests) ----

std::vector<std::uint8_t> encode(const PixelBuffer& pixels, int quality, bool alpha) {
  std::vector<std::uint8_t> out;
  if (pixels.empty()) return out;
  jpeg_compress_struct c{};
  ErrorManager err{};
  c.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(pixels.width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(pixels.width);
  c.image_height = static_cast<JDIMENSION>(pixels.height);
  c.input_components = alpha ? 1 : 3;
  c.in_color_space = alpha ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const std::uint8_t* src = pixels.row(static_cast<std::int32_t>(c.next_scanline));
    for (std::int32_t x = 0; x < pixels.width; ++x) {
      if (alpha) {
        row[static_cast<std::size_t>(x)] = src[x * 4 + 3];
      } else {
        row[static_cast<std::size_t>(x) * 3 + 0] = src[x * 4 + 2];
        row[static_cast<std::size_t>(x) * 3 + 1] = src[x * 4 + 1];
        row[static_cast<std::size_t>(x) * 3 + 2] = src[x * 4 + 0];
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  out.assign(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

}  // namespace

void scramble_image(std::uint8_t* image, std::size_t size) {
  for (std::size_t j = 0; j < size; ++j) image[j] ^= frame_mask(j);
}

std::span<const std::uint8_t> FrameFile::colour(std::int32_t i) const {
  if (i < 0 || i >= frame_count) return {};
  return clip(data, table(*this, 0, i), table(*this, 1, i));
}

std::span<const std::uint8_t> FrameFile::alpha(std::int32_t i) const {
  if (i < 0 || i >= frame_count) return {};
  return clip(data, std::uint64_t{table(*this, 0, i)} + table(*this, 1, i), table(*this, 2, i));
}

bool open_frame_file(std::vector<std::uint8_t> bytes, FrameFile& out) {
  if (bytes.size() < kFrameHeaderSize) return false;
  const std::int32_t n = static_cast<std::int32_t>(le32(bytes.data() + 8));
  const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
  if (kFrameHeaderSize + 12 * count > bytes.size()) return false;
  out.frame_count = static_cast<std::int32_t>(count);
  out.alpha_word = static_cast<std::int32_t>(le32(bytes.data() + 12));
  out.value_a = static_cast<std::int32_t>(le32(bytes.data() + 16));
  out.value_b = static_cast<std::int32_t>(le32(bytes.data() + 20));
  out.value_c = static_cast<std::int32_t>(le32(bytes.data() + 24));
  out.data = std::move(bytes);
  // Unscramble in place, each image clipped to the file (an image overlapping another is
  // unscrambled once per mention, as the stated ranges say).
  for (std::int32_t i = 0; i < out.frame_count; ++i) {
    for (const std::span<const std::uint8_t> s : {out.colour(i), out.alpha(i)}) {
      scramble_image(out.data.data() + (s.data() - out.data.data()), s.size());
    }
  }
  return true;
}

FrameDecode decode_frame_colour(std::span<const std::uint8_t> jpeg,
                                const std::function<PixelBuffer*(std::int32_t, std::int32_t)>& prepare) {
  return decoder().colour(jpeg, prepare);
}

FrameDecode decode_frame_alpha(std::span<const std::uint8_t> jpeg, PixelBuffer& pixels) {
  return decoder().alpha(jpeg, pixels);
}

std::vector<std::uint8_t> encode_jpeg_colour(const PixelBuffer& pixels, int quality) { return encode(pixels, quality, false); }
std::vector<std::uint8_t> encode_jpeg_alpha(const PixelBuffer& pixels, int quality) { return encode(pixels, quality, true); }

std::vector<std::uint8_t> write_frame_file(std::span<const FrameImages> frames, const FrameFileHeader& header) {
  const std::size_t n = frames.size();
  const std::size_t tables = kFrameHeaderSize + 12 * n;
  std::size_t total = tables;
  for (const FrameImages& f : frames) total += f.colour.size() + f.alpha.size();
  std::vector<std::uint8_t> out(total, 0);
  std::memcpy(out.data(), "TRFRAMES", 8);
  put32(out, 8, static_cast<std::uint32_t>(n));
  put32(out, 12, static_cast<std::uint32_t>(header.alpha_word));
  put32(out, 16, static_cast<std::uint32_t>(header.value_a));
  put32(out, 20, static_cast<std::uint32_t>(header.value_b));
  put32(out, 24, static_cast<std::uint32_t>(header.value_c));
  std::size_t at = tables;
  for (std::size_t i = 0; i < n; ++i) {
    const FrameImages& f = frames[i];
    put32(out, kFrameHeaderSize + 4 * i, static_cast<std::uint32_t>(at));
    put32(out, kFrameHeaderSize + 4 * (n + i), static_cast<std::uint32_t>(f.colour.size()));
    put32(out, kFrameHeaderSize + 4 * (2 * n + i), static_cast<std::uint32_t>(f.alpha.size()));
    if (!f.colour.empty()) std::memcpy(out.data() + at, f.colour.data(), f.colour.size());
    scramble_image(out.data() + at, f.colour.size());
    at += f.colour.size();
    if (!f.alpha.empty()) std::memcpy(out.data() + at, f.alpha.data(), f.alpha.size());
    scramble_image(out.data() + at, f.alpha.size());
    at += f.alpha.size();
  }
  return out;
}

}  // namespace tr::graphics
