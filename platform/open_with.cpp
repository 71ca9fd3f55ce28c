// The associated program of a file through the freedesktop tools: xdg-mime gives the
// file's type and the desktop entry of its default application; the entry's Exec line is
// the command. Programs start through posix_spawn with an argument vector, never through
// a shell, so parameters reach the program exactly as written.

#include "platform/open_with.h"

#include <unistd.h>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tr::platform {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

bool is_program_file(const std::string& path) {
  return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// The Exec line of the desktop's default application for `path`, split into words.
std::optional<std::vector<std::string>> default_application_exec(const std::string& path) {
  const auto type = run_for_output("xdg-mime", {"query", "filetype", path});
  if (!type || trimmed(*type).empty()) return std::nullopt;
  const auto entry = run_for_output("xdg-mime", {"query", "default", trimmed(*type)});
  if (!entry || trimmed(*entry).empty()) return std::nullopt;
  const std::string entry_name = trimmed(*entry);
  if (entry_name.find('/') != std::string::npos) return std::nullopt;

  std::vector<std::string> dirs{data_home()};
  const std::string data_dirs = getenv("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (std::size_t start = 0; start <= data_dirs.size();) {
    std::size_t end = data_dirs.find(':', start);
    if (end == std::string::npos) end = data_dirs.size();
    if (end > start) dirs.push_back(data_dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& dir : dirs) {
    const auto bytes = read_file(dir + "/applications/" + entry_name);
    if (!bytes) continue;
    const std::string text(bytes->begin(), bytes->end());
    // The first Exec key of the [Desktop Entry] group, which comes first in the file.
    std::size_t at = text.rfind("Exec=", 0) == 0 ? 0 : text.find("\nExec=");
    if (at == std::string::npos) continue;
    if (text[at] == '\n') ++at;
    const std::size_t end = text.find('\n', at);
    const auto words = split_parameters(text.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
    if (words.empty()) continue;
    return words;
  }
  return std::nullopt;
}

// `program` as a full path, searched in PATH when it names no folder.
std::optional<std::string> full_program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return ::access(program.c_str(), X_OK) == 0 ? std::optional(absolute_path(program)) : std::nullopt;
  }
  const std::string dirs = getenv("PATH").value_or("/usr/bin:/bin");
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate.push_back('/');
    candidate.append(program);
    if (is_program_file(candidate)) return absolute_path(candidate);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> split_parameters(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < text.size()) word.push_back(text[++i]);
      else word.push_back(c);
    } else if (c == '"') {
      quoted = true;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> associated_program(const std::string& path) {
  if (!exists(path)) return std::nullopt;
  if (is_program_file(path)) return absolute_path(path);
  const auto exec = default_application_exec(path);
  if (!exec) return std::nullopt;
  // "env NAME=value program ..." names its program after the assignments.
  std::size_t k = 0;
  if ((*exec)[0] == "env") {
    k = 1;
    while (k < exec->size() && (*exec)[k].find('=') != std::string::npos) ++k;
  }
  if (k >= exec->size()) return std::nullopt;
  return full_program_path((*exec)[k]);
}

std::optional<std::vector<std::string>> associated_command(const std::string& path,
                                                           const std::vector<std::string>& parameters) {
  std::vector<std::string> argv;
  if (is_program_file(path)) {
    argv.push_back(absolute_path(path));
  } else {
    if (!exists(path)) return std::nullopt;
    const auto exec = default_application_exec(path);
    if (!exec) return std::nullopt;
    // Field codes: the file (%f %F %u %U) becomes the path; %i %c %k and unknown codes
    // drop out; "%%" is a percent sign. Without a file code the path goes last.
    bool placed = false;
    const std::string file = absolute_path(path);
    for (const std::string& w : *exec) {
      if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
        if (!placed) argv.push_back(file);
        placed = true;
        continue;
      }
      std::string out;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] == '%' && i + 1 < w.size()) {
          if (w[i + 1] == '%') out.push_back('%');
          ++i;
        } else {
          out.push_back(w[i]);
        }
      }
      if (!out.empty()) argv.push_back(std::move(out));
    }
    if (argv.empty()) return std::nullopt;
    if (!placed) argv.push_back(file);
  }
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  return argv;
}

bool open_with_associated_program(const std::string& path, std::string_view parameters, bool wait) {
  if (path.empty()) return false;
  const std::vector<std::string> words = split_parameters(parameters);
  std::vector<std::string> argv;
  if (wait || !words.empty() || is_program_file(path)) {
    if (auto command = associated_command(path, words)) argv = std::move(*command);
  }
  // The desktop's opener: it knows handlers that no desktop entry names (and URLs), but it
  // takes no parameters and may return before the program it starts has ended.
  if (argv.empty()) argv = {"xdg-open", path};
  const std::string program = argv.front();
  argv.erase(argv.begin());
  if (!wait) return start_detached(program, argv);
  const int pid = spawn_process(program, argv);
  if (pid < 0) return false;
  wait_process(pid);
  return true;
}

}  // namespace tr::platform
