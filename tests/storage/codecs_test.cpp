// The codec contracts: zlib's uncompress / compress2 results, the Snp compressor, WebP.
#include "tests/storage/fixture.h"

#include "storage/codecs.h"

namespace tr::storage::test {
namespace {

// Each level is run through a full round trip, then the two failure results the storage code tells
// apart are provoked. A destination that is too small gives kZBufError, and damaged input gives
// kZDataError.
TEST(Codecs, DeflateContract) {
  const auto data = text(10000);
  for (int level : {1, 9}) {
    // The buffer is sized by the compress bound, so compress2 cannot run out of room. `len` is
    // in/out: the capacity goes in, and the packed byte count comes out.
    std::vector<std::uint8_t> packed(zlib_compress_bound(data.size()));
    std::size_t len = packed.size();
    ASSERT_EQ(zlib_compress2(packed.data(), &len, data.data(), data.size(), level), kZOk);
    std::vector<std::uint8_t> out(data.size());
    std::size_t out_len = out.size();
    ASSERT_EQ(zlib_uncompress(out.data(), &out_len, packed.data(), len), kZOk);
    EXPECT_EQ(out, data);
    // One byte less than the original (10000 becomes 9999) cannot hold the whole output, so the
    // result is a buffer error rather than a data error.
    out_len = out.size() - 1;
    EXPECT_EQ(zlib_uncompress(out.data(), &out_len, packed.data(), len), kZBufError);
    // Inverting the byte at len/2 lands inside the compressed blocks. `out_len` is reset to the
    // full size first, so the failure can only come from the damaged stream.
    packed[len / 2] ^= 0xFF;
    out_len = out.size();
    EXPECT_EQ(zlib_uncompress(out.data(), &out_len, packed.data(), len), kZDataError);
  }
  // The engine's destination size for deflate holds even incompressible data.
  const auto rnd = noise(1000, 4);
  std::vector<std::uint8_t> packed(zlib_compress_bound(rnd.size()));
  std::size_t len = packed.size();
  EXPECT_EQ(zlib_compress2(packed.data(), &len, rnd.data(), rnd.size(), 9), kZOk);
}

TEST(Codecs, SnpRoundTrip) {
  const auto data = text(5000);
  // snp_compressed_length gives the worst-case packed size for 5000 input bytes. The snp calls
  // return 0 on success.
  std::vector<std::uint8_t> packed(snp_compressed_length(data.size()));
  std::size_t len = packed.size();
  ASSERT_EQ(snp_compress(data.data(), data.size(), packed.data(), &len), 0);
  std::size_t raw = 0;
  // The original length is read from the packed stream before any decoding, the way a caller sizes
  // its output buffer.
  ASSERT_EQ(snp_uncompressed_length(packed.data(), len, &raw), 0);
  EXPECT_EQ(raw, data.size());
  std::vector<std::uint8_t> out(raw);
  std::size_t out_len = out.size();
  ASSERT_EQ(snp_uncompress(packed.data(), len, out.data(), &out_len), 0);
  EXPECT_EQ(out, data);
  const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // A stream that does not decode must give a nonzero result.
  EXPECT_NE(snp_uncompress(junk, sizeof junk, out.data(), &out_len), 0);
}

TEST(Codecs, WebpLosslessRoundTrip) {
  const int w = 7, h = 5;
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  const auto file = webp_encode_bgra(px.data(), w, h, 6, -1);
  ASSERT_FALSE(file.empty());
  int ow = 0, oh = 0;
  ASSERT_TRUE(webp_get_info(file.data(), file.size(), &ow, &oh));
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  std::vector<std::uint8_t> out(px.size());
  ASSERT_TRUE(webp_decode_bgra(file.data(), file.size(), out.data(), w, h));
  EXPECT_EQ(out, px);
  EXPECT_FALSE(webp_get_info(px.data(), px.size(), &ow, &oh));
  EXPECT_FALSE(webp_encode_bgra(px.data(), w, h, 6, 80).empty());
}

}  // namespace
}  // namespace tr::storage::test
