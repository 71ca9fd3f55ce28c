// The XDG base folders that stand in for the Windows user folders, and display detection.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace tr::platform {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p; failures are left for the caller's file operations to report.
void makeDirs(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
  }
}

std::string ensured(std::string path) {
  path = stripTrailingSlashes(std::move(path));
  makeDirs(path);
  return path;
}

// The documents folder as xdg-user-dir reports it: the XDG_DOCUMENTS_DIR line of
// user-dirs.dirs, "$HOME/..." or an absolute path. A value equal to $HOME means the
// folder is switched off, and we fall back to ~/Documents.
std::string userDocumentsDir(const std::string& config, const std::string& home) {
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line.compare(p, 18, "XDG_DOCUMENTS_DIR=") != 0) continue;
    std::string value = line.substr(p + 18);
    if (value.size() >= 2 && value.front() == '"') {
      const std::size_t end = value.find('"', 1);
      if (end == std::string::npos) continue;
      value = value.substr(1, end - 1);
    }
    std::string path;
    if (value.rfind("$HOME", 0) == 0) path = home + value.substr(5);
    else if (!value.empty() && value[0] == '/') path = value;
    else continue;
    path = stripTrailingSlashes(path);
    if (path == stripTrailingSlashes(home)) return {};
    return path;
  }
  return {};
}

}  // namespace

std::string config_home() {
  return ensured(envOr("XDG_CONFIG_HOME", homeDir() + "/.config"));
}

std::string data_home() {
  return ensured(envOr("XDG_DATA_HOME", homeDir() + "/.local/share"));
}

std::string documents_dir() {
  const std::string home = homeDir();
  std::string path = userDocumentsDir(config_home(), home);
  if (path.empty()) path = home + "/Documents";
  return ensured(path);
}

std::string runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  if (v && *v == '/' && ::stat(v, &st) == 0 && S_ISDIR(st.st_mode)) return stripTrailingSlashes(v);
  return "/tmp";
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace tr::platform
