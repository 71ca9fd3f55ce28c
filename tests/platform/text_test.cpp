// The text service against the IPA fonts the install script puts in place.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text.h"

namespace tr::platform::text {
namespace {

int inked(const GlyphCell& g) {
  return static_cast<int>(std::count_if(g.coverage.begin(), g.coverage.end(), [](std::uint8_t v) { return v > 0; }));
}

TEST(TextService, RasterisesJapaneseWithCoverageAndBearing) {
  auto font = Font::open("IPAGothic", 24);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->fell_back());
  EXPECT_EQ(font->family(), "IPAGothic");
  const GlyphCell& a = font->glyph(U'あ');
  ASSERT_GT(a.width, 0);
  ASSERT_GT(a.rows, 0);
  EXPECT_EQ(a.coverage.size(), static_cast<std::size_t>(a.width * a.rows));
  EXPECT_GT(inked(a), a.width * a.rows / 10);  // a real shape, not a dot
  EXPECT_TRUE(std::any_of(a.coverage.begin(), a.coverage.end(), [](std::uint8_t v) { return v == 255; }));
  // Bearing checks: the glyph's top lies above the baseline and within the ascent, and its ink
  // ends at most one pixel past the advance.
  EXPECT_GT(a.top, 0);
  EXPECT_LE(a.top, font->ascent());
  EXPECT_LE(a.left + a.width, a.advance + 1);
  const GlyphCell& space = font->glyph(U' ');
  EXPECT_EQ(inked(space), 0);
  EXPECT_GT(space.advance, 0);
  // The CP932 door gives the same cell: 0x82A0 is あ.
  EXPECT_EQ(&font->glyph_cp932(0x82A0), &a);
}

TEST(TextService, HalfWidthAdvancesHalfAFullWidthOneInTheFixedPitchFace) {
  auto font = Font::open("IPAGothic", 24);
  ASSERT_NE(font, nullptr);
  struct Case {
    char32_t cp;
    int advance;
  };
  // At size 24 in the fixed-pitch face, ASCII letters and digits and half-width katakana advance
  // 12, while full-width forms, kana and kanji advance 24.
  for (const Case& c : {Case{U'A', 12}, Case{U'1', 12}, Case{U'ｱ', 12}, Case{U'Ａ', 24}, Case{U'あ', 24}, Case{U'漢', 24}}) {
    EXPECT_EQ(font->glyph(c.cp).advance, c.advance) << static_cast<std::uint32_t>(c.cp);
  }
  // measure adds up the advances, so A (12) plus あ (24) gives 36. The CP932 path must give the
  // same total from the same two characters.
  EXPECT_EQ(font->measure(U"Aあ"), 36);
  EXPECT_EQ(font->measure_cp932("A\x82\xa0"), 36);  // "Aあ" in CP932
  // The proportional face gives letters their own widths.
  auto proportional = Font::open("IPAPGothic", 24);
  ASSERT_NE(proportional, nullptr);
  EXPECT_LT(proportional->glyph(U'i').advance, proportional->glyph(U'W').advance);
}

TEST(TextService, UnknownFacesFallBackToIpaFonts) {
  struct Case {
    const char* asked;
    const char* opened;
  };
  // Each name that is not installed maps to an IPA family of its kind: the proportional Gothic
  // name to IPAPGothic, the fixed Gothic name to IPAGothic and the Mincho name to IPAMincho. Any
  // other name, including the empty one, maps to IPAGothic.
  for (const Case& c : {Case{"ＭＳ Ｐゴシック", "IPAPGothic"}, Case{"ＭＳ ゴシック", "IPAGothic"},
                        Case{"ＭＳ 明朝", "IPAMincho"}, Case{"No Such Face", "IPAGothic"}, Case{"", "IPAGothic"}}) {
    auto font = Font::open(c.asked, 16);
    ASSERT_NE(font, nullptr) << c.asked;
    EXPECT_TRUE(font->fell_back()) << c.asked;
    EXPECT_EQ(font->family(), c.opened) << c.asked;
    // Whatever face it falls back to, the font must still draw a kanji with ink.
    EXPECT_GT(inked(font->glyph(U'字')), 0) << c.asked;
  }
  // A zero size gives no font at all rather than a fallback.
  EXPECT_EQ(Font::open("IPAGothic", 0), nullptr);
}

TEST(TextService, ListsFacesOnceWithTheirPitch) {
  const std::vector<FaceInfo> faces = list_faces();
  auto find = [&](const char* name) {
    return std::find_if(faces.begin(), faces.end(), [&](const FaceInfo& f) { return f.family == name; });
  };
  ASSERT_NE(find("IPAGothic"), faces.end());
  ASSERT_NE(find("IPAPGothic"), faces.end());
  EXPECT_FALSE(find("IPAPGothic")->fixed_pitch);
  // Exactly one entry is expected per family, so IPAGothic is counted to show it is not repeated.
  EXPECT_EQ(std::count_if(faces.begin(), faces.end(), [](const FaceInfo& f) { return f.family == "IPAGothic"; }), 1);
}

TEST(TextService, DecodesUtf8AndCp932) {
  // 0xff can never start valid UTF-8, so it becomes U+FFFD while the characters around it decode
  // normally.
  EXPECT_EQ(decode_utf8("aあ\xff"), U"aあ\uFFFD");
  // The two bytes left from a three-byte sequence each give their own U+FFFD.
  EXPECT_EQ(decode_utf8("\xe3\x81"), U"\uFFFD\uFFFD");  // cut short
  // 0xB1 is a single-byte half-width katakana in CP932, so three bytes after the ASCII a give two
  // characters.
  EXPECT_EQ(decode_cp932("a\x82\xa0\xb1"), U"aあｱ");
  EXPECT_EQ(decode_cp932("\x82"), U"\uFFFD");  // a lone lead byte
}

}  // namespace
}  // namespace tr::platform::text
