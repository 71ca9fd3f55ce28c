// The image writers. libpng and libjpeg report errors by longjmp: each has one setjmp, in
// a function whose frame holds nothing that needs a destructor; what the library wrote so
// far lives in a state record owned by the caller.

#include "imaging/image_writers.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace tr::imaging {

namespace {

// An image is usable only with non-null pixels, a positive width and height, and a stride of at
// least 4 bytes per pixel. Every encoder checks this before reading rows, so row_of stays inside
// each row. Example: width 10 needs a stride of 40 or more.
bool usable(const ImageView& image) {
  return image.bgra && image.width > 0 && image.height > 0 &&
         image.stride >= static_cast<std::size_t>(image.width) * 4;
}

// The first byte of row y, at y times stride, computed in size_t so a large offset does not
// overflow 32 bits; y must lie in 0..height-1.
const std::uint8_t* row_of(const ImageView& image, std::int32_t y) {
  return image.bgra + static_cast<std::size_t>(y) * image.stride;
}

// Writes low byte first, the little-endian order of BMP header fields. put32 writes the low half,
// then the high half: 0x00012345 becomes 45 23 01 00.
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// ---- PNG --------------------------------------------------------------------------------

struct PngSink {
  // out is the vector png_append grows and is owned by encode_png's caller; message holds the last
  // libpng error text and stays empty when png_on_error never ran.
  std::vector<std::uint8_t>* out = nullptr;
  char message[200] = {};
};

// Registered as libpng's error function. It copies the text into the sink (cut to fit the 200-byte
// array) and longjmps back to the setjmp in write_png, so it never returns to libpng.
void png_on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}
// Warnings are dropped; only errors stop the write.
void png_on_warning(png_structp, png_const_charp) {}

// libpng's write callback, called with each piece of compressed output. A bad_alloc is caught here
// and turned into a libpng error, so no C++ exception crosses libpng's C frames.
void png_append(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    sink->out->insert(sink->out->end(), data, data + count);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Outside the catch block: png_error leaves by longjmp.
  if (!ok) png_error(png, "out of memory");
}
// Output goes to memory, so a flush has nothing to push.
void png_flush_nothing(png_structp) {}

// Header to end chunk. False after a libpng error (the longjmp lands here).
bool write_png(png_structp png, png_infop info, PngSink& sink, const ImageView& image, int level) {
  // setjmp returns non-zero when png_on_error jumps back, and the write then reports failure. The
  // frame holds no object with a destructor, so the jump skips none.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &sink, png_append, png_flush_nothing);
  // All filters are allowed, so libpng may choose a different filter for each row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // libpng's fixed-point values are scaled by 100000.
  png_set_gAMA_fixed(png, info, 45455);  // 1 / 2.2
  png_write_info(png, info);
  png_set_bgr(png);  // the rows are B, G, R, A
  // Rows go out top first, straight from the caller's buffer, with no copy.
  for (std::int32_t y = 0; y < image.height; ++y) png_write_row(png, row_of(image, y));
  png_write_end(png, info);
  return true;
}

// ---- JPEG -------------------------------------------------------------------------------

struct JpegState {
  // jpeg_on_error casts the library's error pointer back to JpegState, which works only while
  // errors stays the first member.
  jpeg_error_mgr errors{};
  // The target of jpeg_on_error's longjmp, armed by write_jpeg.
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* buffer = nullptr;  // the library's output block (malloc), freed by the caller
  // The byte count jpeg_mem_dest reports for buffer.
  unsigned long size = 0;
};

// Replaces libjpeg's error_exit. It formats the message into the state record and jumps to
// write_jpeg's setjmp, so it never returns to the library.
void jpeg_on_error(j_common_ptr c) {
  auto* st = reinterpret_cast<JpegState*>(c->err);
  c->err->format_message(c, st->message);
  std::longjmp(st->jump, 1);
}
// Warnings and trace messages are discarded.
void jpeg_on_message(j_common_ptr) {}

// Compression from start to finish; the compressor is destroyed on both ways out.
bool write_jpeg(jpeg_compress_struct& c, JpegState& st, const ImageView& image, int quality) {
  // Any libjpeg error lands here, including one raised inside jpeg_create_compress. The compressor
  // is destroyed, but st.buffer is left for encode_jpeg to free.
  if (setjmp(st.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &st.buffer, &st.size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  // libjpeg-turbo reads B, G, R, X pixels itself: the same colour conversion as handing it
  // R, G, B rows, without converting every row first.
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  // jpeg_set_defaults reads in_color_space, so the input layout must be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);  // baseline-compatible tables
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop takes one source row at a time until
  // all rows are written. The const_cast is needed only because libjpeg's row type is not const.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(row_of(image, static_cast<std::int32_t>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// error is optional; a null pointer means the caller wants no text.
void set_error(std::string* error, const char* text) {
  if (error) *error = text;
}

}  // namespace

// A value outside the four enumerators falls through the switch and gets ".png".
std::string_view extension_of(SaveFormat format) {
  switch (format) {
    case SaveFormat::Bmp: return ".bmp";
    case SaveFormat::Png: return ".png";
    case SaveFormat::Jpeg: return ".jpg";
    case SaveFormat::Webp: return ".webp";
  }
  return ".png";
}

// Compares the last ext.size() characters of path, lowering ASCII capitals in path only, since ext
// is already lower case. Example for Jpeg: "shot.JPG" ends in ".jpg" after lowering and stays
// unchanged; "shot.jpeg" does not match and becomes "shot.jpeg.jpg". A path shorter than the
// ending always gets the ending appended.
std::string with_extension(std::string_view path, SaveFormat format) {
  const std::string_view ext = extension_of(format);
  std::string out(path);
  bool has = path.size() >= ext.size();
  for (std::size_t i = 0; has && i < ext.size(); ++i) {
    char c = path[path.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    has = c == ext[i];
  }
  if (!has) out += ext;
  return out;
}

// The value is clamped in 64 bits before narrowing, so huge script values cannot wrap. Examples:
// JPEG with 150 gives 100, PNG with -3 gives 0, and WebP with no value gives 90.
int effective_quality(SaveFormat format, std::optional<std::int64_t> requested) {
  auto pick = [&](std::int64_t lo, std::int64_t hi, std::int64_t fallback) {
    return static_cast<int>(requested ? std::clamp(*requested, lo, hi) : fallback);
  };
  switch (format) {
    case SaveFormat::Bmp: return 0;
    case SaveFormat::Png: return pick(0, 9, 5);
    case SaveFormat::Jpeg: return pick(1, 100, 90);
    case SaveFormat::Webp: return pick(0, kWebpLossless, 90);
  }
  return 0;
}

bool encode_bmp(const ImageView& image, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!usable(image)) return false;
  // Each row is 3 bytes per pixel rounded up to a multiple of 4. Example: width 5 gives 15 bytes,
  // padded to 16.
  const std::size_t row_size = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t data_size = row_size * static_cast<std::size_t>(image.height);
  // The whole file size must fit the 32-bit size field at offset 2.
  if (54 + data_size > UINT32_MAX) return false;
  try {
    // Zero-filling the buffer supplies the row padding and every header field that is not set
    // below.
    out.assign(54 + data_size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<std::uint32_t>(54 + data_size));
  // The pixels start after the 14-byte file header and the 40-byte info header; the next fields
  // are the info header's size, one plane and 24 bits per pixel.
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, static_cast<std::uint32_t>(image.width));
  put32(h + 22, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
  put16(h + 26, 1);
  put16(h + 28, 24);
  // Compression, image size, resolutions and colour counts stay 0; so do the row pads.
  std::uint8_t* dst = h + 54;
  // BMP stores the bottom row first, so the source is walked from the last row up while dst moves
  // forward.
  for (std::int32_t y = image.height - 1; y >= 0; --y, dst += row_size) {
    const std::uint8_t* src = row_of(image, y);
    for (std::int32_t x = 0; x < image.width; ++x) {
      // The bytes are already in BMP's B, G, R order; the fourth byte (A) is skipped.
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return true;
}

bool encode_png(const ImageView& image, int level, std::vector<std::uint8_t>& out, std::string* error) {
  out.clear();
  if (!usable(image)) {
    set_error(error, "empty image");
    return false;
  }
  PngSink sink;
  sink.out = &out;
  // The sink is given as the error pointer so png_on_error can store its message; write_png later
  // sets it as the I/O pointer too. The sink must outlive the png struct.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_on_error, png_on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Frees whichever of the two structures was created.
    png_destroy_write_struct(&png, &info);
    set_error(error, "libpng could not be set up");
    return false;
  }
  // Compressed rows are rarely larger than a quarter of the raw pixels: one allocation
  // for most images.
  out.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) + 1024);
  // The level is clamped again, so a direct caller with an out-of-range level still gets a valid
  // file.
  const bool ok = write_png(png, info, sink, image, std::clamp(level, 0, 9));
  // The structures are destroyed after write_png has returned, outside the frame the longjmp
  // targets, on success and on failure alike.
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    // Output already appended before the error is thrown away, so out is empty on every failure.
    out.clear();
    set_error(error, sink.message[0] ? sink.message : "libpng error");
  }
  return ok;
}

bool encode_jpeg(const ImageView& image, int quality, std::vector<std::uint8_t>& out, std::string* error) {
  out.clear();
  if (!usable(image)) {
    set_error(error, "empty image");
    return false;
  }
  jpeg_compress_struct c{};
  JpegState st;
  // c.err must be set before jpeg_create_compress; the two handlers replace the defaults that
  // jpeg_std_error fills in.
  c.err = jpeg_std_error(&st.errors);
  st.errors.error_exit = jpeg_on_error;
  st.errors.output_message = jpeg_on_message;
  bool ok = write_jpeg(c, st, image, std::clamp(quality, 1, 100));
  if (ok) {
    try {
      // The library's malloc block is copied into the vector.
      out.assign(st.buffer, st.buffer + st.size);
    } catch (const std::bad_alloc&) {
      ok = false;
      std::snprintf(st.message, sizeof st.message, "out of memory");
    }
  }
  // Reached on every path, including after a longjmp. On a failed run the buffer may be null or
  // partly filled.
  std::free(st.buffer);
  if (!ok) {
    out.clear();
    set_error(error, st.message[0] ? st.message : "libjpeg error");
  }
  return ok;
}

bool encode_webp(const ImageView& image, int quality, std::vector<std::uint8_t>& out, std::string* error) {
  out.clear();
  // Sizes above WEBP_MAX_DIMENSION are refused here, before libwebp is set up.
  if (!usable(image) || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    set_error(error, "image size not encodable");
    return false;
  }
  WebPConfig config;
  // WebPConfigInit fails when the linked libwebp does not match the header version.
  if (!WebPConfigInit(&config)) {
    set_error(error, "libwebp version mismatch");
    return false;
  }
  quality = std::clamp(quality, 0, kWebpLossless);
  // The value 101 selects lossless. Any lower value is the lossy quality, after clamping to
  // 0..101.
  if (quality == kWebpLossless) {
    config.lossless = 1;
    // Keep the colour under fully transparent pixels too: a lossless save gives back
    // every byte of the layer.
    config.exact = 1;
  } else {
    config.quality = static_cast<float>(quality);
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    set_error(error, "libwebp version mismatch");
    return false;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.use_argb = 1;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  // The memory writer collects the encoder's output; custom_ptr tells WebPMemoryWrite where it is.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The stride is passed in bytes; the pixels are imported into the picture's own ARGB storage.
  bool ok = WebPPictureImportBGRA(&picture, image.bgra, static_cast<int>(image.stride)) != 0;
  if (ok) ok = WebPEncode(&config, &picture) != 0;
  if (ok) {
    try {
      out.assign(writer.mem, writer.mem + writer.size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    out.clear();
    // A failure with no encoder error code can only have come from the vector copy, so it is
    // reported as memory.
    set_error(error, picture.error_code != VP8_ENC_OK ? "libwebp could not encode the image" : "out of memory");
  }
  // The writer and the picture are released on every path that reaches here.
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return ok;
}

// The file is built fully in memory first, so nothing touches the disk when encoding fails.
// encode_bmp takes no error pointer, so its text is set here. A format value outside the enum
// leaves encoded false and gives EncodeFailed.
SaveStatus save_image(SaveFormat format, const ImageView& image, int quality, const std::string& native_path,
                      std::string* detail) {
  std::vector<std::uint8_t> file;
  bool encoded = false;
  switch (format) {
    case SaveFormat::Bmp:
      encoded = encode_bmp(image, file);
      if (!encoded && detail) *detail = "the bitmap could not be built";
      break;
    case SaveFormat::Png: encoded = encode_png(image, quality, file, detail); break;
    case SaveFormat::Jpeg: encoded = encode_jpeg(image, quality, file, detail); break;
    case SaveFormat::Webp: encoded = encode_webp(image, quality, file, detail); break;
  }
  if (!encoded) return SaveStatus::EncodeFailed;
  if (!platform::write_file_atomic(native_path, file, detail)) return SaveStatus::CannotWrite;
  return SaveStatus::Ok;
}

}  // namespace tr::imaging
