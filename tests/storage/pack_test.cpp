// Packs: discovery, registration, the index and its duplicate rules, update packs, the
// entry reader with its repair, and damaged input of every kind.
#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/storage/fixture.h"

namespace tr::storage::test {
namespace {

using Packs = GameFolder;

TEST_F(Packs, NameLengthCodingRoundTrips) {
  // The name-length coding must invert cleanly for every length from 0 to 255.
  for (std::size_t len = 0; len <= 255; ++len) EXPECT_EQ(pack::decode_name_length(pack::encode_name_length(len)), len);
  EXPECT_EQ(pack::decode_name_length(255 - 200), 1u);  // the per-build swap 1 <-> 200
}

// Later packs win. update2 replaces a.txt although its name is upper case there, update1 replaces
// b.txt, and c.txt stays from base. Registered paths are lower-cased and begin with ".\\".
TEST_F(Packs, UpdatePacksReplaceEarlierEntries) {
  write_pack("base.tpf", {{"a.txt", bytes_of("base")}, {"b.txt", bytes_of("base b")}, {"c.txt", bytes_of("base c")}});
  write_pack("pac/update1.tpf", {{"a.txt", bytes_of("update1")}, {"b.txt", bytes_of("update1 b")}});
  write_pack("pac/Update2.TPF", {{"A.TXT", bytes_of("update2")}});
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  EXPECT_EQ(load_text(*s, "a.txt"), "update2");
  EXPECT_EQ(load_text(*s, "b.txt"), "update1 b");
  EXPECT_EQ(load_text(*s, "c.txt"), "base c");
  // Update packs are registered last, in number order.
  ASSERT_EQ(s->packs().size(), 3u);
  EXPECT_EQ(s->packs()[0].path, ".\\base.tpf");
  EXPECT_EQ(s->packs()[1].path, ".\\pac\\update1.tpf");
  EXPECT_EQ(s->packs()[2].path, ".\\pac\\update2.tpf");
  // Replaced entries still count: 3 + 2 + 1 = 6.
  EXPECT_EQ(s->total_entries(), 6u);
}

// The same update pack in the root and in PAC is registered once, from the PAC copy.
TEST_F(Packs, UpdatePackFoundTwiceIsRegisteredFromThePlaceFoundLast) {
  write_pack("update1.tpf", {{"a.txt", bytes_of("root")}});
  write_pack("PAC/update1.tpf", {{"a.txt", bytes_of("pac")}});
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  ASSERT_EQ(s->packs().size(), 1u);
  EXPECT_EQ(load_text(*s, "a.txt"), "pac");
}

// Names in different packs that differ only in case count as duplicates. Building fails with -1,
// and the report quotes the second spelling.
TEST_F(Packs, DuplicateNamesOutsideUpdatePacksAreRefused) {
  write_pack("one.tpf", {{"cg\\same.png", bytes_of("1")}});
  write_pack("two.tpf", {{"CG\\Same.png", bytes_of("2")}});
  open_storage();
  EXPECT_EQ(built, -1);
  EXPECT_EQ(errors.last_number(), 104150);
  EXPECT_NE(errors.last_text().find("CG\\Same.png"), std::string::npos);
  // Contrast TooManyPacksAndEntries, whose report does set the flag.
  EXPECT_EQ(quit, 0);  // the duplicate report leaves the quit flag clear
}

TEST_F(Packs, DuplicateInsideOnePackIsRefused) {
  write_pack("one.tpf", {{"x", bytes_of("1")}, {"x", bytes_of("2")}});
  open_storage();
  EXPECT_EQ(built, -1);
  EXPECT_EQ(errors.last_number(), 104150);
}

// The two names share one hash value, so the index must compare the names themselves to return the
// right data for each.
TEST_F(Packs, HashCollisionsAreToldApartByName) {
  const std::string a = "cg\\c108797.png", b = "cg\\c129481.png";
  ASSERT_EQ(name_hash(a), name_hash(b));
  write_pack("one.tpf", {{a, bytes_of("first")}});
  write_pack("two.tpf", {{b, bytes_of("second")}});
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  EXPECT_EQ(load_text(*s, a), "first");
  EXPECT_EQ(load_text(*s, b), "second");
}

TEST_F(Packs, VersionsBelow234AreRefused) {
  // Anything below 234 fails with 104120; 234 and every higher value tried is accepted.
  const std::pair<std::uint32_t, int> cases[] = {{233, -1}, {0, -1}, {234, 0}, {481, 0}, {482, 0}, {100000, 0}};
  for (auto [version, result] : cases) {
    // The root is wiped each round, so only this round's v.tpf is indexed.
    fs::remove_all(root);
    fs::create_directories(root);
    pack::WriterOptions o;
    o.version = version;
    write_pack("v.tpf", {{"a.txt", bytes_of("v")}}, o);
    auto s = open_storage();
    EXPECT_EQ(built, result) << version;
    if (result == 0) {
      EXPECT_EQ(load_text(*s, "a.txt"), "v") << version;
    } else {
      EXPECT_EQ(errors.last_number(), 104120) << version;
    }
  }
}

// Packs are looked for in the root and in one "pac" folder of any case, not in pac/pac or other
// folders. A .tpf without the magic is skipped without any report, and ".tp" is not a pack ending.
TEST_F(Packs, DiscoveryFindsPacInAnyCaseAndNeverNested) {
  write_pack("Root.TPF", {{"root", bytes_of("r")}});
  write_pack("PAC/in_pac.tpf", {{"in_pac", bytes_of("p")}});
  write_pack("PAC/pac/nested.tpf", {{"nested", bytes_of("n")}});
  write_pack("other/elsewhere.tpf", {{"elsewhere", bytes_of("e")}});
  write("notapack.tpf", bytes_of("just some bytes, no magic at all"));
  write("x.tp", bytes_of("x"));
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "root"), kPackEntry);
  EXPECT_EQ(s->find_resource(ref, "in_pac"), kPackEntry);
  EXPECT_EQ(s->find_resource(ref, "nested"), kNotFound);
  EXPECT_EQ(s->find_resource(ref, "elsewhere"), kNotFound);
  ASSERT_EQ(s->packs().size(), 2u);
  EXPECT_EQ(s->packs()[0].path, ".\\root.tpf");  // queue order: "." first, then its "pac"
  EXPECT_EQ(s->packs()[1].path, ".\\pac\\in_pac.tpf");
  EXPECT_EQ(errors.report_count(), 0);
}

TEST_F(Packs, PackedConfigurationFlagFollowsTheConfigurationEntry) {
  write_pack("a.tpf", {{"other", bytes_of("x")}});
  // Each open_storage rebuilds the index. The second one sees both a.tpf and b.tpf, and the entry
  // name matches ignoring case.
  EXPECT_FALSE(open_storage()->packed_configuration());
  write_pack("b.tpf", {{"TRBIN\\trcfg.TBN", bytes_of("cfg")}});
  EXPECT_TRUE(open_storage()->packed_configuration());
}

TEST_F(Packs, TooManyPacksAndEntries) {
  // 101 packs is one past the limit of 100 that the report quotes, and this report sets the quit
  // flag.
  for (int i = 0; i < 101; ++i) write_pack("p" + std::to_string(1000 + i) + ".tpf", {{"e" + std::to_string(i), {}}});
  open_storage();
  EXPECT_EQ(built, -1);
  EXPECT_EQ(errors.last_number(), 104130);
  EXPECT_NE(errors.last_text().find("100"), std::string::npos);
  EXPECT_EQ(quit, 1);

  fs::remove_all(root);
  fs::create_directories(root);
  auto bytes = pack::build_pack({{"a", bytes_of("a")}});
  // The word at offset 8 is the entry count (see "count beyond the table" below); 100001 gives
  // 104140.
  pack::set32(bytes.data() + 8, 100001);
  write("big.tpf", bytes);
  open_storage();
  EXPECT_EQ(built, -1);
  EXPECT_EQ(errors.last_number(), 104140);
}

// Damaged headers and tables: each ends in a numbered report, never a crash.
TEST_F(Packs, DamagedTablesAreRefused) {
  // Offset 8 holds the entry count and offset 12 the table length. Every kind of damage here fails
  // the build with -1, and only an oversized count gives 104140.
  const auto good = pack::build_pack({{"a.txt", bytes_of("aaaa")}, {"b.txt", bytes_of("bbbb")}});
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int number;
  };
  const Case cases[] = {
      {"table shorter than its entries", [](auto& b) { pack::set32(b.data() + 12, pack::get32(b.data() + 12) - 1); },
       104120},
      {"table past the end of the file", [](auto& b) { pack::set32(b.data() + 12, 0x7FFFFFF0); }, 104120},
      {"count beyond the table", [](auto& b) { pack::set32(b.data() + 8, 3); }, 104120},
      {"huge count", [](auto& b) { pack::set32(b.data() + 8, 0xFFFFFFFF); }, 104140},
      {"truncated header", [](auto& b) { b.resize(20); }, 104120},
      {"truncated table", [](auto& b) { b.resize(40); }, 104120},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    write("d.tpf", bytes);
    open_storage();
    EXPECT_EQ(built, -1) << c.what;
    EXPECT_EQ(errors.last_number(), c.number) << c.what;
  }
}

TEST_F(Packs, ALongerTableThanItsEntriesIsAccepted) {
  auto bytes = pack::build_pack({{"a.txt", bytes_of("aaaa")}, {"b.txt", bytes_of("bbbb")}});
  // A count of 1 indexes only the first record, so b.txt is not found even though its record is
  // intact.
  pack::set32(bytes.data() + 8, 1);  // the second record is just unused table space
  write("d.tpf", bytes);
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  EXPECT_EQ(load_text(*s, "a.txt"), "aaaa");
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "b.txt"), kNotFound);
}

// ---- Entry reading and repair ----

struct Damaged : GameFolder {
  // One pack holding `data` under "e"; `patch` changes the pack bytes before writing.
  int read_back(const std::vector<std::uint8_t>& data, bool deflate, bool recovery,
                const std::function<void(std::vector<std::uint8_t>&, const pack::WrittenEntry&)>& patch,
                std::vector<std::uint8_t>* out = nullptr) {
    // The pack holds "e" followed by a second entry "next", so e's data and recovery record sit
    // between real bytes, not at the file's end.
    pack::WriterOptions o;
    o.deflate = deflate;
    o.recovery = recovery;
    std::vector<pack::WrittenEntry> layout;
    auto bytes = pack::build_pack({{"e", data}, {"next", bytes_of("the next entry")}}, o, &layout);
    // This checks that the writer stored "e" in the form asked for, so a case meant for one path
    // does not quietly test the other.
    EXPECT_EQ(layout[0].compression, deflate ? pack::kDeflate : pack::kRaw);
    if (patch) patch(bytes, layout[0]);
    write("d.tpf", bytes);
    auto s = open_storage();
    EXPECT_EQ(built, 0);
    ResourceRef ref;
    EXPECT_EQ(s->find_resource(ref, "e"), kPackEntry);
    // The result of the load is returned. `out` is filled only on success, from the ref's buffer
    // and size.
    const int r = s->load_resource(ref, "e");
    if (r == 0 && out) out->assign(ref.data.get(), ref.data.get() + ref.size);
    return r;
  }
};

TEST_F(Damaged, IntactEntriesLoad) {
  for (bool deflate : {false, true}) {
    // Noise goes raw and text goes deflated; each must come back byte for byte.
    const auto data = deflate ? text(5000) : noise(5000, 1);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read_back(data, deflate, true, nullptr, &out), 0);
    EXPECT_EQ(out, data);
  }
  std::vector<std::uint8_t> out;
  // An empty entry loads with result 0 and no bytes.
  EXPECT_EQ(read_back({}, false, true, nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(Damaged, RawEntryWithOneDamagedBlockIsRepaired) {
  const auto data = noise(4000, 2);  // four blocks, the last one short
  // 4000 bytes are 1024 × 3 + 928. The offsets 0 and 3999 hit the first and the short last block,
  // while 1500 and 1501 both hit the second block. At 0 both flips touch byte 0 (0x5A then 0x01),
  // so one byte is damaged.
  for (std::size_t at : {0u, 1500u, 1501u, 3999u}) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read_back(data, false, true,
                        [&](auto& b, const auto& w) {
                          b[w.offset + at] ^= 0x5A;
                          b[w.offset + (at / 1024) * 1024] ^= 0x01;  // same block, another byte
                        },
                        &out),
              0)
        << at;
    EXPECT_EQ(out, data) << at;
  }
}

TEST_F(Damaged, DeflateEntryIsRepairedAndInflated) {
  const auto data = text(60000);
  std::vector<std::uint8_t> out;
  // The middle of the deflated stream is mended before inflating, so 60000 bytes come back
  // exactly.
  EXPECT_EQ(read_back(data, true, true, [&](auto& b, const auto& w) { b[w.offset + w.stored_size / 2] ^= 0xFF; },
                      &out),
            0);
  EXPECT_EQ(out, data);
}

// Every case sets the quit flag. Most give -2 with 104100. Compression code 2 gives -3 with
// 901040, and a declared size one short gives 900040.
TEST_F(Damaged, FailuresEndInTheirNumbers) {
  const auto raw = noise(3000, 3);
  const auto txt = text(20000);
  struct Case {
    const char* what;
    bool deflate;
    bool recovery;
    std::function<void(std::vector<std::uint8_t>&, const pack::WrittenEntry&)> patch;
    int result;
    int number;
  };
  const Case cases[] = {
      {"two damaged blocks at one offset", false, true,
       [](auto& b, const auto& w) {
         // Offsets 10 and 1034 are the same place in two different blocks, and one parity block
         // cannot mend two blocks.
         b[w.offset + 10] ^= 1;
         b[w.offset + 1024 + 10] ^= 1;
       },
       -2, 104100},
      {"no recovery record", false, false, [](auto& b, const auto& w) { b[w.offset + 10] ^= 1; }, -2, 104100},
      {"deflate without record", true, false, [](auto& b, const auto& w) { b[w.offset + 20] ^= 0xFF; }, -2, 104100},
      {"parity length 1..1023", false, true,
       [](auto& b, const auto& w) {
         b[w.offset + 10] ^= 1;
         // The recovery record begins right after the stored data with its parity length. 512 is
         // not 1024, so the record is refused and the damaged block stays unmended.
         pack::set32(b.data() + w.offset + w.stored_size, 512);
       },
       -2, 104100},
      {"compression code 2", false, true, [](auto& b, const auto& w) { b[compression_field(w)] = 2; }, -3, 901040},
      {"declared size too small", true, true,
       [](auto& b, const auto& w) { pack::set32(b.data() + size_field(w), w.size - 1); }, -2, 900040},
      {"declared size too large", true, true,
       [](auto& b, const auto& w) { pack::set32(b.data() + size_field(w), w.size + 1); }, -2, 104100},
      {"impossible declared size", true, true,
       [](auto& b, const auto& w) { pack::set32(b.data() + size_field(w), 0xFFFFFFF0u); }, -2, 104100},
      {"raw size past the file", false, true,
       [](auto& b, const auto& w) { pack::set32(b.data() + size_field(w), 0x7FFFFFF0u); }, -2, 104100},
      {"impossible offset", false, true,
       [](auto& b, const auto& w) {
         // The offset field is 8 bytes, written here in host byte order.
         const std::uint64_t off = 0xFFFFFFFFFFFFFF00ull;
         std::memcpy(b.data() + offset_field(w), &off, 8);
       },
       -2, 104100},
      {"truncated entry", false, true, [](auto& b, const auto& w) { b.resize(w.offset + 100); }, -2, 104100},
  };
  for (const auto& c : cases) {
    quit = 0;
    EXPECT_EQ(read_back(c.deflate ? txt : raw, c.deflate, c.recovery, c.patch), c.result) << c.what;
    EXPECT_EQ(errors.last_number(), c.number) << c.what;
    EXPECT_EQ(quit, 1) << c.what;
  }
  // 104100 names the pack and the entry.
  EXPECT_NE(errors.last_text().find("PacFile = .\\d.tpf\nFile = e"), std::string::npos);
}

// What a read of a damaged entry writes to the debug log: the "damage found" line when a
// recovery record is there to try, the "repaired" line when it worked. A damaged record
// behind intact data is never read.
struct RepairLogCase {
  const char* name;
  bool deflate;
  bool recovery;
  void (*patch)(std::vector<std::uint8_t>&, const pack::WrittenEntry&);
  int result;
  int lines;  // 0 none, 1 the "damage found" line only, 2 both
};

// 3000 bytes of noise make three blocks. The checksums start at record offset 8, two bytes each,
// so 8 + 6 + 5 is parity byte 5. The intact-data case expects no lines because the record behind
// good data is never read.
const RepairLogCase kRepairLogs[] = {
    {"IntactDataDamagedRecord", false, true,
     [](auto& b, const auto& w) {
       // The record: parity length, block count (3), three checksums, 1024 parity bytes.
       b[w.offset + w.stored_size + 8] ^= 0xFF;          // the first block's checksum
       b[w.offset + w.stored_size + 8 + 6 + 5] ^= 0x55;  // a parity byte
     },
     0, 0},
    {"RawBlockRepaired", false, true, [](auto& b, const auto& w) { b[w.offset + 1500] ^= 0x5A; }, 0, 2},
    {"DeflateRepaired", true, true, [](auto& b, const auto& w) { b[w.offset + w.stored_size / 2] ^= 0xFF; }, 0, 2},
    {"TwoBlocksBeyondRepair", false, true,
     [](auto& b, const auto& w) {
       b[w.offset + 10] ^= 1;
       b[w.offset + 1024 + 10] ^= 1;
     },
     -2, 1},
    {"NoRecordToTry", false, false, [](auto& b, const auto& w) { b[w.offset + 10] ^= 1; }, -2, 0},
};

class RepairLog : public Damaged, public ::testing::WithParamInterface<RepairLogCase> {
 protected:
  // The debug log goes into this test's temporary folder and is detached in TearDown, so later
  // tests do not write into a folder that has been removed.
  void SetUp() override { devsupport::set_debug_log_file((root / "debug.log").string()); }
  void TearDown() override { devsupport::set_debug_log_file(""); }
};

TEST_P(RepairLog, LinesAndResult) {
  const RepairLogCase& c = GetParam();
  const auto data = c.deflate ? text(20000) : noise(3000, 4);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(read_back(data, c.deflate, c.recovery, c.patch, &out), c.result);
  if (c.result == 0) {
    EXPECT_EQ(out, data);
  }
  // The repair's own lines (a failure also logs its numbered report).
  const auto bytes = read("debug.log");
  std::string log, line;
  for (std::uint8_t b : bytes) {
    line += static_cast<char>(b);
    if (b != '\n') continue;
    // rfind at position 0 is a prefix test; only lines tagged with the entry name "e" are kept.
    if (line.rfind("[e] ", 0) == 0) log += line;
    line.clear();
  }
  std::string want;
  if (c.lines >= 1) want += "[e] ファイルに破損が見つかりました。修復を試みます。\n";
  if (c.lines >= 2) want += "[e] ファイルの修復に成功しました。\n";
  EXPECT_EQ(log, want);
}

// Each instance is named after its case's `name` field.
INSTANTIATE_TEST_SUITE_P(Entries, RepairLog, ::testing::ValuesIn(kRepairLogs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Damaged, APackThatVanishedCannotBeOpened) {
  write_pack("gone.tpf", {{"e", bytes_of("x")}});
  auto s = open_storage();
  fs::remove(root / "gone.tpf");
  ResourceRef ref;
  // The index was built while the file existed; the find then fails with -2 because the pack
  // cannot be opened.
  EXPECT_EQ(s->find_resource(ref, "e"), -2);
}

// Pack files stay open between reads; two threads reading the same pack at once (the
// sound thread does) each get whole, correct entries, and a rebuilt index starts afresh.
TEST_F(Packs, ReadsFromTwoThreadsAndAfterARebuild) {
  std::vector<pack::MemoryEntry> entries;
  // 40 entries of slightly different sizes, so a read that mixes up entries or positions shows up
  // as a size or byte mismatch.
  for (int i = 0; i < 40; ++i) entries.push_back({"e" + std::to_string(i), noise(3000 + i, i + 1)});
  pack::WriterOptions o;
  o.deflate = true;
  write_pack("data.tpf", entries, o);
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  std::atomic<int> wrong{0};
  // Both threads walk all entries for 20 rounds against the one shared Storage. Any wrong find,
  // load, size or byte adds to an atomic counter.
  auto reader = [&] {
    for (int round = 0; round < 20; ++round) {
      for (const auto& e : entries) {
        ResourceRef ref;
        if (s->find_resource(ref, e.name) != kPackEntry || s->load_resource(ref, e.name) != 0 ||
            !std::equal(e.data.begin(), e.data.end(), ref.data.get()) || ref.size != e.data.size())
          ++wrong;
      }
    }
  };
  std::thread other(reader);
  reader();
  other.join();
  EXPECT_EQ(wrong, 0);

  write_pack("data.tpf", {{"fresh", bytes_of("rebuilt")}});
  // The pack is rewritten with one new entry and the index is rebuilt on the same Storage. The new
  // entry must load from the new file.
  ASSERT_EQ(s->build_pack_index(), 0);
  EXPECT_EQ(load_text(*s, "fresh"), "rebuilt");
}

// The repair itself, on the record the writer makes.
TEST(Repair, RecoveryRecordMendsOneBlock) {
  // 2600 bytes make three blocks of 1024, the last one 552 bytes. The record holds parity length
  // 1024 and block count 3, then three 16-bit checksums from offset 8, then 1024 parity bytes from
  // offset 14.
  const auto data = noise(2600, 9);
  const auto record = pack::make_recovery_record(data);
  ASSERT_EQ(pack::get32(record.data()), 1024u);
  ASSERT_EQ(pack::get32(record.data() + 4), 3u);
  std::vector<std::uint16_t> sums(3);
  for (int j = 0; j < 3; ++j) sums[static_cast<std::size_t>(j)] = pack::get16(record.data() + 8 + 2 * j);
  const std::span<const std::uint8_t> parity(record.data() + 14, 1024);
  // The whole-data hash lets repair_blocks confirm that a rebuilt block is right.
  const std::uint32_t h = name_hash(data.data(), data.size());
  auto broken = data;
  // The whole short block, bytes 2048 to 2599, is zeroed and rebuilt from the parity and the other
  // two blocks.
  for (std::size_t k = 2048; k < 2600; ++k) broken[k] = 0;  // the whole short last block
  EXPECT_TRUE(pack::repair_blocks(broken, sums, parity, h));
  EXPECT_EQ(broken, data);
  broken = data;
  // Byte 5 of two different blocks is flipped; with one parity block this cannot be repaired.
  broken[5] ^= 1;
  broken[1024 + 5] ^= 1;
  EXPECT_FALSE(pack::repair_blocks(broken, sums, parity, h));
}

}  // namespace
}  // namespace tr::storage::test
