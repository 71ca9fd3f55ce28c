// The save chunk formats and the save store on their own: the bytes a save file holds,
// built here field by field from the documented format; round trips of every chunk kind;
// the checks of a restore; appending to and rewriting a save file; memory slots and the
// memory image.

#include <snappy-c.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "savedata/save_format.h"
#include "savedata/save_store.h"

namespace tr::savedata {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first: 0x01020304 is written as 04 03 02 01.
void u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Low byte first, like u32.
void u16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// A 4-byte length and then the bytes, with no terminator: "ab" becomes 02 00 00 00 'a' 'b'.
void text(Bytes& b, const std::string& s) {
  u32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

Bytes snappy(const Bytes& raw) {
  // n starts as the largest output snappy can produce and is set by snappy_compress to the real
  // length, which resize then keeps.
  size_t n = snappy_max_compressed_length(raw.size());
  Bytes out(n);
  EXPECT_EQ(snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(), reinterpret_cast<char*>(out.data()), &n),
            SNAPPY_OK);
  out.resize(n);
  return out;
}

// A 2 x 3 text array, in storage order.
const std::vector<std::string> kTexts = {"a", "", "\x82\xa0\x82\xa2", "long text", "x", "end"};
// 2 * 3 = 6, which is the number of entries in kTexts.
const std::uint32_t kTextSizes[2] = {2, 3};

// Type 3 is the text type. Only texts is set, because a text view does not use the integer and
// float pointers.
VariableView text_view() {
  VariableView v;
  v.type = 3;
  v.dim_count = 2;
  v.sizes = kTextSizes;
  v.count = kTexts.size();
  v.texts = kTexts.data();
  return v;
}

TEST(SaveFormat, AFileWithATwoDimensionalTextArrayIsExactlyTheDocumentedBytes) {
  // The raw payload: type, dimension count, sizes, data length, then each element's
  // length and bytes.
  Bytes payload;
  u32(payload, 3);
  u32(payload, 2);
  u32(payload, 2);
  u32(payload, 3);
  Bytes data;
  for (const auto& s : kTexts) text(data, s);
  // The data length is 4 bytes of length per element plus their bytes: 6 * 4 + (1 + 0 + 4 + 9 + 1
  // + 3) = 42.
  u32(payload, static_cast<std::uint32_t>(data.size()));
  payload.insert(payload.end(), data.begin(), data.end());
  const Bytes packed = snappy(payload);

  // The container: magic, version, count, table size, the table (DNO 2 at 4112), then
  // the record: DNO, chunk header (kind 0, flag 1, variable 1234, packed, raw), packed bytes.
  Bytes expected = {'T', 'R', 'S', 'D'};
  u32(expected, 481);
  u32(expected, 1);
  // The offset table has one 4-byte entry for each DNO from 1 to 1024.
  u32(expected, 1024);
  // The 16 header bytes plus 1024 * 4 table bytes make 4112, so the only record, DNO 2, starts
  // right after the table. The entry 0 marks a DNO with no record.
  for (int d = 1; d <= 1024; ++d) u32(expected, d == 2 ? 4112 : 0);
  ASSERT_EQ(expected.size(), 4112u);
  // The record is the DNO followed by a 12-byte chunk header (kind, flag, u16 variable, packed
  // length, raw length) and the snappy bytes.
  u32(expected, 2);
  expected.push_back(0);
  expected.push_back(1);
  u16(expected, 1234);
  u32(expected, static_cast<std::uint32_t>(packed.size()));
  u32(expected, static_cast<std::uint32_t>(payload.size()));
  expected.insert(expected.end(), packed.begin(), packed.end());

  SaveStore store;
  Bytes raw;
  serialise_variable(text_view(), true, 0, raw);
  EXPECT_EQ(raw, payload);
  // append_chunk returns a nonzero value when a chunk was appended.
  ASSERT_GT(append_chunk(store.blocks[2], kVariableChunk, 1234, raw), 0u);
  Bytes file;
  ASSERT_EQ(store.build_file({}, file).result, FileBuild::Ok);
  EXPECT_EQ(file, expected);

  // And back: the record's chunk, inflated and checked against the same variable.
  ASSERT_EQ(check_container(file), ContainerFault::None);
  ChunkHeader h;
  std::span<const std::uint8_t> in;
  // record_offset(file, 2) is 4112 here, read from the table.
  ASSERT_TRUE(record_chunk(file, record_offset(file, 2), h, in));
  EXPECT_EQ(h.variable, 1234);
  Bytes back;
  ASSERT_EQ(inflate_chunk(h, in, back), Inflate::Ok);
  VariablePayload p;
  // The payload is checked against the same view it was made from, so no fault is expected.
  ASSERT_EQ(check_variable_payload(back, text_view(), true, p), Fault::None);
  std::vector<std::string_view> elements;
  ASSERT_EQ(string_elements(p, elements), Fault::None);
  EXPECT_EQ(std::vector<std::string>(elements.begin(), elements.end()), kTexts);
}

TEST(SaveFormat, EveryChunkKindRoundTrips) {
  // The extreme values make sure all 8 bytes of each integer survive.
  const std::int64_t ints[4] = {1, -2, INT64_MAX, INT64_MIN};
  const double floats[3] = {0.5, -1e300, 3.25};
  // four is a flat array of 4; three is a 1 x 3 grid, which gives float_array two dimensions.
  const std::uint32_t four[1] = {4}, three[2] = {1, 3};
  VariableView int_array{1, 1, four, 4, ints, nullptr, nullptr};
  VariableView float_array{2, 2, three, 3, nullptr, floats, nullptr};
  struct Case {
    const char* what;
    VariableView v;
    bool whole;
    std::uint64_t element;
    std::size_t elements;
  } cases[] = {
      {"whole integer array", int_array, true, 0, 4},
      {"one integer element", int_array, false, 2, 1},
      {"whole float array", float_array, true, 0, 3},
      {"one float element", float_array, false, 1, 1},
      {"whole text array", text_view(), true, 0, 6},
      {"one text element", text_view(), false, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes raw, block, back;
    serialise_variable(c.v, c.whole, c.element, raw);
    // The documented sizes: whole 12 + 4 N + data, element 20 for numbers, 16 + length for a text.
    const std::size_t data = c.v.type == 3 ? (c.whole ? 4 * 6 + 1 + 0 + 4 + 9 + 1 + 3 : 4 + 9) : 8 * c.elements;
    EXPECT_EQ(raw.size(), 12 + (c.whole ? 4u * c.v.dim_count : 0u) + data);
    ASSERT_GT(append_chunk(block, kVariableChunk, 7, raw), 0u);
    ChunkHeader h;
    ASSERT_TRUE(read_chunk_header(block, h));
    EXPECT_EQ(h.raw, raw.size());
    // The packed length plus the header is the whole block, so append_chunk wrote exactly one
    // chunk.
    EXPECT_EQ(h.packed + kChunkHeaderSize, block.size());
    ASSERT_EQ(inflate_chunk(h, std::span(block).subspan(kChunkHeaderSize), back), Inflate::Ok);
    EXPECT_EQ(back, raw);
    VariablePayload p;
    ASSERT_EQ(check_variable_payload(back, c.v, c.whole, p), Fault::None);
    EXPECT_EQ(p.elements, c.elements);
    if (c.v.type == 1) {
      // Starting at c.element compares the saved range with the source: one element for element
      // cases, all of them for whole cases.
      EXPECT_EQ(std::memcmp(p.data.data(), ints + c.element, 8 * c.elements), 0);
    } else if (c.v.type == 2) {
      EXPECT_EQ(std::memcmp(p.data.data(), floats + c.element, 8 * c.elements), 0);
    } else {
      std::vector<std::string_view> e;
      ASSERT_EQ(string_elements(p, e), Fault::None);
      ASSERT_EQ(e.size(), c.elements);
      // Only the first element is compared, which is kTexts[0] for the whole array.
      EXPECT_EQ(e[0], kTexts[c.element]);
    }
  }

  // A layer image: 1600, pixel bytes, the area with width at 120 and height at 124,
  // then the pixels; deflated.
  const std::int32_t w = 3, h = 2;
  Bytes pixels(w * 4 * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 1);
  Bytes expected;
  u32(expected, 1600);
  u32(expected, w * 4 * h);
  Bytes area(1600, 0);
  // Width 3 and height 2 fit in the low byte, so the three bytes above each stay zero.
  area[120] = w;
  area[124] = h;
  expected.insert(expected.end(), area.begin(), area.end());
  expected.insert(expected.end(), pixels.begin(), pixels.end());
  Bytes raw, block, back;
  serialise_layer(w, h, pixels.data(), raw);
  EXPECT_EQ(raw, expected);
  ASSERT_GT(append_chunk(block, kLayerChunk, 99, raw), 0u);
  ChunkHeader header;
  ASSERT_TRUE(read_chunk_header(block, header));
  EXPECT_EQ(header.kind, kLayerChunk);
  // The 99 passed to append_chunk is expected to read back as 0 in a layer chunk.
  EXPECT_EQ(header.variable, 0);
  // The packed bytes are a zlib stream that plain uncompress reads back.
  Bytes plain(raw.size());
  uLongf n = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &n, block.data() + kChunkHeaderSize, header.packed), Z_OK);
  EXPECT_EQ(plain, raw);
  ASSERT_EQ(inflate_chunk(header, std::span(block).subspan(kChunkHeaderSize), back), Inflate::Ok);
  // Deflated straight from the picture, the chunk holds the same payload; a layer
  // without pixels holds zero pixels of its size.
  for (const std::uint8_t* source : {static_cast<const std::uint8_t*>(pixels.data()), static_cast<const std::uint8_t*>(nullptr)}) {
    Bytes direct, direct_raw, expected_raw;
    ASSERT_GT(append_layer_chunk(direct, w, h, source), 0u);
    ChunkHeader dh;
    ASSERT_TRUE(read_chunk_header(direct, dh));
    EXPECT_EQ(dh.kind, kLayerChunk);
    EXPECT_EQ(dh.packed + kChunkHeaderSize, direct.size());
    ASSERT_EQ(inflate_chunk(dh, std::span(direct).subspan(kChunkHeaderSize), direct_raw), Inflate::Ok);
    serialise_layer(w, h, source, expected_raw);
    EXPECT_EQ(direct_raw, expected_raw);
  }
  // back is the payload inflated from the first layer chunk.
  LayerPayload lp;
  ASSERT_EQ(check_layer_payload(back, lp), Fault::None);
  EXPECT_EQ(lp.width, w);
  EXPECT_EQ(lp.height, h);
  EXPECT_TRUE(std::equal(lp.pixels.begin(), lp.pixels.end(), pixels.begin(), pixels.end()));
}

// Where several checks would fail, the case shows which fault comes first. An element saved alone
// and loaded into the whole grid fails on the dimension count, not on the sizes.
TEST(SaveFormat, RestoreChecksComeInTheEnginesOrder) {
  const std::int64_t ints[12] = {};
  const std::uint32_t three_by_four[2] = {3, 4}, other[2] = {3, 5}, twelve[1] = {12};
  const VariableView grid{1, 2, three_by_four, 12, ints, nullptr, nullptr};
  // Writes a header whose length field need not match the data actually appended, so the two can
  // disagree on purpose.
  auto payload = [](std::uint32_t type, std::vector<std::uint32_t> sizes, std::uint32_t length, std::size_t data) {
    Bytes b;
    u32(b, type);
    u32(b, static_cast<std::uint32_t>(sizes.size()));
    for (auto s : sizes) u32(b, s);
    u32(b, length);
    b.resize(b.size() + data, 0);
    return b;
  };
  Bytes saved_grid, saved_element;
  serialise_variable(grid, true, 0, saved_grid);
  serialise_variable(grid, false, 5, saved_element);
  // texts has the grid's shape and no data, so its type is the only thing that differs.
  const VariableView texts{3, 2, three_by_four, 0, nullptr, nullptr, nullptr};
  const VariableView flat{1, 1, twelve, 12, ints, nullptr, nullptr};
  const VariableView wider{1, 2, other, 12, ints, nullptr, nullptr};
  struct Case {
    const char* what;
    Bytes bytes;
    VariableView target;
    bool whole;
    Fault fault;
  } cases[] = {
      {"whole grid into the grid", saved_grid, grid, true, Fault::None},
      {"one element into an element", saved_element, grid, false, Fault::None},
      {"one element into the whole grid", saved_element, grid, true, Fault::DimensionCount},
      {"the grid into an element", saved_grid, grid, false, Fault::DimensionCount},
      {"the grid into a flat array", saved_grid, flat, true, Fault::DimensionCount},
      {"the grid into a 3 x 5 grid", saved_grid, wider, true, Fault::DimensionSize},
      {"integers into texts", saved_grid, texts, true, Fault::TypeMismatch},
      {"type 0", payload(0, {}, 8, 8), grid, false, Fault::BadData},
      {"type 4", payload(4, {}, 8, 8), grid, false, Fault::BadData},
      {"nine dimensions", payload(1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 8, 8), grid, true, Fault::BadData},
      {"data length above 40000000", payload(1, {}, 40000001, 8), grid, false, Fault::TooLarge},
      {"data length beyond the payload", payload(1, {}, 16, 8), grid, false, Fault::BadData},
      {"a number of 4 bytes", payload(1, {}, 4, 4), grid, false, Fault::BadData},
      {"cut inside the sizes", Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0}, grid, true, Fault::BadData},
      {"empty", Bytes{}, grid, true, Fault::BadData},
  };
  // "data length above 40000000" yields TooLarge even though only 8 bytes follow, so the limit is
  // checked before the length is compared with the payload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VariablePayload p;
    EXPECT_EQ(check_variable_payload(c.bytes, c.target, c.whole, p), c.fault);
  }
}

// check_variable_payload accepts both lengths; only string_elements refuses the 4097-byte text.
TEST(SaveFormat, TextElementsUpTo4096BytesRestoreAndLongerOnesStopTheLoad) {
  const std::uint32_t two[1] = {2};
  for (std::size_t length : {std::size_t{4096}, std::size_t{4097}}) {
    SCOPED_TRACE(length);
    const std::vector<std::string> texts = {std::string(length, 'q'), "b"};
    const VariableView v{3, 1, two, 2, nullptr, nullptr, texts.data()};
    Bytes raw;
    serialise_variable(v, true, 0, raw);
    VariablePayload p;
    ASSERT_EQ(check_variable_payload(raw, v, true, p), Fault::None);
    std::vector<std::string_view> out;
    EXPECT_EQ(string_elements(p, out), length <= 4096 ? Fault::None : Fault::StringTooLong);
  }
  // A count of elements the data cannot hold is bad data, found before anything is reserved.
  VariablePayload p;
  p.type = 3;
  // Each text needs at least its 4-byte length, so 8 data bytes can hold at most 2 elements, not
  // 1000000.
  p.elements = 1000000;
  const Bytes few(8, 0);
  p.data = few;
  std::vector<std::string_view> out;
  EXPECT_EQ(string_elements(p, out), Fault::BadData);
}

TEST(SaveFormat, LayerPayloadChecks) {
  // The payload is the record size, the pixel byte count, a 1600-byte area with width at 120 and
  // height at 124, and then present filler bytes.
  auto layer = [](std::uint32_t record, std::int32_t w, std::int32_t h, std::uint32_t pixel_bytes, std::size_t present) {
    Bytes b;
    u32(b, record);
    u32(b, pixel_bytes);
    Bytes area(1600, 0);
    for (int i = 0; i < 4; ++i) {
      area[120 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
      area[124 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * i));
    }
    b.insert(b.end(), area.begin(), area.end());
    b.resize(b.size() + present, 7);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    Fault fault;
  } cases[] = {
      {"2 x 2", layer(1600, 2, 2, 16, 16), Fault::None},
      {"record size 1599", layer(1599, 2, 2, 16, 16), Fault::BadLayerRecord},
      {"width 8193", layer(1600, 8193, 1, 8193 * 4, 0), Fault::LayerTooWide},
      {"width 0", layer(1600, 0, 2, 0, 0), Fault::BadLayerRecord},
      {"negative height", layer(1600, 2, -1, 0, 0), Fault::BadLayerRecord},
      {"pixel bytes disagree with the size", layer(1600, 2, 2, 12, 12), Fault::BadLayerRecord},
      {"pixels cut short", layer(1600, 2, 2, 16, 15), Fault::BadLayerRecord},
      {"area cut short", Bytes{0x40, 6, 0, 0, 16, 0, 0, 0, 1}, Fault::BadLayerRecord},
  };
  // Pixel bytes must be width * 4 * height, 16 for 2 x 2, and all of them must be present. In
  // "area cut short" the first words read 1600 (0x640) and 16, then only one byte of the area
  // follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerPayload p;
    EXPECT_EQ(check_layer_payload(c.bytes, p), c.fault);
  }
}

TEST(SaveFormat, DeclaredSizesAreCheckedBeforeAnythingIsAllocated) {
  Bytes out;
  const Bytes packed(16, 0);
  // Fields in header order: kind, flag, variable, packed and raw lengths.
  ChunkHeader variable{kVariableChunk, 1, 0, 16, 0x7FFFFFFF};
  EXPECT_EQ(inflate_chunk(variable, packed, out), Inflate::TooLarge);
  ChunkHeader layer{kLayerChunk, 1, 0, 16, 1000000};  // 16 deflated bytes cannot give a megabyte
  EXPECT_EQ(inflate_chunk(layer, packed, out), Inflate::TooLarge);
  ChunkHeader garbage{kVariableChunk, 1, 0, 16, 10};
  // 16 zero bytes are no valid compressed stream of 10 bytes. The header is accepted, so the
  // failure comes from the data itself.
  EXPECT_EQ(inflate_chunk(garbage, packed, out), Inflate::Failed);
  // None of the three refusals leaves output behind.
  EXPECT_TRUE(out.empty());
}

// ---- The save store ----

// A staged block holding one integer variable chunk whose value is `value` (its size
// grows with `width` so that a replacement changes the record's length).
Bytes int_block(std::int64_t value, int width = 1) {
  // The values depend on value, and the length on width, so two blocks with different arguments
  // differ.
  std::vector<std::int64_t> v(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) v[static_cast<std::size_t>(i)] = value * 1000003 + i * 7919;
  const std::uint32_t size[1] = {static_cast<std::uint32_t>(width)};
  VariableView view{1, 1, size, v.size(), v.data(), nullptr, nullptr};
  Bytes raw, block;
  serialise_variable(view, true, 0, raw);
  append_chunk(block, kVariableChunk, 1000, raw);
  return block;
}

// The block bytes of a record in a container (what follows the record's DNO).
Bytes record_block(const Bytes& file, int dno) {
  // An offset of 0 means the DNO has no record, and the helper then returns an empty vector.
  const std::uint32_t at = record_offset(file, dno);
  ChunkHeader h;
  std::span<const std::uint8_t> packed;
  if (at == 0 || !record_chunk(file, at, h, packed)) return {};
  // Skips the 4-byte DNO and takes the 12-byte header plus the packed bytes.
  return Bytes(file.begin() + at + 4, file.begin() + at + 4 + 12 + h.packed);
}

// The record count sits after the 4-byte magic and the 4-byte version.
std::uint32_t count_of(const Bytes& file) { return get_u32(file.data() + 8); }

Bytes file_with(const std::vector<std::pair<int, Bytes>>& records) {
  SaveStore s;
  for (const auto& [dno, block] : records) s.blocks[static_cast<std::size_t>(dno)] = block;
  Bytes file;
  EXPECT_EQ(s.build_file({}, file).result, FileBuild::Ok);
  return file;
}

// Staging a DNO that the old file holds makes build_file rewrite it; new DNOs alone are appended.
// The count rises by one for each new DNO.
TEST(SaveStore, WritingIntoAnExistingFileReplacesInPlaceOrAppends) {
  const Bytes old = file_with({{1, int_block(1)}, {3, int_block(3)}, {5, int_block(5)}});
  struct Case {
    const char* what;
    std::vector<std::pair<int, Bytes>> staged;
    bool rewritten;
    std::uint32_t count;
  } cases[] = {
      {"DNO 3 again, larger", {{3, int_block(33, 40)}}, true, 3},
      {"DNO 7, new", {{7, int_block(7)}}, false, 4},
      {"DNO 7 and 9, both new", {{7, int_block(7)}, {9, int_block(9, 3)}}, false, 5},
      {"DNO 5 again and 2 new", {{5, int_block(55)}, {2, int_block(2)}}, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveStore s;
    for (const auto& [dno, block] : c.staged) s.blocks[static_cast<std::size_t>(dno)] = block;
    Bytes file;
    const FileBuild build = s.build_file(old, file);
    ASSERT_EQ(build.result, FileBuild::Ok);
    EXPECT_EQ(build.rewritten, c.rewritten);
    EXPECT_EQ(count_of(file), c.count);
    // Every staged block reads back; every other old record is unchanged.
    for (const auto& [dno, block] : c.staged) EXPECT_EQ(record_block(file, dno), block) << "DNO " << dno;
    for (int dno : {1, 3, 5}) {
      // Staged DNOs were checked against their new blocks above.
      if (s.staged(dno)) continue;
      EXPECT_EQ(record_block(file, dno), record_block(old, dno)) << "DNO " << dno;
    }
    if (!c.rewritten) {
      // Appending keeps the old records where they were.
      EXPECT_TRUE(std::equal(old.begin() + kRecordsStart, old.end(), file.begin() + kRecordsStart));
    } else {
      // A replaced record stays in its place between the others.
      EXPECT_LT(record_offset(file, 1), record_offset(file, 3));
      EXPECT_LT(record_offset(file, 3), record_offset(file, 5));
    }
  }
}

TEST(SaveStore, ABadOldFileIsRefusedBeforeAnythingIsBuilt) {
  const Bytes good = file_with({{1, int_block(1)}});
  Bytes bad_magic = good, bad_version = good, bad_dno = good, cut = good;
  // Each copy breaks one thing: the magic, the version, the first record's DNO (1025 is past the
  // 1024-entry table) or the last byte.
  bad_magic[0] = 'X';
  bad_version[4] = 0xE2;
  put_u32(bad_dno.data() + kRecordsStart, 1025);  // the record's DNO
  cut.resize(cut.size() - 1);
  SaveStore s;
  s.blocks[1] = int_block(2);  // DNO 1 is in the file: a rewrite walks the records
  Bytes out;
  EXPECT_EQ(s.build_file(bad_magic, out).result, FileBuild::BadMagic);
  EXPECT_EQ(s.build_file(bad_version, out).result, FileBuild::BadVersion);
  const FileBuild b = s.build_file(bad_dno, out);
  EXPECT_EQ(b.result, FileBuild::BadDno);
  EXPECT_EQ(b.bad_dno, 1025u);
  // A file cut short is reported as BadMagic, like a file too short to hold a header.
  EXPECT_EQ(s.build_file(cut, out).result, FileBuild::BadMagic);
  EXPECT_EQ(s.build_file(Bytes{'T', 'R', 'S', 'D'}, out).result, FileBuild::BadMagic);  // too short to be one
}

TEST(SaveStore, MemorySlotsLeaveOutDno1023AndTravelThroughTheMemoryImage) {
  SaveStore s;
  s.blocks[1] = int_block(1);
  s.blocks[1022] = int_block(22);
  s.blocks[1023] = int_block(23);
  // The slot becomes a container image of the staged blocks, without DNO 1023. slot.bytes may be
  // longer than used, and only the first used bytes are the image.
  s.write_slot(4);
  const MemorySlot& slot = s.slots[4];
  EXPECT_GE(slot.bytes.size(), kMinSlotImage);
  const Bytes image(slot.bytes.begin(), slot.bytes.begin() + static_cast<std::ptrdiff_t>(slot.used));
  ASSERT_EQ(check_container(image), ContainerFault::None);
  EXPECT_EQ(count_of(image), 2u);
  EXPECT_EQ(record_block(image, 1), s.blocks[1]);
  EXPECT_EQ(record_block(image, 1022), s.blocks[1022]);
  // Offset 0: DNO 1023 has no record in the slot image.
  EXPECT_EQ(record_offset(image, 1023), 0u);
  Bytes file;
  ASSERT_EQ(s.build_file({}, file).result, FileBuild::Ok);
  // DNO 1023 is left out only of slots; a file build still writes it.
  EXPECT_EQ(record_block(file, 1023), s.blocks[1023]);

  // The memory image packs every slot into DNO 1024; restoring it brings slot 4 back and
  // empties the slots that were empty when it was made.
  s.clear_blocks();
  // The image goes into blocks[kMemoryImageDno], which clear_blocks has just emptied.
  ASSERT_TRUE(s.build_memory_image());
  const Bytes memory_image = s.blocks[kMemoryImageDno];
  ChunkHeader h;
  ASSERT_TRUE(read_chunk_header(memory_image, h));
  EXPECT_EQ(h.kind, 0);
  EXPECT_EQ(h.packed + kChunkHeaderSize, memory_image.size());
  // The raw size is 8 bytes for each of the kSlotCount slots plus the used bytes of slot 4, the
  // only slot in use.
  EXPECT_EQ(h.raw, slot.used + 8u * kSlotCount);
  SaveStore other;
  // Slot 7 is filled beforehand, so the restore must empty it.
  other.slots[7].bytes.assign(100, 1);
  other.slots[7].used = 100;
  ASSERT_TRUE(other.restore_memory_image(memory_image));
  EXPECT_EQ(other.slots[7].used, 0u);
  ASSERT_EQ(other.slots[4].used, slot.used);
  EXPECT_TRUE(std::equal(slot.bytes.begin(), slot.bytes.begin() + static_cast<std::ptrdiff_t>(slot.used),
                         other.slots[4].bytes.begin()));

  // A damaged image stops the restore: the slots before the damage are restored, the
  // slot the damage is in keeps what it had.
  Bytes damaged = memory_image;
  damaged.resize(damaged.size() - 3);  // cuts the record of the last slot
  SaveStore third;
  // The last slot is filled beforehand; since the damage is in its record, it must keep these 10
  // bytes.
  third.slots[kSlotCount - 1].bytes.assign(10, 9);
  third.slots[kSlotCount - 1].used = 10;
  EXPECT_FALSE(third.restore_memory_image(damaged));
  EXPECT_EQ(third.slots[4].used, slot.used);
  EXPECT_EQ(third.slots[kSlotCount - 1].used, 10u);
}

}  // namespace
}  // namespace tr::savedata
