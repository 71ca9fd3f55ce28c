// Fuzz target: the bytes are a pack file in a game folder, then the same bytes as a
// program file that may carry an appended pack. Registration, the index build and the
// reading of every entry must end in a result, never in a crash, hang or overrun.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "devsupport/errors.h"
#include "storage/storage.h"

namespace {

std::string g_dir;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Looks up and reads the entries the index holds, by their names.
void read_all(tr::storage::Storage& s) {
  std::string name;
  for (std::size_t i = 0; i < s.index().size() && i < 64; ++i) {
    if (!s.index_entry_name(i, name)) continue;
    tr::storage::ResourceRef ref;
    if (s.find_resource(ref, name, true) > 0) s.load_resource(ref, name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TR_QUIET", "1", 1);
  char templ[] = "/tmp/trfuzz-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_dir = std::string(templ) + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t quit = 0;
  tr::devsupport::ErrorReporter errors(&quit);
  // 1. As a pack file in the game folder.
  write_file(g_dir + "data.tpf", data, size);
  {
    tr::storage::Storage s(errors);
    s.set_game_folder(g_dir);
    if (s.build_pack_index() == 0) read_all(s);
  }
  std::remove((g_dir + "data.tpf").c_str());
  // 2. As a program file that may carry a pack (its trailer decides).
  write_file(g_dir + "prog", data, size);
  {
    tr::storage::Storage s(errors);
    s.set_game_folder(g_dir);
    s.set_program_file(g_dir + "prog");
    if (s.check_appended_pack() == 0 && s.appended() && s.build_pack_index() == 0) read_all(s);
  }
  return 0;
}
