// The compiler link, engine side (see compiler_link.h and compiler_link_protocol.h).

#include "devsupport/compiler_link.h"

#include <cstring>

#include "core/sjis.h"
#include "devsupport/compiler_link_protocol.h"
#include "devsupport/errors.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/shared_memory.h"

namespace tr::devsupport {

std::string link_failed_text() { return sjis::cp932("Tavrenコンパイラとデータ通信が出来ませんでした。"); }
std::string compiler_start_failed_text() { return sjis::cp932("Tavrenコンパイラを起動できませんでした。"); }

namespace {

// Walks the data mapping's records. False when a record runs past the end: the list is
// then not trusted at all.
bool read_records(const std::uint8_t* p, std::size_t size, std::uint32_t count, std::vector<LinkedFile>& out) {
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - at < 4) return false;
    const std::uint32_t n = link::get_u32(p + at);
    at += 4;
    if (n == 0 || size - at < n) return false;
    LinkedFile f;
    // The name's terminator is counted in its length.
    f.name.assign(reinterpret_cast<const char*>(p + at), n);
    if (const std::size_t nul = f.name.find('\0'); nul != std::string::npos) f.name.resize(nul);
    at += n;
    if (size - at < 4) return false;
    const std::uint32_t s = link::get_u32(p + at);
    at += 4;
    if (size - at < s) return false;
    f.data.assign(p + at, p + at + s);
    at += s;
    out.push_back(std::move(f));
  }
  return true;
}

}  // namespace

CompilerLinkResult run_compiler_link(const std::string& game_folder, ErrorReporter& errors,
                                     const std::function<void()>& while_compiling) {
  CompilerLinkResult result;
  const std::string compiler = game_folder + std::string(link::kCompilerPath);

  // Without a readable compiler the run stops on the licence notices.
  if (!platform::read_file_head(compiler, 1)) {
    errors.caption = "License Information";
    errors.report(100000, true);
    result.status = 1;
    return result;
  }

  // The link block, cleared, with the engine's version and folder. A folder that does not
  // fit the block cannot be passed on: a cut path would name another folder.
  const link::Names names = link::names_for(game_folder);
  auto block = platform::SharedMemory::create(names.block, link::kBlockSize);
  if (!block || game_folder.size() + 1 > link::kBlockSize - link::kBaseFolder) {
    errors.show_message_box(nullptr, link_failed_text());
    result.status = -1;
    return result;
  }
  std::uint8_t* b = block->data();
  std::memset(b, 0, link::kBlockSize);
  link::put_u32(b + link::kVersion, link::kEngineVersion);
  std::memcpy(b + link::kBaseFolder, game_folder.data(), game_folder.size());

  const int pid = platform::spawn_process(compiler, {std::string(link::kCompilerArgument)});
  if (pid < 0) {
    errors.show_message_box(nullptr, compiler_start_failed_text());
    result.status = 1;
    return result;
  }

  // Work that needs no compiled file goes on while the compiler runs.
  platform::sleep_ms(10);
  if (while_compiling) while_compiling();

  // Wait for the compiler's sizes, or for its end.
  for (;;) {
    if (link::load_flag(b + link::kReady) == 1) break;
    if (platform::poll_process(pid) != -2) {
      result.status = 1;  // ended without an answer: it has said why
      return result;
    }
    platform::sleep_ms(10);
  }
  const std::uint32_t count = link::get_u32(b + link::kFileCount);
  std::uint32_t size = link::get_u32(b + link::kDataSize);
  if (size == 0) size = 16;
  auto data = platform::SharedMemory::create(names.data, size);
  if (!data) {
    errors.show_message_box(nullptr, link_failed_text());
    platform::wait_process(pid);
    result.status = -1;
    return result;
  }
  link::store_flag(b + link::kDataCreated, 1);

  // The data mapping is read only after the compiler has ended.
  while (platform::poll_process(pid) == -2) platform::sleep_ms(10);

  if (count > 0 && !read_records(data->data(), data->size(), count, result.files)) {
    result.files.clear();
    errors.show_message_box(nullptr, link_failed_text());
    result.status = -1;
    return result;
  }
  const char* folder = reinterpret_cast<const char*>(b + link::kBaseFolder);
  result.base_folder.assign(folder, strnlen(folder, link::kBlockSize - link::kBaseFolder - 1));
  if (!result.base_folder.empty() && result.base_folder.back() != '/') result.base_folder += '/';
  const std::uint8_t answer = b[link::kResult];
  data.reset();
  block.reset();

  if (answer != 1) {
    result.files.clear();
    result.status = 1;  // the compiler has shown its own errors
    return result;
  }
  if (result.base_folder.empty() || !platform::set_current_directory(result.base_folder)) {
    errors.show_message_box(nullptr, link_failed_text());
    result.status = -1;
    return result;
  }
  result.status = 0;
  return result;
}

}  // namespace tr::devsupport
