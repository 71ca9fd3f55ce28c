// The preload cache as FILEOP fills it: slot order, re-preloading, separate groups, the
// 512-slot limit, the extension fall-back, and lookups finding the slots first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/preload_cache.h"
#include "tests/storage/fixture.h"

namespace tr::storage::test {
namespace {

class Preload : public GameFolder {};

std::vector<std::string> names_of(const Storage& s, int group) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < s.preload_count(group); ++k) out.push_back(s.preload_name(group, static_cast<int>(k)));
  return out;
}

TEST_F(Preload, SlotsKeepAgeOrderPerGroup) {
  write("a.png", bytes_of("A"));
  write("b.png", bytes_of("B"));
  write("c.bmp", bytes_of("C"));
  auto s = open_storage();
  using V = std::vector<std::string>;
  struct Step {
    const char* what;
    int group;
    const char* name;
    V group0, group1;
  } steps[] = {
      {"first slot", 0, "a.png", V{"a.png"}, V{}},
      {"second slot goes last", 0, "b.png", V{"a.png", "b.png"}, V{}},
      {"preloaded again: moved to the end, not duplicated", 0, "a.png", V{"b.png", "a.png"}, V{}},
      {"another group gets its own slot", 1, "a.png", V{"b.png", "a.png"}, V{"a.png"}},
      {"names without an ending take the image order", 1, "c", V{"b.png", "a.png"}, V{"a.png", "c.bmp"}},
      {"upper case and slashes are normalised", 0, "B.PNG", V{"a.png", "b.png"}, V{"a.png", "c.bmp"}},
      {"a name found nowhere changes nothing", 0, "missing", V{"a.png", "b.png"}, V{"a.png", "c.bmp"}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(preload_resource(*s, st.group, st.name, PreloadKind::Image), 0);
    EXPECT_EQ(names_of(*s, 0), st.group0);
    EXPECT_EQ(names_of(*s, 1), st.group1);
  }
  EXPECT_EQ(preload_resource(*s, 4, "a.png", PreloadKind::Image), -1);
  EXPECT_EQ(preload_resource(*s, -1, "a.png", PreloadKind::Image), -1);
}

TEST_F(Preload, SoundsTakeTheSoundOrder) {
  write("voice.wav", bytes_of("W"));
  write("voice.ogg", bytes_of("O"));
  auto s = open_storage();
  EXPECT_EQ(preload_resource(*s, 2, "voice", PreloadKind::Sound), 0);
  EXPECT_EQ(names_of(*s, 2), std::vector<std::string>{"voice.ogg"});
  // As an image the same name finds nothing.
  EXPECT_EQ(preload_resource(*s, 2, "voice", PreloadKind::Image), 0);
  EXPECT_EQ(s->preload_count(2), 1u);
}

TEST_F(Preload, TheFiveHundredThirteenthDropsTheOldest) {
  for (int k = 0; k <= 512; ++k) write("p" + std::to_string(k) + ".png", bytes_of(std::to_string(k)));
  auto s = open_storage();
  for (int k = 0; k <= 512; ++k) ASSERT_EQ(preload_resource(*s, 3, "p" + std::to_string(k) + ".png", PreloadKind::Image), 0);
  ASSERT_EQ(s->preload_count(3), 512u);
  EXPECT_EQ(s->preload_name(3, 0), "p1.png");
  EXPECT_EQ(s->preload_name(3, 511), "p512.png");
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "p0.png"), kFolderFile);  // dropped: the folder again
}

TEST_F(Preload, TheCacheIsSearchedBeforePacksAndFolder) {
  write_pack("data.tpf", {{"pic.png", bytes_of("from the pack"), kTypePng}});
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  ASSERT_EQ(preload_resource(*s, 0, "pic", PreloadKind::Image), 0);
  // A loose file of the same name now exists too; the slot still wins.
  write("pic.png", bytes_of("from the folder"));
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "pic.png", true), kPreloadCache);
  EXPECT_EQ(ref.type, kTypePng);  // the slot keeps the type of the entry it was read from
  EXPECT_EQ(load_text(*s, "pic.png"), "from the pack");
  EXPECT_TRUE(resource_exists(*s, "PIC.png"));
  EXPECT_FALSE(resource_exists(*s, "pic.gif"));
}

}  // namespace
}  // namespace tr::storage::test
