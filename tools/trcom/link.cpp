// trcom's side of the compiler link (see link.h and devsupport/compiler_link_protocol.h).

#include "tools/trcom/link.h"

#include <unistd.h>

#include <cstring>
#include <iostream>

#include "core/sjis.h"
#include "devsupport/compiler_link_protocol.h"
#include "devsupport/editor.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "platform/shared_memory.h"
#include "tools/trcom/folder.h"

namespace tr::trcom {

namespace link = devsupport::link;

namespace {

// The compile errors in the engine's error dialog. Its Edit button opens the first error's
// source at its line; the dialog stays until Exit.
void show_errors(const std::string& folder, const Diagnostics& diag) {
  // Only an error that names a file qualifies, since warnings and errors without a file have no
  // place to open, and the Edit button depends on finding one.
  const Diagnostic* first = nullptr;
  for (const Diagnostic& d : diag.items()) {
    if (!d.warning && !d.file.empty()) {
      first = &d;
      break;
    }
  }
  std::string reason;
  auto backend = platform::create_backend(platform::env_flag("TR_HEADLESS"), reason);
  platform::ErrorDialog dialog;
  dialog.caption_utf8 = "Tavren Debug Info.";
  if (first) {
    // The header names the first error's file and line; the full formatted diagnostic list follows
    // it.
    dialog.text_utf8 = "[対象ファイル]\n" + first->file + "\n\n[場所]\n" + std::to_string(first->line) + " 行目\n\n[内容]\n\n";
  }
  dialog.text_utf8 += diag.format();
  dialog.edit = first ? platform::ErrorDialog::Edit::Enabled : platform::ErrorDialog::Edit::Disabled;
  const bool headless = backend->is_headless();
  if (first) {
    dialog.on_edit = [&] {
      devsupport::jump_to_editor(folder, sjis::from_utf8(first->file).value_or(first->file), first->line > 0 ? first->line : 1,
                                 headless);
    };
  }
  backend->error_dialog(dialog);
}

}  // namespace

// The program path must be absolute and end with the engine's compiler path; whatever comes before
// that tail is the game folder.
int run_link(const std::string& program) {
  const std::string tail(link::kCompilerPath);
  if (program.size() <= tail.size() || program.compare(program.size() - tail.size(), tail.size(), tail) != 0 ||
      program[0] != '/') {
    std::cerr << "trcom: \"tr\" is the engine's link mode; trcom must be started by the engine from "
                 "GAME/system/TRCom/trcom\n";
    return 2;
  }
  const std::string game_folder = program.substr(0, program.size() - tail.size());
  const link::Names names = link::names_for(game_folder);
  auto block = platform::SharedMemory::open(names.block);
  // The engine must already have created the block, at full size, stamped with the matching
  // version.
  if (!block || block->size() < link::kBlockSize ||
      link::get_u32(block->data() + link::kVersion) != link::kEngineVersion) {
    std::cerr << "trcom: no engine is waiting for the compiler of " << game_folder << "\n";
    return 2;
  }
  std::uint8_t* b = block->data();
  const char* text = reinterpret_cast<const char*>(b + link::kBaseFolder);
  // strnlen bounds the base folder to the block, so a missing terminator cannot read past it.
  const std::string base(text, strnlen(text, link::kBlockSize - link::kBaseFolder - 1));

  std::string log;
  FolderBuild build;
  // The build stays in memory, and the files reach the engine only through shared memory.
  const int status = build_folder(base, log, build);
  std::cerr << log;

  // The transfer: every compiled file under its engine name.
  std::vector<std::uint8_t> data;
  std::uint32_t count = 0;
  if (status == 0) {
    for (const OutputFile& f : build.output.files) {
      // Each record is a u32 name length counting the NUL, the name with its NUL, a u32 byte
      // count, then the bytes. For example, "trbin\\a.tbn" is 11 characters, so its length word is
      // 12.
      const std::string name = "trbin\\" + f.name;
      std::uint8_t word[4];
      link::put_u32(word, static_cast<std::uint32_t>(name.size() + 1));
      data.insert(data.end(), word, word + 4);
      data.insert(data.end(), name.begin(), name.end());
      data.push_back(0);
      link::put_u32(word, static_cast<std::uint32_t>(f.bytes.size()));
      data.insert(data.end(), word, word + 4);
      data.insert(data.end(), f.bytes.begin(), f.bytes.end());
      ++count;
    }
  }
  // The count and size are stored before kReady is set, so the engine has them when it sees the
  // flag.
  link::put_u32(b + link::kFileCount, count);
  link::put_u32(b + link::kDataSize, static_cast<std::uint32_t>(data.size()));
  link::store_flag(b + link::kReady, 1);

  // The engine makes the data mapping; an engine that has gone away will never do so.
  const pid_t engine = ::getppid();
  while (link::load_flag(b + link::kDataCreated) != 1) {
    if (::getppid() != engine) return 2;
    platform::sleep_ms(10);
  }
  // When there is no data, from a failed build or no files, the data mapping is never opened.
  if (!data.empty()) {
    auto mapping = platform::SharedMemory::open(names.data);
    if (!mapping || mapping->size() < data.size()) {
      std::cerr << "trcom: cannot reach the engine's data mapping\n";
      b[link::kResult] = 0;
      return 2;
    }
    std::memcpy(mapping->data(), data.data(), data.size());
  }
  if (status != 0) {
    // The result is stored before the dialog, which stays open until Exit.
    b[link::kResult] = 0;  // do not run
    show_errors(base, build.diagnostics);
    return status;
  }
  b[link::kResult] = 1;
  return 0;
}

}  // namespace tr::trcom
