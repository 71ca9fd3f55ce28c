// The settings program ("エンジン設定"): the player's display, drawing and save-folder
// choices, written to "trcfg.dat" and "trsfs.dat" of the game folder.
//
//   エンジン設定 [--game DIR] [/trcfg]            the window
//   エンジン設定 [--game DIR] --set NAME=VALUE...  no window: change and write
//   エンジン設定 [--game DIR] --list               no window: print every setting
//
// The game folder is DIR, else the program's own folder. Exit code 0; 1 when the files
// cannot be written or the window cannot open; 2 for a bad option or value.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "tools/settings/settings_items.h"
#include "tools/settings/settings_window.h"

namespace {

void print_list(const tr::settings::SettingsWords& words, const std::string& folder) {
  for (const tr::settings::Item& item : tr::settings::items()) {
    const int c = words.choice(item);
    std::printf("%s=%u\t%s: %s\n", item.name, words.word(item), item.label, c >= 0 ? item.choices[c].label : "(既定)");
  }
  const std::uint32_t scheme = words.word(*tr::settings::find_item("save_folder"));
  std::printf("save folder: %s\n", tr::settings::save_folder_text(folder, scheme).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<std::string> assignments;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--game" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      assignments.push_back(argv[++i]);
    } else if (a == "--list") {
      list = true;
    } else if (a == "/trcfg" || a == "/TRCFG") {
      // The engine's switch: the window, as without it.
    } else {
      std::fprintf(stderr, "usage: %s [--game DIR] [/trcfg | --set NAME=VALUE ... | --list]\n", argv[0]);
      return 2;
    }
  }
  if (folder.empty()) {
    const std::string self = tr::platform::executable_path();
    folder = self.substr(0, self.rfind('/') + 1);
  }
  folder = tr::platform::absolute_path(folder);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');

  tr::settings::SettingsWords words = tr::settings::load(folder);
  if (!assignments.empty()) {
    std::string error;
    for (const std::string& a : assignments) {
      if (!tr::settings::apply_assignment(words, a, error)) {
        std::fprintf(stderr, "settings: %s\n", error.c_str());
        return 2;
      }
    }
    if (!tr::settings::save(folder, words, error)) {
      std::fprintf(stderr, "settings: %s\n", error.c_str());
      return 1;
    }
  }
  if (list) print_list(words, folder);
  if (list || !assignments.empty()) return 0;

  switch (tr::settings::run_window(words, folder)) {
    case tr::settings::WindowResult::Cancelled: return 0;
    case tr::settings::WindowResult::Failed: return 1;
    case tr::settings::WindowResult::Accepted: break;
  }
  std::string error;
  if (!tr::settings::save(folder, words, error)) {
    std::fprintf(stderr, "settings: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
