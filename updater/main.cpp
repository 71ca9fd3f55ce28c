// The update program. Options:
//   --headless       no window: each message box is written to standard output and
//                    answered from --answers (or with its first button)
//   --answers LIST   headless: button numbers in order, such as 0,1 (0 = Yes/OK, 1 = No)
//   --package DIR    the unpacked package folder (default: the current folder)
// The exit code is 0 whatever happened; a bad option gives 2.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
  bool headless = false;
  std::string answers;
  std::string package = tr::platform::current_directory();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--headless") {
      headless = true;
    } else if ((a == "--answers" || a == "--package") && i + 1 < argc) {
      (a == "--answers" ? answers : package) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: updater [--headless] [--answers LIST] [--package DIR]\n");
      return 0;
    } else {
      std::fprintf(stderr, "updater: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::string reason;
  auto backend = tr::platform::create_backend(headless, reason);
  if (!reason.empty()) std::fprintf(stderr, "updater: %s\n", reason.c_str());
  if (!answers.empty() && !backend->queue_answers(answers)) {
    std::fprintf(stderr, "updater: --answers wants button numbers such as 0,1, not \"%s\"\n", answers.c_str());
    return 2;
  }
  package = tr::platform::absolute_path(package);
  if (package.empty() || package.back() != '/') package.push_back('/');
  tr::updater::run_updater(tr::updater::built_in_config(), *backend, package);
  return 0;
}
