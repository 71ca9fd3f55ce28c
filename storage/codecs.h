#pragma once
// The codec contracts the engine calls: deflate (zlib's uncompress / compress2), the Snp
// byte compressor (bound to libsnappy) and WebP (bound to libwebp). They are linked in;
// whether the engine treats a codec as present is Storage::codecs().

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tr::storage {

// zlib result codes used by the callers.
inline constexpr int kZOk = 0;
inline constexpr int kZMemError = -4;
inline constexpr int kZDataError = -3;
inline constexpr int kZBufError = -5;

/// zlib `uncompress`: inflates a zlib stream into `dest`; `*dest_len` holds the space on
/// entry and the bytes written on return. 0, -3 data error, -5 destination too small,
/// other negative values for other failures.
int zlib_uncompress(std::uint8_t* dest, std::size_t* dest_len, const std::uint8_t* src, std::size_t src_len);

/// zlib `compress2` at `level` (0..9). 0, -4 out of memory, -5 destination too small.
int zlib_compress2(std::uint8_t* dest, std::size_t* dest_len, const std::uint8_t* src, std::size_t src_len,
                   int level);

/// Destination size the engine passes to compress2: raw size × 15 / 10 (plus zlib's
/// fixed overhead, so that incompressible data still fits).
std::size_t zlib_compress_bound(std::size_t src_len);

/// "TRSnp_CompressedLength": the largest compressed size for `src_len` bytes.
std::size_t snp_compressed_length(std::size_t src_len);
/// "TRSnp_Compress": 0 on success, `*dst_len` = bytes written.
int snp_compress(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t* dst_len);
/// "TRSnp_UncompressedLength": 0 and `*out` on success, non-zero for bad data.
int snp_uncompressed_length(const std::uint8_t* src, std::size_t src_len, std::size_t* out);
/// "TRSnp_Uncompress": 0 on success, non-zero on failure; `*dst_len` = space / written.
int snp_uncompress(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t* dst_len);

/// WebP ordinal 2: image size; false when the data is not a WebP image.
bool webp_get_info(const std::uint8_t* data, std::size_t size, int* width, int* height);
/// WebP ordinal 3: decodes into `dst` (width × height pixels, bytes B, G, R, A, top row
/// first, allocated by the caller). True on success.
bool webp_decode_bgra(const std::uint8_t* data, std::size_t size, std::uint8_t* dst, int width, int height);
/// WebP ordinal 4: encodes B, G, R, A pixels (stride width × 4) with compression method
/// `method` (0..6); `quality` 0..100, or -1 for lossless. Returns the file bytes, empty on
/// failure.
std::vector<std::uint8_t> webp_encode_bgra(const std::uint8_t* bgra, int width, int height, int method,
                                           float quality);

}  // namespace tr::storage
