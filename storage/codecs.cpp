/*
 * Thin wrappers that adapt the engine's size_t-based codec calls to zlib, libsnappy and libwebp.
 * The zlib and Snp wrappers pass buffers straight through and translate lengths and result codes.
 * The WebP wrappers check sizes first, then either decode into a pixel block the caller owns or
 * encode into a byte vector they return.
 */
#include "storage/codecs.h"

#include <snappy-c.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <climits>
#include <cstring>

namespace tr::storage {

int zlib_uncompress(std::uint8_t* dest, std::size_t* dest_len, const std::uint8_t* src, std::size_t src_len) {
  // uLong may be narrower than size_t. A length it cannot hold is refused as a buffer error before
  // any cast could truncate it.
  if (*dest_len > ULONG_MAX || src_len > ULONG_MAX) return Z_BUF_ERROR;
  uLongf out = static_cast<uLongf>(*dest_len);
  // zlib wants a non-null destination even for an empty one.
  std::uint8_t dummy = 0;
  const int r = uncompress(dest ? dest : &dummy, &out, src, static_cast<uLong>(src_len));
  *dest_len = out;
  return r;
}

int zlib_compress2(std::uint8_t* dest, std::size_t* dest_len, const std::uint8_t* src, std::size_t src_len,
                   int level) {
  if (*dest_len > ULONG_MAX || src_len > ULONG_MAX) return Z_BUF_ERROR;
  uLongf out = static_cast<uLongf>(*dest_len);
  const int r = compress2(dest, &out, src, static_cast<uLong>(src_len), level);
  *dest_len = out;
  return r;
}

std::size_t zlib_compress_bound(std::size_t src_len) {
  // Returns the larger of 1.5 times the input and zlib's own bound. For 1000 bytes the first gives
  // 1500; for empty input it gives 0, so zlib's bound with its fixed overhead is returned instead.
  const std::size_t engine = src_len * 15 / 10;
  const std::size_t zlib = compressBound(static_cast<uLong>(src_len));
  return engine > zlib ? engine : zlib;
}

std::size_t snp_compressed_length(std::size_t src_len) { return snappy_max_compressed_length(src_len); }

int snp_compress(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t* dst_len) {
  // Any snappy status other than SNAPPY_OK, such as a destination that is too small, collapses to
  // 1.
  return snappy_compress(reinterpret_cast<const char*>(src), src_len, reinterpret_cast<char*>(dst), dst_len) ==
                 SNAPPY_OK
             ? 0
             : 1;
}

int snp_uncompressed_length(const std::uint8_t* src, std::size_t src_len, std::size_t* out) {
  return snappy_uncompressed_length(reinterpret_cast<const char*>(src), src_len, out) == SNAPPY_OK ? 0 : 1;
}

int snp_uncompress(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t* dst_len) {
  return snappy_uncompress(reinterpret_cast<const char*>(src), src_len, reinterpret_cast<char*>(dst), dst_len) ==
                 SNAPPY_OK
             ? 0
             : 1;
}

bool webp_get_info(const std::uint8_t* data, std::size_t size, int* width, int* height) {
  int w = 0, h = 0;
  // Outputs are written only on success, and either pointer may be null to skip it.
  if (!data || !WebPGetInfo(data, size, &w, &h)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool webp_decode_bgra(const std::uint8_t* data, std::size_t size, std::uint8_t* dst, int width, int height) {
  if (!data || !dst || width <= 0 || height <= 0) return false;
  int w = 0, h = 0;
  // The image must be exactly the caller's size, because the destination is taken to be width ×
  // height × 4 bytes with rows packed tightly.
  if (!WebPGetInfo(data, size, &w, &h) || w != width || h != height) return false;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  return WebPDecodeBGRAInto(data, size, dst, stride * static_cast<std::size_t>(height), static_cast<int>(stride)) !=
         nullptr;
}

std::vector<std::uint8_t> webp_encode_bgra(const std::uint8_t* bgra, int width, int height, int method,
                                           float quality) {
  std::vector<std::uint8_t> out;
  if (!bgra || width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) return out;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return out;
  // Method is clamped to 0..6 and quality to at most 100. Any negative quality selects lossless
  // coding at quality 100.
  config.method = method < 0 ? 0 : (method > 6 ? 6 : method);
  if (quality < 0) {
    config.lossless = 1;
    config.quality = 100;
  } else {
    config.quality = quality > 100 ? 100 : quality;
  }
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return out;
  // ARGB mode is the one the BGRA import fills. The encoded bytes collect in the memory writer and
  // are copied out before it is cleared.
  pic.use_argb = 1;
  pic.width = width;
  pic.height = height;
  if (!WebPPictureImportBGRA(&pic, bgra, width * 4)) return out;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (WebPEncode(&config, &pic)) out.assign(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace tr::storage
