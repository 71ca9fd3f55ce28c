#include <gtest/gtest.h>

#include "core/build_secrets.h"
#include "core/hash.h"
#include "core/mt19937.h"
#include "core/sjis.h"

namespace tr {
namespace {

TEST(Hash, MurmurSeedZeroAndTreeVariant) {
  struct Case {
    const char* text;
    std::uint32_t seed0;
    std::uint32_t tree;
  };
  // Expected values from an independent implementation of MurmurHash2.
  const Case cases[] = {
      {"", 0x0, 0x0},
      {"a", 0x92685f5e, 0x2550b18c},
      {"ab", 0x1aa14063, 0x049d2f9d},
      {"abc", 0x13577c9b, 0x5d8a588a},
      {"abcd", 0x26873021, 0x642ad6b6},
      {"SYSTEM_START", 0x674e0092, 0x078e7a72},
      {"W0", 0xae73b7b7, 0x06089c16},
      {"trbin\\trcfg.tbn", 0x40118b2a, 0x4404ab0d},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_hash(c.text), c.seed0) << c.text;
    EXPECT_EQ(tree_name_hash(c.text), c.tree) << c.text;
    EXPECT_EQ(tree_name_hash(c.text) & 0x80000000u, 0u);
  }
}

TEST(Hash, Crc32) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32("", 0), 0u);
  // Incremental use gives the same result as one call.
  EXPECT_EQ(crc32("6789", 4, crc32("12345", 5)), 0xCBF43926u);
}

// Lower-casing a Shift-JIS name touches single-byte 'A'..'Z' only: the second byte of a
// double-byte character keeps its value even when it falls in 'A'..'Z'.
TEST(Sjis, LowerName) {
  const struct {
    const char* what;
    std::string in, out;
  } cases[] = {
      // "ア" is 0x83 0x41: its trail byte is 'A'; 0x83 'Z' likewise.
      {"trail bytes in A..Z", "DATA\\\x83\x41\x83Z.PNG", "data\\\x83\x41\x83Z.png"},
      // "Ｚ" is 0x82 0x79; "ﾊﾞ" are the single half-width bytes 0xCA 0xDE.
      {"full and half width", "CG\\\x83\x41\x82\x79\xCA\xDE" "AB.PNG", "cg\\\x83\x41\x82\x79\xCA\xDE" "ab.png"},
      // A lead byte at the very end does not read past the text.
      {"lead byte last", "AB\x83", "ab\x83"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    sjis::lower_name(s);
    EXPECT_EQ(s, c.out) << c.what;
  }
}

TEST(Sjis, ReplaceCharKeepsDoubleByteCharacters) {
  // 0x95 0x5C ("表") carries a backslash as its second byte.
  std::string s = "a\\\x95\x5C\\b";
  sjis::replace_char(s, '\\', '/');
  EXPECT_EQ(s, "a/\x95\x5C/b");
}

TEST(Sjis, Cp932RoundTripAndRejection) {
  auto cp = sjis::from_utf8("表示テスト");
  ASSERT_TRUE(cp.has_value());
  EXPECT_EQ(*cp, "\x95\x5C\x8E\xA6\x83\x65\x83\x58\x83\x67");
  EXPECT_EQ(sjis::to_utf8(*cp).value(), "表示テスト");
  EXPECT_FALSE(sjis::from_utf8("\xF0\x9F\x98\x80").has_value());  // an emoji has no CP932 form
  EXPECT_EQ(sjis::to_utf8_lossy("ok\x81"), "ok?");
}

// The engine's one UTF-8 to CP932 helper: what converts is converted; what CP932 cannot
// hold, or what is not UTF-8 at all, comes back byte for byte, never empty.
TEST(Sjis, Cp932HelperKeepsWhatItCannotConvert) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"表示テスト", "\x95\x5C\x8E\xA6\x83\x65\x83\x58\x83\x67"},
      {"plain ascii", "plain ascii"},
      {"", ""},
      {"a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x80" "b"},  // an emoji: no CP932 form
      {"bad \xC3", "bad \xC3"},                              // cut UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(sjis::cp932(c.in), c.out) << c.in;
}

TEST(Mt19937, MatchesTheReferenceSequence) {
  // The 10000th output of MT19937 seeded with 5489 is 4123659995.
  Mt19937 mt(5489u);
  std::uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = mt.next();
  EXPECT_EQ(v, 4123659995u);
}

TEST(BuildSecrets, NameLengthTableIsAPermutation) {
  auto t = build::name_length_table();
  std::array<int, 256> seen{};
  for (auto v : t) ++seen[v];
  for (int n : seen) EXPECT_EQ(n, 1);
  int moved = 0;
  for (int i = 0; i < 256; ++i) moved += t[i] != i;
  EXPECT_EQ(moved, 32);  // sixteen disjoint swaps
}

}  // namespace
}  // namespace tr
