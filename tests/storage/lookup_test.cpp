// Resource lookup: search order of the four storage kinds, name rules, extension
// fall-back, folder files whatever their case on disk, loaders.
#include "tests/storage/fixture.h"

#include "core/sjis.h"

namespace tr::storage::test {
namespace {

using Lookup = GameFolder;

// Only a folder pack exists and no program file carries one. So x.txt, present both loose and
// packed, comes from the folder, and only.txt falls through to the pack.
TEST_F(Lookup, FolderBeatsPackWithoutAppendedPack) {
  write("x.txt", bytes_of("folder"));
  write_pack("data.tpf", {{"x.txt", bytes_of("pack")}, {"only.txt", bytes_of("packed")}});
  auto s = open_storage();
  ASSERT_EQ(built, 0);
  // The last two places are swapped compared with the order used when an appended pack exists (see
  // AppendedPackComesFirstAndNoFolderIsScanned).
  EXPECT_EQ(s->search_order(), (std::array<int, 4>{0, 1, 3, 2}));
  EXPECT_EQ(load_text(*s, "x.txt"), "folder");
  EXPECT_EQ(load_text(*s, "only.txt"), "packed");
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "x.txt"), kFolderFile);
  EXPECT_EQ(s->find_resource(ref, "only.txt"), kPackEntry);
  EXPECT_EQ(s->find_resource(ref, "none.txt"), kNotFound);
}

// A program file carrying a pack, built the way the pack tool builds it.
void write_program(GameFolder& g, const std::string& rel, const std::vector<pack::MemoryEntry>& entries,
                   std::uint32_t saver_size = 0) {
  // `r` is the program's own length, where the appended header will start; the trailer later
  // points back to it.
  std::vector<std::uint8_t> prog = noise(3000, 7);  // "the engine"
  const auto r = static_cast<std::uint32_t>(prog.size());
  // The header is the magic, then the header size plus saver_size, then saver_size itself, then a
  // zero word. saver_size bytes of 0x42 follow as the screen saver image, then the pack.
  std::vector<std::uint8_t> head(pack::kAppendedMagic, pack::kAppendedMagic + 4);
  pack::put32(head, static_cast<std::uint32_t>(pack::kAppendedHeaderSize + saver_size));
  pack::put32(head, saver_size);
  pack::put32(head, 0);
  prog.insert(prog.end(), head.begin(), head.end());
  prog.insert(prog.end(), saver_size, 0x42);
  const auto packed = pack::build_pack(entries);
  prog.insert(prog.end(), packed.begin(), packed.end());
  // The trailer goes last so a reader can find it from the file's end and follow appended_offset
  // back to the header at `r`.
  pack::Trailer t;
  t.appended_offset = r;
  const auto trailer = pack::make_trailer(t);
  prog.insert(prog.end(), trailer.begin(), trailer.end());
  g.write(rel, prog);
}

// With an appended pack, packs on disk are not indexed. update1.tpf does not override x.txt, and
// other.txt is not found. check_appended_pack has to run before build_pack_index, hence
// open_storage(false) and the explicit build.
TEST_F(Lookup, AppendedPackComesFirstAndNoFolderIsScanned) {
  write_program(*this, "game.bin", {{"x.txt", bytes_of("appended")}});
  write("x.txt", bytes_of("folder"));
  write("loose.txt", bytes_of("loose"));
  write_pack("other.tpf", {{"other.txt", bytes_of("other")}});
  write_pack("update1.tpf", {{"x.txt", bytes_of("update")}});
  auto s = open_storage(false);
  s->set_program_file(folder() + "game.bin");
  ASSERT_EQ(s->check_appended_pack(), 0);
  EXPECT_TRUE(s->appended());
  EXPECT_TRUE(s->packed_configuration());
  EXPECT_FALSE(s->screen_saver());
  ASSERT_EQ(s->build_pack_index(), 0);
  EXPECT_EQ(s->search_order(), (std::array<int, 4>{0, 1, 2, 3}));
  ASSERT_EQ(s->packs().size(), 1u);
  EXPECT_EQ(load_text(*s, "x.txt"), "appended");
  EXPECT_EQ(load_text(*s, "loose.txt"), "loose");  // the folder is still searched, last
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "other.txt"), kNotFound);
}

TEST_F(Lookup, ProgramResourcesWithoutAndWithTrailer) {
  write("plain.bin", noise(100, 1));
  write_program(*this, "saver.bin", {{"a", bytes_of("a")}}, 54);
  auto s = open_storage(false);
  // A program file with no trailer passes the check with result 0 and is simply not marked
  // appended.
  s->set_program_file(folder() + "plain.bin");
  EXPECT_EQ(s->check_appended_pack(), 0);
  EXPECT_FALSE(s->appended());
  EXPECT_EQ(s->program_resource_size(), 4);

  s->set_program_file(folder() + "saver.bin");
  EXPECT_EQ(s->check_appended_pack(), 0);
  EXPECT_TRUE(s->appended());
  EXPECT_TRUE(s->screen_saver());
  // The saver image is exactly the saver_size bytes written between the header and the pack.
  EXPECT_EQ(s->screen_saver_image().size(), 54u);

  // A damaged trailer, or one whose offset is 0, fails the check.
  auto bad = read("saver.bin");
  // Flipping the trailer's first byte, found kTrailerSize bytes before the end, is enough to make
  // the check return -1.
  bad[bad.size() - pack::kTrailerSize] ^= 1;
  write("bad.bin", bad);
  s->set_program_file(folder() + "bad.bin");
  EXPECT_EQ(s->check_appended_pack(), -1);
  pack::Trailer zero;
  zero.appended_offset = 0;
  // This trailer is otherwise well formed; only its zero offset makes it fail.
  auto prog = noise(64, 3);
  const auto tr = pack::make_trailer(zero);
  prog.insert(prog.end(), tr.begin(), tr.end());
  write("zero.bin", prog);
  s->set_program_file(folder() + "zero.bin");
  EXPECT_EQ(s->check_appended_pack(), -1);
}

// A compiler-list entry outranks folder and pack, matched ignoring case. A preload slot then
// outranks the compiler entry. The ref names group 2, slot 0, since that was the first slot added
// to group 2.
TEST_F(Lookup, PreloadAndCompilerListWinOverPacksAndFolder) {
  write("x.txt", bytes_of("folder"));
  write_pack("data.tpf", {{"x.txt", bytes_of("pack")}});
  auto s = open_storage();
  s->add_compiler_file({"X.TXT", bytes_of("compiler")});
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "x.txt", true), kCompilerFile);
  EXPECT_EQ(ref.type, 0);  // a compiler-file hit carries no type
  EXPECT_EQ(load_text(*s, "x.txt"), "compiler");
  s->add_preload_slot(2, {"x.TXT", kTypePng, bytes_of("preload")});
  EXPECT_EQ(s->find_resource(ref, "x.txt", true), kPreloadCache);
  EXPECT_EQ(ref.cache_group, 2);
  EXPECT_EQ(ref.cache_slot, 0);
  EXPECT_EQ(ref.type, kTypePng);
  EXPECT_EQ(load_text(*s, "x.txt"), "preload");
}

TEST_F(Lookup, PreloadGroupDropsItsOldestSlot) {
  auto s = open_storage();
  // 513 adds into one group keep 512: the oldest, n0, is dropped, so index 0 now holds n1.
  for (int i = 0; i < 513; ++i) s->add_preload_slot(0, {"n" + std::to_string(i), 0, {}});
  EXPECT_EQ(s->preload_count(0), 512u);
  EXPECT_EQ(s->preload_name(0, 0), "n1");
  // Moving slot 0 to the end shifts the rest down, so n1 ends up at index 511.
  EXPECT_TRUE(s->move_preload_slot_to_end(0, 0));
  EXPECT_EQ(s->preload_name(0, 511), "n1");
  EXPECT_FALSE(s->add_preload_slot(4, {"x", 0, {}}));
}

// Folder names are matched ignoring case, with backslash as the separator. A CP932 lookup name is
// matched against its UTF-8 form on disk.
TEST_F(Lookup, FolderFilesAreFoundWhateverTheirCase) {
  write("CG/Sub/Bg01.PNG", bytes_of("png"));
  write("trbin/TRT00001.TBN", bytes_of("tbn"));
  // "声.OGG" in CP932 on the lookup side, UTF-8 on disk.
  write("ボイス/声.OGG", bytes_of("ogg"));
  fs::create_directories(root / "adir");
  auto s = open_storage();
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "cg\\sub\\bg01.png", true), kFolderFile);
  EXPECT_EQ(ref.type, kTypePng);
  EXPECT_EQ(load_text(*s, "cg\\sub\\bg01.png"), "png");
  EXPECT_EQ(load_text(*s, "trbin\\trt00001.tbn"), "tbn");
  const std::string voice = *sjis::from_utf8("ボイス\\声.ogg");
  EXPECT_EQ(s->find_resource(ref, voice, true), kFolderFile);
  EXPECT_EQ(ref.type, kTypeOgg);
  EXPECT_EQ(load_text(*s, voice), "ogg");
  EXPECT_EQ(s->find_resource(ref, "adir"), kNotFound);  // a directory is no file
  EXPECT_EQ(s->find_resource(ref, "cg\\missing.png"), kNotFound);
}

// Folder contents are not cached: a file written after the storage opened is found at once, and a
// removed one is gone at once.
TEST_F(Lookup, FolderChangesAreSeenAtOnce) {
  write("cg/old.png", bytes_of("old"));
  auto s = open_storage();
  ResourceRef ref;
  EXPECT_EQ(s->find_resource(ref, "cg\\new.png"), kNotFound);
  write("cg/NEW.PNG", bytes_of("new"));
  EXPECT_EQ(load_text(*s, "cg\\new.png"), "new");
  fs::remove(root / "cg/NEW.PNG");
  EXPECT_EQ(s->find_resource(ref, "cg\\new.png"), kNotFound);
}

// Only these endings give codes, case ignored. ".jpeg" and a bare "png" with no dot both give 0.
TEST_F(Lookup, TypeCodesFromNameEndings) {
  const std::pair<const char*, int> cases[] = {
      {"a.BMP", 1}, {"a.png", 2}, {"a.Jpg", 3}, {"a.gif", 4}, {"a.psd", 7}, {"a.tcg", 8},
      {"a.psb", 9}, {"a.WEBP", 10}, {"a.wav", 5}, {"a.ogg", 6}, {"a.jpeg", 0}, {"png", 0},
  };
  for (auto [name, code] : cases) EXPECT_EQ(type_from_name(name), code) << name;
}

TEST_F(Lookup, UpperCaseDoubleByteNameFoundInAPack) {
  // An upper-case name with a double-byte character is found through its lower-case form.
  write_pack("data.tpf", {{"\x83\x41" "a.txt", bytes_of("kana")}});
  auto s = open_storage();
  std::string in = "\x83\x41" "A.TXT", out;
  ResourceRef ref;
  // Kind 9 takes the name as given, without trying any ending, as the "doc/readme" case of the
  // fall-back test shows.
  EXPECT_EQ(s->resolve_resource_name(ref, out, in, 9), 0);
  EXPECT_EQ(out, "\x83\x41" "a.txt");
}

// One resolve_resource_name case: the name, the kind, the image and sound ending orders to set,
// the expected result, and the expected resolved name (checked only when the result is not
// negative).
struct FallbackCase {
  const char* name;
  int kind;
  ImageOrder image;
  SoundOrder sound;
  int result;
  const char* out;
};

// A result of 0 means `out` names an existing file. A result of 1 means nothing was found and
// `out` holds a fall-back spelling. Kind 2 gives -1. Dot segments, doubled slashes and a leading
// ":/" are removed. The output is lower case with backslashes. A name that already has an ending
// is never tried with another.
TEST_F(Lookup, ExtensionFallBackInPriorityOrder) {
  write("img/a.bmp", bytes_of("bmp"));
  write("img/a.jpg", bytes_of("jpg"));
  write("img/b.webp", bytes_of("webp"));
  write("se/s.wav", bytes_of("wav"));
  write("se/s.ogg", bytes_of("ogg"));
  write("se/t.wav", bytes_of("wav"));
  write("doc/readme", bytes_of("txt"));
  const FallbackCase cases[] = {
      {"img/a", 0, kDefaultImageOrder, kDefaultSoundOrder, 0, "img\\a.bmp"},
      {"IMG\\A", 0, {3, 2, 0, 0, 0, 0, 0}, kDefaultSoundOrder, 0, "img\\a.jpg"},
      {"img/a", 0, {0, 0, 0, 0, 0, 0, 0}, kDefaultSoundOrder, 1, "img\\a"},
      {"img/a", 0, {1, 9, 6, 0, 0, 0, 0}, kDefaultSoundOrder, 1, "img\\a.webp"},
      {"img/b", 0, {1, 9, 6, 0, 0, 0, 0}, kDefaultSoundOrder, 0, "img\\b.webp"},
      {"IMG/A.PNG", 0, kDefaultImageOrder, kDefaultSoundOrder, 1, "img\\a.png"},  // never another ending
      {"./img/../img//a.BMP", 0, kDefaultImageOrder, kDefaultSoundOrder, 0, "img\\a.bmp"},
      {":/img/a.jpg", 0, kDefaultImageOrder, kDefaultSoundOrder, 0, "img\\a.jpg"},
      {"se/s", 1, kDefaultImageOrder, {1, 2}, 0, "se\\s.ogg"},
      {"se/s", 1, kDefaultImageOrder, {2, 1}, 0, "se\\s.wav"},
      {"se/t", 1, kDefaultImageOrder, {1, 0}, 1, "se\\t.ogg"},
      {"doc/readme", 9, kDefaultImageOrder, kDefaultSoundOrder, 0, "doc\\readme"},
      {"doc/readme", 0, kDefaultImageOrder, kDefaultSoundOrder, 1, "doc\\readme.webp"},
      {"img/a", 2, kDefaultImageOrder, kDefaultSoundOrder, -1, ""},
  };
  auto s = open_storage();
  for (const auto& c : cases) {
    // The orders are set afresh for each case, so no case depends on the one before it.
    s->set_extension_orders(c.image, c.sound);
    std::string name = c.name, out;
    ResourceRef ref;
    EXPECT_EQ(s->resolve_resource_name(ref, out, name, c.kind), c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(out, c.out) << c.name;
    }
    // The caller's name is rewritten in place with forward slashes only, even when the input used
    // backslashes.
    EXPECT_EQ(name.find('\\'), std::string::npos) << "the caller's name gets slashes";
  }
}

// Spaces survive resolution unchanged, case is folded, and the image fall-back supplies ".png".
TEST_F(Lookup, SpacesAreAllowedInResourceNames) {
  write("my pics/a b.png", bytes_of("x"));
  auto s = open_storage();
  std::string name = "My Pics/A B", out;
  ResourceRef ref;
  EXPECT_EQ(s->resolve_resource_name(ref, out, name, 0), 0);
  EXPECT_EQ(out, "my pics\\a b.png");
}

// Each loader path fails with -3: a folder file that is not on disk, a compiler-file index with
// nothing registered, and an unknown state value. Only the first is checked for its report number.
TEST_F(Lookup, LoadersReportFailures) {
  auto s = open_storage();
  ResourceRef ref;
  ref.state = kFolderFile;
  EXPECT_EQ(s->load_resource(ref, "gone.txt"), -3);
  EXPECT_EQ(errors.last_number(), 104010);
  ref.state = kCompilerFile;
  ref.compiler_file = 5;
  EXPECT_EQ(s->load_resource(ref, "gone.txt"), -3);
  ref.state = 9;
  EXPECT_EQ(s->load_resource(ref, "gone.txt"), -3);
}

}  // namespace
}  // namespace tr::storage::test
